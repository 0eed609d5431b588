// Output of any program is held against its shown text: whatever the text,
// the held form must give it back unit for unit. The input is read both as
// UTF-8 (as output arrives) and as raw UTF-16 units (lone surrogates too),
// and repeated past the size from which output is held compactly, with a
// tail of its own so that the end differs from the repeats.

#include "window/core/ANSIParser.h"
#include "window/core/HeldOutput.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(const QString &piece)
{
    if (piece.isEmpty())
        return;
    const QString raw = piece.repeated(vazu::HeldOutput::CompactFrom / piece.size() + 1) + piece.left(piece.size() / 2);
    // The colours setting changes the runs, never the shown text.
    const vazu::StyledText shown = vazu::ANSIParser::parse(raw, true);
    vazu::HeldOutput held;
    held.hold(raw, shown.text);
    const QString again = held.text();
    if (again.size() != raw.size() || again != raw)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    check(QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)));
    check(QString(reinterpret_cast<const QChar *>(data), qsizetype(size / 2)));
    return 0;
}
