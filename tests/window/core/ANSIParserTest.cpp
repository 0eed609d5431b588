/*
 * Checks how text with terminal escapes becomes styled text, and how those styles become Qt
 * colours and character formats. Fixed cases compare results through describe(), which writes text
 * and runs as one string. Seeded random inputs then hold the parser's entry points against each
 * other: parse() against stripANSI(), against applySGR() applied step by step, and against
 * parseUtf8(). Tests that change a setting remove its key afterwards, because the standard
 * defaults are shared and the one-argument parse() reads them.
 */
#include "window/core/ANSIFormatter.h"
#include "window/core/ANSIParser.h"

#include "platform/UserDefaults.h"

#include <QGuiApplication>
#include <QPalette>
#include <QRandomGenerator>
#include <QSet>
#include <QTextDocument>
#include <gtest/gtest.h>

#include "QtPrinters.h"

using namespace vazu;

namespace {

const QString ESC = QStringLiteral("\x1b");

// The rest is decoded as UTF-8, so a case can put combining marks and non-ASCII digits into a
// sequence.
QString esc(const char *rest)
{
    return ESC + QString::fromUtf8(rest);
}

SGRState fg(ANSIColor c)
{
    SGRState s;
    s.foreground = c;
    return s;
}

// An expected run holds its style directly, whereas a StyledRun holds an index into the text's
// style list. Cases can then be written without knowing the order of that list.
struct Run {
    qsizetype start;
    qsizetype length;
    SGRState style;
};

// Comparing strings makes a failed case readable on both sides. Three unstyled characters give
// text="abc" [0+3]; colours and flags are added only when they are set.
std::string describe(const QString &text, const QList<Run> &runs)
{
    std::string out = "text=\"" + text.toStdString() + "\"";
    for (const Run &r : runs) {
        out += " [" + std::to_string(r.start) + "+" + std::to_string(r.length);
        if (r.style.foreground)
            out += " fg" + std::to_string(int(r.style.foreground->kind)) + ":"
                   + std::to_string(r.style.foreground->value0) + "," + std::to_string(r.style.foreground->value1) + ","
                   + std::to_string(r.style.foreground->value2);
        if (r.style.background)
            out += " bg" + std::to_string(int(r.style.background->kind)) + ":"
                   + std::to_string(r.style.background->value0);
        out += r.style.bold ? " b" : "";
        out += r.style.dim ? " d" : "";
        out += r.style.italic ? " i" : "";
        out += r.style.underline ? " u" : "";
        out += r.style.reversed ? " r" : "";
        out += r.style.strikethrough ? " s" : "";
        out += "]";
    }
    return out;
}

// Looks up each run's style by its index, so two results with differently ordered style lists
// still compare equal.
std::string describe(const StyledText &t)
{
    QList<Run> runs;
    for (const StyledRun &r : t.runs)
        runs.append(Run{r.start, r.length, t.style(r)});
    return describe(t.text, runs);
}

// The runs count in UTF-16 units of the resulting text, not of the input.
struct ParseCase {
    const char *name;
    QString input;
    QString text;
    QList<Run> runs;
};

} // namespace

