/*
 * Checks how version strings are ordered and how an update feed is turned into items. parseAppcast
 * yields either a list of items or an error with a description, so the tests look at which of the
 * two they hold before reading it. The parsed list then goes to newestItem, which picks one by
 * version.
 */
#include "platform/Appcast.h"

#include <gtest/gtest.h>

using namespace vazu::platform;

TEST(CompareVersionsTest, ComparesTheNumbersOneByOne)
{
    // A missing number counts as zero, so "2.0" equals "2" and "" equals "0". A letter separates
    // numbers as a dot does: "1.2b3" equals "1.2.3". The twenty-digit number does not fit in 64
    // bits and must still come out larger than 1.
    const struct {
        const char *left;
        const char *right;
        int expected;
    } cases[] = {
        {"1.10", "1.9", 1},    {"1.9", "1.10", -1},    {"2.0", "2", 0},
        {"1.0.0", "1", 0},     {"0.1.0", "0.1.1", -1}, {"10", "9", 1},
        {"1.2b3", "1.2.3", 0}, {"", "0", 0},           {"99999999999999999999", "1", 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(compareVersions(c.left, c.right), c.expected) << c.left << " vs " << c.right;
}

TEST(AppcastTest, ReadsEveryFieldOfAnItemWhateverTheNamespacePrefix)
{
    // The first item carries its versions in child elements, the second as attributes of the
    // enclosure; both forms must fill the same fields.
    const QByteArray feed = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:u="https://example.invalid/appcast">
  <channel>
    <title>Vazu</title>
    <item>
      <title>Version 2.1</title>
      <link>https://example.invalid/vazu</link>
      <u:version>210</u:version>
      <u:shortVersionString>2.1</u:shortVersionString>
      <u:releaseNotesLink>https://example.invalid/notes/2.1.html</u:releaseNotesLink>
      <enclosure url="https://example.invalid/Vazu-2.1.tar.gz" length="1234" type="application/octet-stream"
                 u:edSignature="c2lnbmF0dXJl"/>
    </item>
    <item>
      <title>Version 2.0</title>
      <enclosure url="https://example.invalid/Vazu-2.0.tar.gz" u:version="200" u:shortVersionString="2.0"/>
    </item>
    <item><title>No version at all</title></item>
  </channel>
</rss>)";
    const auto items = parseAppcast(feed);
    ASSERT_TRUE(items) << items.error().description.toStdString();
    // The feed lists three items; the one without a version is left out.
    ASSERT_EQ(items->size(), 2);
    const AppcastItem &first = items->at(0);
    EXPECT_EQ(first.title, "Version 2.1");
    EXPECT_EQ(first.link, QUrl("https://example.invalid/vazu"));
    EXPECT_EQ(first.version, "210");
    EXPECT_EQ(first.shortVersion, "2.1");
    EXPECT_EQ(first.releaseNotesLink, QUrl("https://example.invalid/notes/2.1.html"));
    EXPECT_EQ(first.enclosureUrl, QUrl("https://example.invalid/Vazu-2.1.tar.gz"));
    EXPECT_EQ(first.enclosureLength, 1234);
    EXPECT_EQ(first.edSignature, "c2lnbmF0dXJl");
    // Versions given on the enclosure only.
    EXPECT_EQ(items->at(1).version, "200");
    // The short version is shown, not the "200" that version holds.
    EXPECT_EQ(items->at(1).displayVersion(), "2.0");
    // -1 marks an enclosure that gives no length.
    EXPECT_EQ(items->at(1).enclosureLength, -1);
    EXPECT_EQ(newestItem(*items).version, "210");
}

TEST(AppcastTest, MalformedFeedsSayWhatIsWrong)
{
    // The html case is well-formed XML and fails only for its root element. In the fourth case the
    // rss element is complete, but a second root after it still spoils the whole feed.
    const struct {
        QByteArray feed;
        const char *says;
    } cases[] = {
        {"", "empty"},
        {"<rss><channel><item><title>x</title></channel>", "not well-formed"},
        {"<html><body>Not found</body></html>", "not an RSS feed"},
        {"<rss><channel></channel></rss><trailing/>", "not well-formed"},
        {"plain text", "not well-formed"},
    };
    for (const auto &c : cases) {
        const auto items = parseAppcast(c.feed);
        // Has to stop the test, since the next line reads the error, which exists only on failure.
        ASSERT_FALSE(items) << c.feed.toStdString();
        EXPECT_TRUE(items.error().description.contains(c.says)) << items.error().description.toStdString();
    }
    // A feed that lists nothing is not an error.
    const auto empty = parseAppcast("<rss><channel><title>x</title></channel></rss>");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
}
