#include "CoreTestSupport.h"

#include "settings/core/HelpTopic.h"

#include "platform/Localization.h"

namespace vazu::settings::core {
namespace {

QStringList rawValues(const QList<HelpTopic> &topics)
{
    QStringList list;
    for (HelpTopic topic : topics)
        list << rawValue(topic);
    return list;
}

const QStringList everyTopic{"overview", "shortcuts", "tips", "session", "sudo", "aliases", "appearance", "remote"};

TEST(HelpTopic, CorpusIsThePagesTextKeysInPageOrder)
{
    const int counts[] = {12, 14, 7, 6, 4, 4, 5, 11};
    for (HelpTopic topic : allHelpTopics) {
        SCOPED_TRACE(rawValue(topic).toStdString());
        const QStringList keys = corpusKeys(topic);
        EXPECT_EQ(keys.size(), counts[static_cast<int>(topic)]);
        // Every key has a text: no dotted key is ever shown or searched.
        for (const QString &key : keys)
            EXPECT_NE(platform::localized(key), key);
        EXPECT_NE(title(topic), titleKey(topic));
    }
    EXPECT_EQ(corpusKeys(HelpTopic::sudo),
              QStringList({"help.sudo.desc", "help.sudo.bullet1", "help.sudo.bullet2", "help.sudo.bullet3"}));
    EXPECT_EQ(searchText(HelpTopic::sudo),
              QStringList({platform::localized("help.sudo.desc"), platform::localized("help.sudo.bullet1"),
                           platform::localized("help.sudo.bullet2"), platform::localized("help.sudo.bullet3")})
                  .join(' '));
}

TEST(HelpTopic, PagesShowThisMachinesKeysAndFiles)
{
    HelpContext context;
    context.toggleShortcut = QStringLiteral("Ctrl+Shift+Space");
    context.aliasesFile = QStringLiteral("~/.local/share/Zendarlowe-Vazu/aliases.yml");
    QStringList literals;
    for (HelpTopic topic : allHelpTopics) {
        for (const HelpElement &element : pageElements(topic, context))
            literals << element.literal;
    }
    EXPECT_TRUE(literals.contains("Ctrl+Shift+Space"));
    EXPECT_TRUE(literals.contains(context.aliasesFile));
    EXPECT_TRUE(literals.contains("Ctrl+N"));
    for (const QString &literal : literals) {
        EXPECT_FALSE(literal.contains(QChar(0x2318))) << literal.toStdString(); // no Command key
        EXPECT_FALSE(literal.contains(QChar(0x2325))) << literal.toStdString(); // no Option key
        EXPECT_FALSE(literal.contains("/Applications")) << literal.toStdString();
    }
}

TEST(HelpTopic, FilterMatchesTitlesThenTextIgnoringCase)
{
    struct Case {
        const char *what;
        QString query;
        QStringList topics;
    } const cases[] = {
        {"empty", QString(), everyTopic},
        {"spaces and tabs", QStringLiteral(" \t "), everyTopic},
        {"capitals", QStringLiteral("SUDO"), {"sudo", "remote"}},
        {"surrounding spaces", QStringLiteral("  Session mode\t"), {"session"}},
        {"key caps are not searched", QStringLiteral("Ctrl+N"), {}},
        {"code blocks are not searched", QStringLiteral("firefox-esr"), {}},
        {"nothing", QStringLiteral("qwertyuiop"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rawValues(filteredTopics(c.query)), c.topics);
    }
    // A word of one page's text lists that page.
    EXPECT_EQ(rawValues(filteredTopics(QStringLiteral("PAIRING CODE"))), QStringList({"remote"}));
}

TEST(HelpTopic, SnippetShowsThirtyCharactersEachSideOfTheFirstHit)
{
    const QString thirty = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123"); // 30 characters
    const QString family = QStringLiteral("👨‍👩‍👧");             // one character of several code points
    struct Case {
        const char *what;
        QString title;
        QString corpus;
        QString query;
        std::optional<QString> snippet;
    } const cases[] = {
        {"blank query", "T", "some text", "  ", std::nullopt},
        {"title hit", "Sudo", "sudo in the text too", "SUDO", std::nullopt},
        {"no hit", "T", "some text", "zzz", std::nullopt},
        {"whole corpus", "T", "before HIT after", "hit", QStringLiteral("before HIT after")},
        {"case and spaces", "T", "before HIT after", " \thIt ", QStringLiteral("before HIT after")},
        {"exactly 30 before and after", "T", thirty + "HIT" + thirty, "hit", thirty + "HIT" + thirty},
        {"31 before", "T", "X" + thirty + "HIT", "hit", QStringLiteral("…") + thirty + "HIT"},
        {"31 after", "T", "HIT" + thirty + "Y", "hit", "HIT" + thirty + QStringLiteral("…")},
        {"both sides cut", "T", "XX" + thirty + "HIT" + thirty + "YY", "hit",
         QStringLiteral("…") + thirty + "HIT" + thirty + QStringLiteral("…")},
        {"first hit only", "T", "hit " + thirty + thirty + " hit", "hit",
         "hit " + thirty.left(29) + QStringLiteral("…")},
        {"emoji count as one character", "T", QString(family).repeated(31) + "HIT", "hit",
         QStringLiteral("…") + QString(family).repeated(30) + "HIT"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(test::show(snippetOf(c.title, c.corpus, c.query)), test::show(c.snippet));
    }
}

TEST(HelpTopic, SnippetOfARealTopicMatchesItsFilter)
{
    // Found only in the remote page's text: listed, with an excerpt.
    const auto excerpt = snippet(HelpTopic::remote, QStringLiteral("six-digit"));
    ASSERT_TRUE(excerpt.has_value());
    EXPECT_TRUE(excerpt->contains(QStringLiteral("six-digit")));
    EXPECT_LE(excerpt->size(), 30 + 9 + 30 + 2);
    // Found in the title: listed without one.
    EXPECT_FALSE(snippet(HelpTopic::sudo, QStringLiteral("sudo")).has_value());
}

} // namespace
} // namespace vazu::settings::core