TEST(ANSIParserTest, SgrSequencesBecomeTextAndRuns)
{
    SGRState boldRed = fg(ANSIColor::standard(1, false));
    boldRed.bold = true;
    SGRState italicBold;
    italicBold.italic = true;
    italicBold.bold = true;
    SGRState bgBold;
    bgBold.background = ANSIColor::indexed(21);
    bgBold.bold = true;
    SGRState brights = fg(ANSIColor::standard(0, true));
    brights.background = ANSIColor::standard(7, true);

    // Parameters apply from left to right. In 1;;31 the empty piece resets the bold set before it,
    // leaving plain red. In 38;2;10;20 a component is missing for the direct form, so the three
    // numbers are taken as the colour 2,10,20. A sequence that is not a complete colour or style
    // one loses only its escape character: "[2Kx" stays as 4 characters. After the broken "[12",
    // the next escape starts afresh, so the red X begins at 3.
    const std::vector<ParseCase> cases = {
        {"reset by empty list", esc("[1;31mA ") + esc("[mB"), "A B", {{0, 2, boldRed}, {2, 1, {}}}},
        {"empty piece resets", esc("[1;;31mX"), "X", {{0, 1, fg(ANSIColor::standard(1, false))}}},
        {"indexed", esc("[38;5;196mX"), "X", {{0, 1, fg(ANSIColor::indexed(196))}}},
        {"direct", esc("[38;2;10;20;30mX"), "X", {{0, 1, fg(ANSIColor::rgb(10, 20, 30))}}},
        {"bare rgb triple", esc("[38;255;0;0mX"), "X", {{0, 1, fg(ANSIColor::rgb(255, 0, 0))}}},
        {"short direct form", esc("[38;2;10;20mX"), "X", {{0, 1, fg(ANSIColor::rgb(2, 10, 20))}}},
        {"truncated indexed changes nothing", esc("[38;5mX"), "X", {{0, 1, {}}}},
        {"background extended then more codes", esc("[48;5;21;1mX"), "X", {{0, 1, bgBold}}},
        {"italic and bold", esc("[3;1mX"), "X", {{0, 1, italicBold}}},
        {"bright palettes", esc("[90;107mX"), "X", {{0, 1, brights}}},
        {"offs", esc("[1;2;3;4;7;9m") + esc("[22;23;24;27;29mX"), "X", {{0, 1, {}}}},
        {"default colours", esc("[31;41m") + esc("[39;49mX"), "X", {{0, 1, {}}}},
        {"erase line stays as text", esc("[2Kx"), "[2Kx", {{0, 4, {}}}},
        {"private mode stays as text", esc("[?25l"), "[?25l", {{0, 5, {}}}},
        {"osc title", esc("]0;title\a"), "]0;title\a", {{0, 9, {}}}},
        {"trailing escape", QStringLiteral("abc") + ESC, "abc", {{0, 3, {}}}},
        {"broken sequence then a good one",
         esc("[12") + esc("[31mX"),
         "[12X",
         {{0, 3, {}}, {3, 1, fg(ANSIColor::standard(1, false))}}},
        {"non-ASCII digits count as 0", esc("[1m") + esc("[\u0663\u0661mX"), "X", {{0, 1, {}}}},
        {"overlong number counts as 0", esc("[1m") + esc("[99999999999999999999mX"), "X", {{0, 1, {}}}},
        {"m with a combining mark is no terminator", esc("[31m\u0301"), "[31m\u0301", {{0, 5, {}}}},
        {"a digit with a mark is a parameter, not a number", esc("[1m") + esc("[3\u0301mX"), "X", {{0, 1, {}}}},
        {"same style twice is one run", esc("[31mA") + esc("[31mB"), "AB", {{0, 2, fg(ANSIColor::standard(1, false))}}},
        {"empty input", QString(), "", {}},
    };
    for (const ParseCase &c : cases) {
        const StyledText got = ANSIParser::parse(c.input, true);
        EXPECT_EQ(describe(got), describe(c.text, c.runs)) << c.name;
        // None of these inputs holds a carriage return, which parse() acts on and stripANSI()
        // keeps, so both must give the same text.
        EXPECT_EQ(ANSIParser::stripANSI(c.input), c.text) << c.name;
    }
}

