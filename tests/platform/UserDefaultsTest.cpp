#include "platform/UserDefaults.h"

#include <QDir>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using vazu::platform::UserDefaults;

TEST(UserDefaultsTest, StandardFileLivesUnderXdgConfigHome)
{
    const QString expected = qEnvironmentVariable("XDG_CONFIG_HOME") + "/Zendarlowe/Vazu.conf";
    EXPECT_EQ(UserDefaults::standard().fileName().toStdString(), expected.toStdString());
}

TEST(UserDefaultsTest, BooleansAreParsedFromTheirText)
{
    struct Case {
        QVariant stored;
        std::optional<bool> expected;
    };
    const Case cases[] = {
        {QVariant(true), true},
        {QVariant(false), false},
        {QVariant("true"), true},
        {QVariant("false"), false},
        {QVariant("no"), false},
        {QVariant("NO"), false},
        {QVariant("yes"), true},
        {QVariant("off"), false},
        {QVariant("1"), true},
        {QVariant("0"), false},
        {QVariant(""), false},
        {QVariant(2), true},
        {QVariant("maybe"), std::nullopt},
        {QVariant(), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UserDefaults::parseBool(c.stored), c.expected) << c.stored.toString().toStdString();
}

TEST(UserDefaultsTest, WritesSurviveAReopenAndAnnounceTheirKey)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("test.conf");
    {
        UserDefaults defaults(ini);
        QSignalSpy spy(&defaults, &UserDefaults::changed);
        defaults.setBool("vazu.output.colorsEnabled", false);
        defaults.setString("vazu.shell.path", "/bin/bash");
        defaults.setString("vazu.empty", "");
        ASSERT_EQ(spy.count(), 3);
        EXPECT_EQ(spy.at(0).at(0).toString(), "vazu.output.colorsEnabled");
        defaults.remove("vazu.shell.path");
        ASSERT_EQ(spy.count(), 4);
        EXPECT_EQ(spy.at(3).at(0).toString(), "vazu.shell.path");
    }
    UserDefaults reopened(ini);
    EXPECT_TRUE(reopened.contains("vazu.output.colorsEnabled"));
    // A stored false reads false although the caller's default is true.
    EXPECT_FALSE(reopened.boolValue("vazu.output.colorsEnabled", true));
    EXPECT_TRUE(reopened.boolValue("vazu.missing", true));
    EXPECT_FALSE(reopened.contains("vazu.shell.path"));
    EXPECT_EQ(reopened.stringValue("vazu.shell.path"), "");
    EXPECT_TRUE(reopened.contains("vazu.empty"));
    EXPECT_EQ(reopened.stringValue("vazu.empty"), "");
}
