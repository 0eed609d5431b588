/*
 * Checks that suggestions of one text and type are equal whatever their ids and numbers, and that
 * each type converts to a fixed string and back and hashes like that string.
 */
#include "window/core/Suggestion.h"

#include <QSet>
#include <gtest/gtest.h>

#include "QtPrinters.h"

using namespace vazu;
using Type = Suggestion::SuggestionType;

TEST(SuggestionTest, EqualityIgnoresIdAndExtras)
{
    const Suggestion a = Suggestion::make("git status", Type::alias, "gs", std::nullopt, 500);
    const Suggestion h1 = Suggestion::make("git status", Type::history, std::nullopt, 7, 307);
    const Suggestion h2 = Suggestion::make("git status", Type::history, std::nullopt, 1, 301);
    // The text is the same in both, so the type alone must tell them apart.
    EXPECT_NE(a, h1);
    EXPECT_EQ(h1, h2);
    EXPECT_NE(h1.id, h2.id);
    EXPECT_FALSE(h1.id.isNull());
}

TEST(SuggestionTest, RawValues)
{
    const std::vector<std::pair<QString, std::optional<Type>>> cases = {
        {"doc.text.fill", Type::workflow},
        {"wand.and.stars", Type::alias},
        {"clock.arrow.circlepath", Type::history},
        {"terminal", Type::command},
        {"folder", Type::path},
        {"Folder", std::nullopt},
        {"doc.text", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[raw, type] : cases) {
        EXPECT_EQ(Suggestion::suggestionType(raw), type) << raw.toStdString();
        // Strings that name no type have nothing to convert back; "Folder" is one of them, as the
        // match is case-sensitive.
        if (type) {
            EXPECT_EQ(Suggestion::rawValue(*type), raw);
        }
    }
    QSet<Type> types = {Type::path, Type::path, Type::alias};
    EXPECT_EQ(types.size(), 2);
    EXPECT_EQ(qHash(Type::path), qHash(QStringLiteral("folder")));
}