// Progress bars and spinners: a carriage return goes back to the start of
// its line and what follows overwrites it, as in a terminal.
TEST(ANSIParserTest, CarriageReturnsOverwriteTheirLine)
{
    SGRState strike;
    strike.strikethrough = true;
    const SGRState red = fg(ANSIColor::standard(1, false));
    const SGRState green = fg(ANSIColor::standard(2, false));
    // Builds "\r0%\r5%" and so on up to "\r100%". No step is shorter than the one before, so
    // nothing of an older value is left and 4 characters remain.
    QString progress;
    for (int percent = 0; percent <= 100; percent += 5)
        progress += QStringLiteral("\r%1%").arg(percent);
    // Overwriting replaces only as many characters as follow the return: "done" covers four of
    // "loading..." and "ing..." stays. It counts code points, not UTF-16 units: two emoji of two
    // units each give way to one letter and one emoji, 3 units in all. A return right before a
    // line feed overwrites nothing and disappears. Each character brings its own style, so a green
    // X over a red "abc" leaves "bc" red.
    const std::vector<ParseCase> cases = {
        {"progress", progress, "100%", {{0, 4, {}}}},
        {"shorter text keeps the rest", "loading...\rdone\n", "doneing...\n", {{0, 11, {}}}},
        {"several returns", "a\rbc\rd", "dc", {{0, 2, {}}}},
        {"line ends stay", "one\r\ntwo\r\n", "one\ntwo\n", {{0, 8, {}}}},
        {"only its own line", "keep\n12345\rab\nnext", "keep\nab345\nnext", {{0, 15, {}}}},
        {"a code point for a code point", "\U0001F600\U0001F600\ra\U0001F680", "a\U0001F680", {{0, 3, {}}}},
        {"overwriting keeps each style", esc("[31mabc\r") + esc("[32mX"), "Xbc", {{0, 1, green}, {1, 2, red}}},
        {"a style no character keeps goes", esc("[31mab\r") + esc("[32mxy"), "xy", {{0, 2, green}}},
        {"strike-through", esc("[9mgone") + esc("[29m kept"), "gone kept", {{0, 4, strike}, {4, 5, {}}}},
    };
    for (const ParseCase &c : cases) {
        EXPECT_EQ(describe(ANSIParser::parse(c.input, true)), describe(c.text, c.runs)) << c.name;
        // Returns are applied with colours off as well, so the setting never changes which text is
        // shown.
        EXPECT_EQ(ANSIParser::parse(c.input, false).text, c.text) << c.name;
    }
    // The error checks read every character.
    EXPECT_EQ(ANSIParser::stripANSI(QStringLiteral("abc\rX")), "abc\rX");
}

TEST(ANSIParserTest, ColoursOffGivesPlainText)
{
    const StyledText t = ANSIParser::parse(esc("[31mred ") + esc("[0mtext"), false);
    EXPECT_EQ(t.text, "red text");
    EXPECT_FALSE(t.colored);
    EXPECT_TRUE(t.runs.isEmpty());
    // Without any runs the formatter still has to cover the text: one range over all 8 characters,
    // in the label colour and the output font size.
    const auto ranges = ANSIFormatter::formatRanges(t, ColorScheme::dark);
    ASSERT_EQ(ranges.size(), 1);
    EXPECT_EQ(ranges[0].length, 8);
    EXPECT_EQ(ranges[0].format.foreground().color(), ANSIFormatter::labelColor());
    EXPECT_EQ(ranges[0].format.font().pixelSize(), ANSIFormatter::fontPixelSize);

    // The one-argument form follows the setting.
    platform::UserDefaults::standard().setBool("vazu.output.colorsEnabled", false);
    EXPECT_FALSE(ANSIParser::parse(esc("[31mx")).colored);
    // Removing the key, rather than setting it to true, puts back the unset state for later tests
    // and shows that colours are on by default.
    platform::UserDefaults::standard().remove("vazu.output.colorsEnabled");
    EXPECT_TRUE(ANSIParser::parse(esc("[31mx")).colored);
}

