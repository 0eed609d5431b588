#include "stores/YamlCoder.h"

#include <QDateTime>
#include <gtest/gtest.h>

using vazu::YamlCoder;
using vazu::YamlNode;

namespace {

QByteArray encodeRecord(const QString &value)
{
    YamlNode record = YamlNode::mapping();
    record.insert("value", YamlNode::string(value));
    YamlNode list = YamlNode::sequence();
    list.append(record);
    YamlNode root = YamlNode::mapping();
    root.insert("items", list);
    auto text = YamlCoder::encode(root);
    EXPECT_TRUE(text.ok());
    return text.ok() ? *text : QByteArray();
}

QString decodeRecord(const QByteArray &text)
{
    auto root = YamlCoder::decode(text);
    if (!root)
        return "<decode failed: " + root.error().description + ">";
    auto items = YamlCoder::requireSequence(*root, "items", {});
    if (!items)
        return "<" + items.error().description + ">";
    if ((*items)->size() != 1)
        return "<not one item>";
    auto value = YamlCoder::requireString((*items)->front(), "value", "items[0]");
    return value ? *value : "<" + value.error().description + ">";
}

bool isAscii(const QByteArray &bytes)
{
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) > 127)
            return false;
    }
    return true;
}

} // namespace

TEST(YamlCoderTest, EveryStringSurvivesAWriteAndARead)
{
    const QString longLine = QString("word ").repeated(60) + "end";
    const QStringList values = {
        "",
        "~",
        "null",
        "Null",
        "yes",
        "No",
        "on",
        "OFF",
        "y",
        "n",
        "true",
        "False",
        "8000",
        "-17",
        "+3",
        "0x1F",
        "0o17",
        "017",
        "0b101",
        "1_000",
        "1:20",
        "190:20:30",
        "3.14",
        ".5",
        "1e3",
        "-.inf",
        ".inf",
        ".NaN",
        "2024-01-01",
        "2024-01-01T10:00:00Z",
        "2001-12-14 21:59:43.10 -5",
        "<<",
        "=",
        "- item",
        "-",
        "? q",
        ": x",
        "a: b",
        "a #b",
        "#c",
        "'single'",
        "\"double\"",
        "!tag",
        "&anchor",
        "*alias",
        "%dir",
        "@at",
        "`tick`",
        "|",
        ">",
        "[flow]",
        "{map}",
        "a, b",
        " leading",
        "trailing ",
        "two\nlines",
        "trailing break\n",
        "\nleading break",
        "tab\there",
        "cr\rhere",
        "line one\n\n  indented line three",
        "git status",
        "python3 -m http.server 8000",
        "中文命令",
        "café ☕ 🚀",
        "mixed 中 text\nand more",
        longLine,
        longLine + "\n" + longLine,
        QString("x").repeated(300),
        "back\\slash",
        "nul\u0001ctl",
    };
    for (const QString &value : values) {
        const QByteArray text = encodeRecord(value);
        EXPECT_TRUE(isAscii(text)) << text.toStdString();
        EXPECT_FALSE(text.contains("\n...") || text.startsWith("---")) << text.toStdString();
        EXPECT_EQ(decodeRecord(text).toStdString(), value.toStdString()) << text.toStdString();
    }
}

