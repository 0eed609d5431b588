// Output of any program goes through the parser: whatever the bytes, the
// parse must keep exactly the stripped text (its carriage returns applied)
// and cover it with runs in order.

#include "window/core/ANSIParser.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const vazu::StyledText styled = vazu::ANSIParser::parse(text, true);
    const QString stripped = vazu::ANSIParser::stripANSI(text);
    if (!stripped.contains(u'\r') && styled.text != stripped)
        std::abort();
    if (styled.text.contains(u'\r') || styled.text.size() > stripped.size())
        std::abort();
    qsizetype covered = 0;
    for (const vazu::StyledRun &run : styled.runs) {
        if (run.start != covered || run.length <= 0)
            std::abort();
        covered += run.length;
    }
    if (covered != styled.text.size())
        std::abort();
    if (vazu::ANSIParser::parse(text, false).text != styled.text)
        std::abort();

    // The parse of the bytes before conversion gives what the parse of the
    // converted text gives.
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (!(vazu::ANSIParser::parseUtf8(bytes, true) == styled))
        std::abort();
    if (!(vazu::ANSIParser::parseUtf8(bytes, false) == vazu::ANSIParser::parse(text, false)))
        std::abort();

    // The parameter reader on its own, with any text between "[" and "m".
    vazu::SGRState state;
    vazu::ANSIParser::applySGR(text, state);
    return 0;
}