// Random mixtures of text, complete, broken and foreign escapes: the parse
// keeps exactly the stripped text and covers it with runs.
TEST(ANSIParserTest, PlainTextOfParseEqualsStrippedInput)
{
    // Fragments can join into something valid by chance: an escape with a bracket, then "1", then
    // "m" is a complete sequence. There is no carriage return among them, since stripANSI() keeps
    // it and the two texts would then differ.
    const QStringList pieces = {
        esc("["), esc("[m"),    esc("[1;31m"), esc("[38;5;"), esc("[38;2;1;2;3m"), "m",     ";", "1", "[", ESC, "é",
        "\u0301", "\U0001D7CE", "\n",          "text ",       esc("]0;t\a"),       "\u0663"};
    // A fixed seed repeats the same inputs in each run, so a failure can be reproduced.
    QRandomGenerator rng(42);
    for (int round = 0; round < 2000; ++round) {
        QString input;
        const int count = rng.bounded(12);
        for (int i = 0; i < count; ++i)
            input += pieces[rng.bounded(int(pieces.size()))];
        const StyledText t = ANSIParser::parse(input, true);
        ASSERT_EQ(t.text, ANSIParser::stripANSI(input)) << input.toStdString();
        // Each run must begin exactly where the one before ended and must not be empty. Together
        // with the final total this rules out gaps and overlaps; an empty text has no runs.
        qsizetype covered = 0;
        for (const StyledRun &r : t.runs) {
            ASSERT_EQ(r.start, covered);
            ASSERT_GT(r.length, 0);
            covered += r.length;
        }
        ASSERT_EQ(covered, t.text.size());
        // Every style is listed once and used.
        QSet<int> used;
        for (const StyledRun &r : t.runs)
            used.insert(r.styleIndex);
        // As many different indexes as styles means that no listed style is unused. The loops
        // below then rule out equal entries.
        ASSERT_EQ(used.size(), t.styles.size());
        for (qsizetype a = 0; a < t.styles.size(); ++a)
            for (qsizetype b = a + 1; b < t.styles.size(); ++b)
                ASSERT_FALSE(t.styles[a] == t.styles[b]);
    }
}

// Complete sequences only: every character must carry the state that
// applying the sequences before it one by one gives, in the parse of the
// text and in the parse of its bytes. Some rounds are long, with hundreds
// of colours, so that remembered sequences are replaced and looked up again;
// some parameter lists are longer than sixteen characters.
TEST(ANSIParserTest, RunStylesMatchTheSequencesApplied)
{
    // Written without the escape character, so that the same string can be added to the input and
    // cut down to its parameters.
    const QStringList sequences = {"[m",
                                   "[0m",
                                   "[1;31m",
                                   "[31m",
                                   "[38;5;196m",
                                   "[48;2;1;2;3m",
                                   "[7m",
                                   "[27m",
                                   "[3;4m",
                                   "[22m",
                                   "[39;49m",
                                   "[1;;32m",
                                   "[90m",
                                   "[38;2;100;200;255m",
                                   "[1;2;3;4;7;9;21;29;31;41m"};
    QRandomGenerator rng(7);
    for (int round = 0; round < 500; ++round) {
        // Each tenth round takes up to 3000 steps instead of 40.
        const bool longRound = round % 10 == 0;
        QString input;
        QList<SGRState> expected; // one per character of the text
        SGRState state;
        const int count = 1 + rng.bounded(longRound ? 3000 : 40);
        for (int i = 0; i < count; ++i) {
            if (rng.bounded(2)) {
                QString sequence = sequences[rng.bounded(int(sequences.size()))];
                // Adds up to 300 indexed foregrounds and 20 * 20 = 400 direct backgrounds, far
                // more than the fixed list offers. The indexes run to 299, past the 256-colour
                // table, and must still be carried through unchanged.
                if (longRound && rng.bounded(2))
                    sequence = rng.bounded(2)
                                   ? QStringLiteral("[38;5;%1m").arg(rng.bounded(300))
                                   : QStringLiteral("[48;2;%1;%2;0m").arg(rng.bounded(20)).arg(rng.bounded(20));
                input += ESC + sequence;
                // Cuts off the bracket and the final m: "[1;31m" passes "1;31", and "[m" passes an
                // empty list, which resets.
                ANSIParser::applySGR(QStringView(sequence).sliced(1, sequence.size() - 2), state);
            } else {
                // Three times in four the piece has 1 to 3 characters, otherwise 1 to 40. Short
                // ones change style often, long ones give the parser plain stretches to read.
                const int length = 1 + rng.bounded(rng.bounded(4) ? 3 : 40);
                for (int k = 0; k < length; ++k) {
                    // The 21st character of a long piece takes two bytes in UTF-8 but one unit in
                    // the string. The expected list keeps one entry per unit, while the byte parse
                    // has to map its offsets.
                    input += k == 20 ? QChar(u'\u00e9') : QChar(u'a' + rng.bounded(26));
                    expected.append(state);
                }
            }
        }
        // Both forms are held against the same expected states, so an error they shared would
        // still be found.
        for (const bool fromBytes : {false, true}) {
            const StyledText t =
                fromBytes ? ANSIParser::parseUtf8(input.toUtf8(), true) : ANSIParser::parse(input, true);
            ASSERT_EQ(t.text.size(), expected.size());
            for (const StyledRun &r : t.runs)
                for (qsizetype k = r.start; k < r.start + r.length; ++k)
                    ASSERT_TRUE(t.style(r) == expected[k])
                        << input.toStdString() << " at " << k << (fromBytes ? " from bytes" : "");
        }
    }
}