TEST(YamlCoderTest, LayoutOfRecordsListsAndScalars)
{
    YamlNode first = YamlNode::mapping();
    first.insert("command", YamlNode::string("ls -la"));
    first.insert("count", YamlNode::integer(3));
    first.insert("lastUsed", YamlNode::timestamp(QDateTime::fromMSecsSinceEpoch(1735689600250, Qt::UTC)));
    YamlNode second = YamlNode::mapping();
    second.insert("command", YamlNode::string("yes"));
    second.insert("count", YamlNode::integer(-1));
    second.insert("lastUsed", YamlNode::timestamp(QDateTime::fromMSecsSinceEpoch(1735689600000, Qt::UTC)));
    YamlNode list = YamlNode::sequence();
    list.append(first);
    list.append(second);
    YamlNode root = YamlNode::mapping();
    root.insert("entries", list);
    root.insert("empty", YamlNode::sequence());
    YamlNode names = YamlNode::sequence();
    names.append(YamlNode::string("~"));
    names.append(YamlNode::string("/opt/tools"));
    root.insert("paths", names);
    auto text = YamlCoder::encode(root);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->toStdString(), "entries:\n"
                                   "- command: ls -la\n"
                                   "  count: 3\n"
                                   "  lastUsed: 2025-01-01T00:00:00.25Z\n"
                                   "- command: 'yes'\n"
                                   "  count: -1\n"
                                   "  lastUsed: 2025-01-01T00:00:00Z\n"
                                   "empty: []\n"
                                   "paths:\n"
                                   "- '~'\n"
                                   "- /opt/tools\n");
}

TEST(YamlCoderTest, TimestampsAreWrittenInUtcAndReadInEveryYaml11Form)
{
    const QDateTime base = QDateTime(QDate(2024, 3, 9), QTime(7, 5, 4), Qt::UTC);
    struct Written {
        qint64 msecs;
        const char *text;
    };
    const Written written[] = {
        {0, "2024-03-09T07:05:04Z"},
        {100, "2024-03-09T07:05:04.1Z"},
        {120, "2024-03-09T07:05:04.12Z"},
        {123, "2024-03-09T07:05:04.123Z"},
    };
    for (const Written &w : written)
        EXPECT_EQ(vazu::formatYamlTimestamp(base.addMSecs(w.msecs)).toStdString(), w.text);
    EXPECT_EQ(vazu::formatYamlTimestamp(base.toOffsetFromUtc(3600)).toStdString(), "2024-03-09T07:05:04Z");

    struct Read {
        const char *text;
        QDateTime expected;
    };
    const Read read[] = {
        {"2024-03-09T07:05:04Z", base},
        {"2024-03-09t07:05:04.5Z", base.addMSecs(500)},
        {"2024-03-09 07:05:04.1234", base.addMSecs(123)},
        {"2024-03-09T07:05:04.9996Z", base.addMSecs(1000)},
        {"2024-03-09T08:05:04+01:00", base},
        {"2024-03-09T02:05:04 -5", base},
        {"2024-3-9T7:05:04Z", base},
        {"2024-03-09", QDateTime(QDate(2024, 3, 9), QTime(0, 0), Qt::UTC)},
    };
    for (const Read &r : read) {
        auto parsed = YamlCoder::parseTimestamp(r.text);
        ASSERT_TRUE(parsed.has_value()) << r.text;
        EXPECT_EQ(parsed->toMSecsSinceEpoch(), r.expected.toMSecsSinceEpoch()) << r.text;
    }
    for (const char *bad : {"2024-13-01", "yesterday", "2024-03-09T25:00:00Z", "1735689600"})
        EXPECT_FALSE(YamlCoder::parseTimestamp(bad).has_value()) << bad;
}

