#include "CoreTestSupport.h"

#include "settings/core/EditorValidation.h"

namespace vazu::settings::core {
namespace {

struct NameCase {
    const char *what;
    QString name;
    QString original;
    QStringList existing;
    std::optional<QString> aliasError;
};

// The sheets share the rules; the keys differ.
TEST(EditorValidation, NameRulesInOrderForAliasesAndWorkflows)
{
    const QStringList names{QStringLiteral("gs"), QStringLiteral("ll"), QStringLiteral("Deploy")};
    const QString empty = QStringLiteral("settings.aliases.error.empty");
    const QString space = QStringLiteral("settings.aliases.error.space");
    const QString duplicate = QStringLiteral("settings.aliases.error.duplicate");
    const NameCase cases[] = {
        {"empty field", QString(), QString(), names, empty},
        {"spaces and tabs only", QStringLiteral(" \t "), QString(), names, empty},
        {"a line break is not trimmed", QStringLiteral("\n"), QString(), {}, std::nullopt},
        {"space between words", QStringLiteral("git st"), QString(), names, space},
        {"space wins over duplicate", QStringLiteral("g s"), QString(), {QStringLiteral("g s")}, space},
        {"tab between words is allowed", QStringLiteral("git\tst"), QString(), names, std::nullopt},
        {"surrounding spaces are trimmed", QStringLiteral("  gco\t"), QString(), names, std::nullopt},
        {"own name unchanged", QStringLiteral("gs"), QStringLiteral("gs"), names, std::nullopt},
        {"own name with spaces around", QStringLiteral(" gs "), QStringLiteral("gs"), names, std::nullopt},
        {"another alias's name", QStringLiteral("ll"), QStringLiteral("gs"), names, duplicate},
        {"duplicate after trimming", QStringLiteral(" ll"), QString(), names, duplicate},
        {"letter case makes another name", QStringLiteral("GS"), QString(), names, std::nullopt},
        {"letter case of a listed name", QStringLiteral("deploy"), QString(), names, std::nullopt},
    };
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.what);
        const auto alias = nameError(aliasErrorKeys(), c.name, c.original, c.existing);
        EXPECT_EQ(test::show(alias), test::show(c.aliasError));
        auto expectedWorkflow = c.aliasError;
        if (expectedWorkflow)
            expectedWorkflow->replace(QStringLiteral("settings.aliases."), QStringLiteral("settings.workflows."));
        EXPECT_EQ(test::show(nameError(workflowErrorKeys(), c.name, c.original, c.existing)),
                  test::show(expectedWorkflow));
    }
}

TEST(EditorValidation, SaveNeedsAnExpansionOrCommandsBesidesAGoodName)
{
    struct Case {
        const char *what;
        QString text;
        bool alias;
        bool workflow;
    } const cases[] = {
        {"empty", QString(), false, false},
        {"spaces and tabs", QStringLiteral(" \t"), false, false},
        {"blank lines", QStringLiteral("  \n\n \t\n"), true, false},
        {"a command", QStringLiteral("git status"), true, true},
        {"a command among blank lines", QStringLiteral("\n  ls\n\n"), true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(aliasCanSave(QStringLiteral("x"), QString(), {}, c.text), c.alias);
        EXPECT_EQ(workflowCanSave(QStringLiteral("x"), QString(), {}, c.text), c.workflow);
    }
    // A bad name keeps Save off whatever else is typed.
    EXPECT_FALSE(aliasCanSave(QString(), QString(), {}, QStringLiteral("ls")));
    EXPECT_FALSE(workflowCanSave(QStringLiteral("a b"), QString(), {}, QStringLiteral("ls")));
}

TEST(EditorValidation, TrimmingKeepsWhatIsBetween)
{
    EXPECT_EQ(trimSpacesAndTabs(QStringLiteral(" \tgit  status \t")), QStringLiteral("git  status"));
    EXPECT_EQ(trimSpacesAndTabs(QStringLiteral("\nx\n")), QStringLiteral("\nx\n"));
    EXPECT_EQ(trimWhitespaceAndNewlines(QStringLiteral("\n\n  cd /tmp\n\nls -l  \n\n")),
              QStringLiteral("cd /tmp\n\nls -l"));
}

} // namespace
} // namespace vazu::settings::core