TEST(ANSIFormatterTest, PalettesAndTables)
{
    struct ColorCase {
        const char *name;
        QColor got;
        float r, g, b;
    };
    // Cube entries count from 16 in base six, and each digit is a fifth: 110 - 16 = 94 = 2 * 36 +
    // 3 * 6 + 4 gives 0.4, 0.6, 0.8. The greys run from 0 at 232 to 1 at 255. Direct components
    // are divided by 255, so 51 becomes 0.2.
    const std::vector<ColorCase> cases = {
        {"light bright black", ANSIFormatter::standardColor(0, true, ColorScheme::light), 0.4f, 0.4f, 0.4f},
        {"dark red", ANSIFormatter::standardColor(1, false, ColorScheme::dark), 0.95f, 0.35f, 0.35f},
        {"light bright white", ANSIFormatter::standardColor(7, true, ColorScheme::light), 0.1f, 0.1f, 0.1f},
        {"index clamped", ANSIFormatter::standardColor(12, false, ColorScheme::dark), 0.85f, 0.85f, 0.85f},
        {"table 9 is bright red", ANSIFormatter::indexedColor(9, ColorScheme::dark), 1.0f, 0.5f, 0.5f},
        {"cube 196", ANSIFormatter::indexedColor(196, ColorScheme::dark), 1.0f, 0.0f, 0.0f},
        {"cube 110", ANSIFormatter::indexedColor(110, ColorScheme::dark), 0.4f, 0.6f, 0.8f},
        {"grey 232", ANSIFormatter::indexedColor(232, ColorScheme::light), 0.0f, 0.0f, 0.0f},
        {"grey 255", ANSIFormatter::indexedColor(255, ColorScheme::light), 1.0f, 1.0f, 1.0f},
        {"direct", ANSIFormatter::color(ANSIColor::rgb(255, 51, 0), ColorScheme::dark), 1.0f, 0.2f, 0.0f},
    };
    for (const ColorCase &c : cases) {
        EXPECT_NEAR(c.got.redF(), c.r, 0.01) << c.name;
        EXPECT_NEAR(c.got.greenF(), c.g, 0.01) << c.name;
        EXPECT_NEAR(c.got.blueF(), c.b, 0.01) << c.name;
    }
    // Beyond the table the grey level goes above 1, unclamped.
    EXPECT_GT(ANSIFormatter::indexedColor(300, ColorScheme::dark).redF(), 1.0f);
    // A negative index has no colour of its own and falls back to the label colour.
    EXPECT_EQ(ANSIFormatter::indexedColor(-1, ColorScheme::dark), ANSIFormatter::labelColor());
}

