#pragma once

// Whole-file reads and atomic writes for the data files.
//
//     auto written = vazu::platform::writeFileAtomically(path, text.toUtf8());
//     if (!written) log(prefix + written.error().description);
//
// writeFileAtomically() writes a temporary file (mode 0600) next to the
// target, flushes it to disk and renames it over the target: a reader sees
// the old file or the new one, never a half-written one. On any failure the
// old file is left as it was and the temporary file is removed.

#include "platform/Result.h"

#include <QByteArray>
#include <QString>

namespace vazu::platform {

Result<void> writeFileAtomically(const QString &path, const QByteArray &data);

// The whole file. A missing or unreadable file is an error.
Result<QByteArray> readWholeFile(const QString &path);

} // namespace vazu::platform