TEST(YamlCoderTest, IntegersInYaml11Forms)
{
    struct Case {
        const char *text;
        std::optional<qint64> expected;
    };
    const Case cases[] = {
        {"8000", 8000},
        {"-12", -12},
        {"+7", 7},
        {"0x1F", 31},
        {"017", 15},
        {"0b101", 5},
        {"1_000", 1000},
        {"0", 0},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"12abc", std::nullopt},
        {"", std::nullopt},
        {"3.0", std::nullopt},
        {"eight", std::nullopt},
        {"089", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(YamlCoder::parseInteger(c.text), c.expected) << c.text;
}

TEST(YamlCoderTest, DecodingFailuresSayWhatIsWrong)
{
    struct Case {
        const char *text;
        const char *mentions;
    };
    const Case cases[] = {
        {"", "empty"},
        {"# only a comment\n", "empty"},
        {"items: [unclosed\n", "valid YAML"},
        {"- a\n- b\n", "mapping"},
        {"other: []\n", "\"items\""},
        {"items: text\n", "sequence"},
        {"items:\n- other: 1\n", "\"value\""},
        {"items:\n- value: [1]\n", "string"},
        {"items: \"\xff\"\n", "valid YAML"},
    };
    for (const Case &c : cases) {
        const QString result = decodeRecord(c.text);
        EXPECT_TRUE(result.startsWith('<') && result.contains(c.mentions)) << c.text << " -> " << result.toStdString();
    }
}

TEST(YamlCoderTest, ReadingAcceptsOtherYamlFormsOfStrings)
{
    EXPECT_EQ(decodeRecord("items:\n  - value: |\n      git pull\n      npm run build\n").toStdString(),
              "git pull\nnpm run build\n");
    EXPECT_EQ(decodeRecord("items:\n- {value: 8000, extra: ignored}\n").toStdString(), "8000");
    EXPECT_EQ(decodeRecord("items:\n- value: \"\\u4e2d\"\n").toStdString(), "中");
    EXPECT_EQ(decodeRecord("base: &b {value: shared}\nitems:\n- *b\n").toStdString(), "shared");
}

TEST(YamlCoderTest, SelfReferencesAndDeepNestingAreRefusedNotFollowed)
{
    EXPECT_FALSE(YamlCoder::decode("items: &a [*a]\n"));
    EXPECT_FALSE(YamlCoder::decode(QByteArray("items: ") + QByteArray(200, '[') + QByteArray(200, ']') + "\n"));
}

TEST(YamlCoderTest, TheLimitsHoldAtTheirEdgesAndAliasesCountWithWhatTheyStandFor)
{
    auto nested = [](int levels, const QByteArray &inside) {
        return QByteArray(levels, '[') + inside + QByteArray(levels, ']');
    };
    // Ten anchors, each a list of ten aliases of the one before: 10^10 nodes.
    QByteArray laughs = "l0: &l0 [x, x, x, x, x, x, x, x, x, x]\n";
    for (int i = 1; i < 10; ++i) {
        laughs += QByteArray("l") + QByteArray::number(i) + ": &l" + QByteArray::number(i) + " [";
        for (int j = 0; j < 10; ++j)
            laughs += (j ? ", *l" : "*l") + QByteArray::number(i - 1);
        laughs += "]\n";
    }
    struct Case {
        const char *name;
        QByteArray text;
        const char *refusal; // nullptr: accepted
    };
    const Case cases[] = {
        // The root is level 0: a scalar inside 63 lists under a key is at 64.
        {"64 levels", "items: " + nested(63, "x") + "\n", nullptr},
        {"65 levels", "items: " + nested(64, "x") + "\n", "nests too deeply"},
        // The anchored list is four levels high.
        {"an alias up to 64", "base: &b [[[x]]]\nitems: " + nested(60, "*b") + "\n", nullptr},
        {"an alias past 64", "base: &b [[[x]]]\nitems: " + nested(61, "*b") + "\n", "nests too deeply"},
        {"an alias in a key", "base: &b name\nitems:\n- {*b : v}\n", nullptr},
        {"aliases that multiply", laughs, "too large"},
        {"an undefined alias", "items: [*nowhere]\n", "found undefined alias (line 1, column 9)"},
        {"an anchor given twice", "a: &x 1\nb: &x 2\n", "found duplicate anchor"},
        {"a second document", "items: []\n---\nitems: [unclosed\n", nullptr},
    };
    for (const Case &c : cases) {
        auto decoded = YamlCoder::decode(c.text);
        if (!c.refusal) {
            EXPECT_TRUE(decoded.ok()) << c.name << ": " << decoded.error().description.toStdString();
            continue;
        }
        ASSERT_FALSE(decoded.ok()) << c.name;
        EXPECT_TRUE(decoded.error().description.contains(c.refusal))
            << c.name << ": " << decoded.error().description.toStdString();
    }
    EXPECT_EQ(decodeRecord("base: &b name\nitems:\n- {*b : v, value: kept}\n").toStdString(), "kept");
}