TEST(ANSIFormatterTest, RunFormats)
{
    // No colours are set here, so the swap has to work on the scheme's default pair and fill in
    // both brushes.
    SGRState reversed;
    reversed.reversed = true;
    QTextCharFormat f = ANSIFormatter::charFormat(reversed, ColorScheme::light);
    EXPECT_NEAR(f.foreground().color().redF(), 0.98, 0.01); // default background as text
    EXPECT_NEAR(f.background().color().redF(), 0.12, 0.01); // on the default foreground

    SGRState plain;
    f = ANSIFormatter::charFormat(plain, ColorScheme::dark);
    EXPECT_NEAR(f.foreground().color().redF(), 0.92, 0.01);
    // A plain run sets no background brush, so whatever lies behind the text shows through.
    EXPECT_EQ(f.background().style(), Qt::NoBrush);
    EXPECT_EQ(f.underlineStyle(), QTextCharFormat::NoUnderline);

    SGRState italicBold;
    italicBold.italic = true;
    italicBold.bold = true;
    italicBold.dim = true;
    italicBold.underline = true;
    f = ANSIFormatter::charFormat(italicBold, ColorScheme::dark);
    EXPECT_TRUE(f.font().italic());
    // Dim wins over bold: with both set the weight stays normal and the text colour drops to 0.6
    // alpha. The bold style at the end of this test, without dim, does get the bold weight.
    EXPECT_EQ(f.font().weight(), QFont::Normal);
    EXPECT_NEAR(f.foreground().color().alphaF(), 0.6, 0.01);
    EXPECT_EQ(f.underlineStyle(), QTextCharFormat::SingleUnderline);
    EXPECT_FALSE(f.fontStrikeOut());
    SGRState strike;
    strike.strikethrough = true;
    EXPECT_TRUE(ANSIFormatter::charFormat(strike, ColorScheme::dark).fontStrikeOut());

    SGRState bold;
    bold.bold = true;
    EXPECT_EQ(ANSIFormatter::charFormat(bold, ColorScheme::dark).font().weight(), QFont::Bold);
}

TEST(ANSIFormatterTest, SchemeFromSettingOrPalette)
{
    QPalette darkPalette;
    darkPalette.setColor(QPalette::Window, QColor(30, 30, 30));
    QPalette lightPalette;
    lightPalette.setColor(QPalette::Window, QColor(240, 240, 240));
    EXPECT_EQ(ANSIFormatter::schemeForPalette(darkPalette), ColorScheme::dark);
    EXPECT_EQ(ANSIFormatter::schemeForPalette(lightPalette), ColorScheme::light);

    auto &defaults = platform::UserDefaults::standard();
    // Computed from the application's palette instead of written down, because the desktop theme
    // decides it. The last check below needs it as the result for an unknown setting.
    const ColorScheme automatic = ANSIFormatter::schemeForPalette(QGuiApplication::palette());
    defaults.setString("vazu.output.colorScheme", "dark");
    EXPECT_EQ(ANSIFormatter::resolvedColorScheme(), ColorScheme::dark);
    defaults.setString("vazu.output.colorScheme", "light");
    EXPECT_EQ(ANSIFormatter::resolvedColorScheme(), ColorScheme::light);
    // The value is matched with its case, so this counts as no choice at all.
    defaults.setString("vazu.output.colorScheme", "Dark"); // not a value: auto
    EXPECT_EQ(ANSIFormatter::resolvedColorScheme(), automatic);
    defaults.remove("vazu.output.colorScheme");
}

TEST(ANSIFormatterTest, FillsADocument)
{
    QTextDocument document;
    // The unstyled part " plain\nnext" crosses the line break but stays one run. The document
    // therefore has two blocks while there are only two format ranges, one for each style.
    const StyledText t = ANSIParser::parse(esc("[31mred") + esc("[0m plain\nnext"), true);
    ANSIFormatter::fillDocument(document, t, ColorScheme::dark);
    EXPECT_EQ(document.toPlainText(), "red plain\nnext");
    EXPECT_EQ(document.blockCount(), 2);
    const auto ranges = ANSIFormatter::formatRanges(t, ColorScheme::dark);
    ASSERT_EQ(ranges.size(), 2);
    EXPECT_NEAR(ranges[0].format.foreground().color().redF(), 0.95, 0.01);
}

