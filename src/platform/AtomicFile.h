#pragma once

// Whole-file reads and atomic writes for the data files.
//
//     auto written = vazu::platform::writeFileAtomically(path, text.toUtf8());
//     if (!written) log(prefix + written.error().description);
//
// writeFileAtomically() writes a temporary file "<path>.tmp-XXXXXX" (mode
// 0600, the X's six letters or digits) next to the target, flushes it to
// disk and renames it over the target: a reader sees the old file or the
// new one, never a half-written one. On any failure the old file is left as
// it was and the temporary file is removed. The writer holds an exclusive
// flock() on its temporary file until it has been renamed, so that a writer
// killed half-way leaves a file nobody holds: removeStaleTemporaryFiles()
// deletes exactly those, and never a temporary file that a live writer (of
// this process or another one) still holds.
//
// readWholeFile() reads regular files only, of at most `maxSize` bytes. It
// opens without blocking, so a named pipe or a device in place of the file
// is an error at once, like a file that cannot be opened, and never a wait
// or an endless read.

#include "platform/Result.h"

#include <QByteArray>
#include <QString>

namespace vazu::platform {

// Far above what any data file of ours holds.
inline constexpr qint64 kMaxDataFileSize = 16 * 1024 * 1024;

Result<void> writeFileAtomically(const QString &path, const QByteArray &data);

// The whole file. A missing or unreadable file, one that is not a regular
// file, or one larger than `maxSize` bytes is an error.
Result<QByteArray> readWholeFile(const QString &path, qint64 maxSize = kMaxDataFileSize);

// Removes the temporary files that writeFileAtomically(path, ...) left
// behind when it was killed before its rename; a missing folder or a file
// that cannot be removed is no error.
void removeStaleTemporaryFiles(const QString &path);

} // namespace vazu::platform
