/*
 * Checks that string lookups find the built-in tables, fall back to the key itself and fill format
 * specifiers from a list of arguments.
 */
#include "platform/Localization.h"

#include <QFile>
#include <gtest/gtest.h>

using vazu::platform::formatString;
using vazu::platform::localized;
using vazu::platform::localizedFormat;

TEST(LocalizationTest, TablesOfTheStaticLibraryAreRegistered)
{
    // Resources in a static library are not registered by themselves, so the table is looked for
    // directly before any string is.
    EXPECT_TRUE(QFile::exists(":/i18n/en/stores.json"));
    EXPECT_NE(localized("error.remote.capability.denied"), "error.remote.capability.denied");
    EXPECT_FALSE(localized("error.remote.capability.denied").isEmpty());
}

TEST(LocalizationTest, AMissingKeyShowsTheKey)
{
    EXPECT_EQ(localized("no.such.key"), "no.such.key");
    EXPECT_EQ(localizedFormat("%lld/%lld", qint64(3), qint64(7)), "3/7");
}

TEST(LocalizationTest, FormatsFillSpecifiersInOrder)
{
    struct Case {
        const char *format;
        QStringList arguments;
        const char *expected;
    };
    // Positions such as "%2$@" count from 1, and a specifier without an argument stays as text. In
    // "100% sure" the "% s" could pass for a specifier with a space flag, yet it must survive.
    const Case cases[] = {
        {"%@ and %@", {"a", "b"}, "a and b"},       {"%lld items", {"12"}, "12 items"}, {"%d%%", {"50"}, "50%"},
        {"%2$@ then %1$@", {"a", "b"}, "b then a"}, {"%@ %@", {"only"}, "only %@"},     {"100% sure", {}, "100% sure"},
        {"trailing %", {}, "trailing %"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(formatString(c.format, c.arguments), c.expected) << c.format;
    EXPECT_EQ(localizedFormat("error.remote.blocked.word", QString("rm")).contains("rm"), true);
}