TEST(ANSIParserTest, EachStyleIsListedOnce)
{
    // Goes through the same 20 colours twice. Neighbouring characters always differ in colour,
    // also from 19 back to 0, so there are 40 runs, yet the second pass must reuse the 20 styles
    // of the first.
    QString input;
    for (int round = 0; round < 2; ++round)
        for (int n = 0; n < 20; ++n)
            input += esc("[38;5;") + QString::number(n) + "mx";
    const StyledText t = ANSIParser::parse(input, true);
    ASSERT_EQ(t.runs.size(), 40);
    ASSERT_EQ(t.styles.size(), 20);
    for (int n = 0; n < 20; ++n) {
        // Run n and run n + 20 have the same colour and must share one index, not merely equal
        // styles.
        EXPECT_EQ(t.runs[n].styleIndex, t.runs[n + 20].styleIndex);
        EXPECT_EQ(t.style(t.runs[n]).foreground, ANSIColor::indexed(n));
    }
    EXPECT_EQ(t.textOf(t.runs[3]).toString(), "x");
}

// Output read as UTF-8 bytes parses as its converted text does, whatever
// the bytes: sequences, marks and non-ASCII digits (below U+0300 too) in
// parameters, carriage returns, and bytes that are not UTF-8 (left to the
// converter).
TEST(ANSIParserTest, BytesParseAsTheirConvertedText)
{
    // Besides whole and partial sequences the list holds bytes that are not valid UTF-8: a lone
    // 0xff, a character cut short, an encoded surrogate and an overlong form. Whatever piece comes
    // next lands right behind them. The last piece is a 21-character parameter list, longer than
    // one sixteen-byte read.
    const QList<QByteArray> pieces = {"\x1b[",
                                      "\x1b[m",
                                      "\x1b[1;31m",
                                      "\x1b[38;5;",
                                      "\x1b[38;2;1;2;3m",
                                      "m",
                                      ";",
                                      "1",
                                      "[",
                                      "\x1b",
                                      "\xc3\xa9",
                                      "\xcc\x81",
                                      "\xf0\x9d\x9f\x8e",
                                      "\n",
                                      "text ",
                                      "\x1b]0;t\a",
                                      "\xd9\xa3",
                                      "\r",
                                      "\x1b[9m",
                                      "\xff",
                                      "\xe2\x82",
                                      "\xed\xa0\x80",
                                      "\xc0\xaf",
                                      "abcdefghijk",
                                      "\xc2\xb2",
                                      "0123456789;0123456789"};
    QRandomGenerator rng(11);
    for (int round = 0; round < 4000; ++round) {
        QByteArray input;
        // Some inputs long enough for the sixteen-at-a-time reads.
        const int count = rng.bounded(round % 4 == 0 ? 60 : 14);
        for (int i = 0; i < count; ++i)
            input += pieces[rng.bounded(int(pieces.size()))];
        for (const bool colours : {true, false}) {
            // Converting first and parsing the string is the reference. The byte parser has to
            // reach the same text, replacement characters included, and the same runs.
            const StyledText expected = ANSIParser::parse(QString::fromUtf8(input), colours);
            const StyledText got = ANSIParser::parseUtf8(input, colours);
            // The input is printed as hex, since it may hold control characters and bytes that are
            // not text.
            ASSERT_EQ(describe(got), describe(expected)) << input.toHex().toStdString() << " colours " << colours;
            ASSERT_EQ(got.colored, expected.colored);
        }
        // The window's own call, which shares a text with nothing to take out.
        const QString text = QString::fromUtf8(input);
        // This form follows the colour setting, so comparing it with colours on relies on the key
        // being unset.
        const StyledText shown = ANSIParser::parse(text);
        ASSERT_EQ(describe(shown), describe(ANSIParser::parse(text, true))) << input.toHex().toStdString();
        if (!text.contains(u'\x1b') && !text.contains(u'\r')) {
            // Equal data pointers show that the result shares the string's buffer instead of
            // copying it. That is only possible when there is no escape to remove and no return to
            // apply.
            ASSERT_EQ(shown.text.constData(), text.constData());
        }
    }
}
