#include "window/core/HeldOutput.h"

#include "window/core/ANSIParser.h"

#include "execution/OutputBuffer.h"

#include <gtest/gtest.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "QtPrinters.h"

using namespace vazu;

namespace {

using Form = HeldOutput::Form;

// `piece` repeated past the size from which output is held compactly.
QString large(const QString &piece)
{
    return piece.repeated(HeldOutput::CompactFrom / piece.size() + 2);
}

// Every form gives back exactly the text it was given, whatever the text
// holds; each output takes the smallest form that does.
TEST(HeldOutputTest, GivesBackExactlyTheTextItHolds)
{
    const QChar lone = QChar(0xd800);
    const struct {
        const char *name;
        QString raw;
        Form form;
    } cases[] = {
        {"small", QStringLiteral("\x1b[31mred\x1b[0m\n"), Form::text},
        {"plain lines", large(QStringLiteral("total 48\n-rw-r--r-- 1 me me 0 a.txt\n")), Form::text},
        {"coloured", large(QStringLiteral("\x1b[1;31merror\x1b[0m: \x1b[38;5;196mno\x1b[m such file\n")),
         Form::shownPlusLeftOut},
        {"coloured from its first unit to its last",
         QStringLiteral("\x1b[32m") + large(QStringLiteral("ok \x1b[4mline\x1b[24m\n")) + QStringLiteral("\x1b[0m"),
         Form::shownPlusLeftOut},
        {"a sequence holding a shown character", large(QStringLiteral("\x1b[1m1\x1b[0m\x1b[1mm\x1b[0m\n")),
         Form::shownPlusLeftOut},
        {"other escapes and lone ESCs", large(QStringLiteral("\x1b[2Kdone\x1b(B\x1b\n")), Form::shownPlusLeftOut},
        {"undecodable bytes", large(decodeUtf8Lossy("\x1b[33m\xff\xfe bad \xc3(\x1b[0m\n")), Form::shownPlusLeftOut},
        {"non-ASCII parameters", large(QStringLiteral("\x1b[٣١mred\x1b[0m 日本語\n")), Form::shownPlusLeftOut},
        {"lone surrogates, coloured", large(QStringLiteral("\x1b[31m") + lone + QStringLiteral("x\x1b[0m\n")),
         Form::shownPlusLeftOut},
        {"capped", large(QStringLiteral("\x1b[35mdata\x1b[0m\n")) + QString::fromUtf8(OutputBuffer::truncationNotice()),
         Form::shownPlusLeftOut},
        {"carriage returns that keep the order", large(QStringLiteral("\x1b[32m 10%\r 20%\r100%\x1b[0m done\n")),
         Form::shownPlusLeftOut},
        {"carriage returns", large(QStringLiteral("\x1b[32mabc\rxy\x1b[0m\n")), Form::utf8},
        {"carriage returns after a byte order mark", QChar(0xfeff) + large(QStringLiteral("a\rb\x1b[1m\r\x1b[0mc\n")),
         Form::utf8},
        {"carriage returns, undecodable bytes", large(decodeUtf8Lossy("\xff\xfe ab\rc\n")), Form::utf8},
        {"carriage returns in CJK", large(QStringLiteral("日本語のテキスト\r上書き\n")), Form::text},
        {"carriage returns and a lone surrogate", large(QStringLiteral("ab\rc\n")) + lone, Form::text},
        {"nothing but escapes", large(QStringLiteral("\x1b[31m\x1b[0m")), Form::utf8},
    };
    for (const auto &c : cases) {
        for (const bool colours : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (colours ? ", colours on" : ", colours off"));
            const StyledText shown = ANSIParser::parse(c.raw, colours);
            HeldOutput held;
            held.hold(c.raw, shown.text);
            EXPECT_EQ(held.form(), c.form);
            EXPECT_EQ(held.size(), c.raw.size());
            const QString again = held.text();
            ASSERT_EQ(again.size(), c.raw.size());
            EXPECT_TRUE(again == c.raw); // unit for unit, lone surrogates too

            // A copy gives it back as well, the original gone.
            HeldOutput copy = held;
            held.clear();
            EXPECT_TRUE(held.isEmpty());
            EXPECT_TRUE(copy.text() == c.raw);
        }
    }
}

#ifdef __GLIBC__
// Coloured output adds only what its shown text leaves out, and little for
// a few colours used many times: far less than the raw text again, in
// UTF-16 or in UTF-8.
TEST(HeldOutputTest, ColouredOutputTakesLittleBesideItsShownText)
{
    const QString raw = QStringLiteral("\x1b[1;31merror\x1b[0m: \x1b[38;2;10;20;30mline\x1b[m\n").repeated(20000);
    const StyledText shown = ANSIParser::parse(raw, true);
    const auto inUse = [] {
        const struct mallinfo2 info = mallinfo2();
        return qsizetype(info.uordblks + info.hblkhd);
    };
    const qsizetype before = inUse();
    HeldOutput held;
    held.hold(raw, shown.text);
    ASSERT_EQ(held.form(), Form::shownPlusLeftOut);
    EXPECT_LT(inUse() - before, raw.size() / 5);
}
#endif

} // namespace
