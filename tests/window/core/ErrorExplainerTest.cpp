/*
 * Checks how ErrorExplainer turns raw command output into a kind of failure, a command name and a
 * localized hint. The first test sends whole messages through classifyError, the second tries the
 * token and name helpers by themselves, and the third compares the final text of errorExplanation.
 * That last test also changes the shared UserDefaults, so the order of its final steps matters.
 */
#include "window/core/ErrorExplainer.h"

#include "platform/Localization.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include "QtPrinters.h"

using namespace vazu;
using Kind = ErrorExplainer::ErrorCategory::Kind;

TEST(ErrorExplainerTest, Categories)
{
    struct Case {
        QString text;
        Kind kind;
        QString name;
    };
    // A name goes only with notFound and comes back in lower case, so "Foo" gives "foo". When no
    // token can be a command, as with 42 or bare punctuation, the name is "unknown" rather than
    // empty. Phrases overlap: "Operation not permitted" must win over plain "not permitted", which
    // means sudoRequired, and "not found" without "command" stays none.
    const std::vector<Case> cases = {
        {"zsh: command not found: foo", Kind::notFound, "foo"},
        {"bash: foo: command not found", Kind::notFound, "foo"},
        {"zsh: command not found: Foo", Kind::notFound, "foo"},
        {"(eval):1: command not found: foo", Kind::notFound, "foo"},
        {"\x1b[31mzsh: command not found: \x1b[1mbar\x1b[0m", Kind::notFound, "bar"},
        {"Unknown command: frob", Kind::notFound, "frob"},
        {"git: 'stauts' is not a git command. unknown command", Kind::notFound, "a"}, // first token after "not"
        {"warning line\nzsh: command not found: baz\nmore", Kind::notFound, "baz"},
        {"zsh: command not found: 42", Kind::notFound, "unknown"},
        {"command not found: : ''", Kind::notFound, "unknown"},
        {"cp: x: Operation not permitted", Kind::permissionDenied, ""},
        {"open: Permission denied", Kind::permissionDenied, ""},
        {"rm: x: not permitted", Kind::sudoRequired, ""},
        {"apt: are you root?", Kind::sudoRequired, ""},
        {"env: node: No such file or directory", Kind::noSuchFile, ""},
        {"curl: (6) Could not resolve host: example", Kind::network, ""},
        {"ssh: connect to host x port 22: Connection refused", Kind::network, ""},
        {"write: No space left on device", Kind::disk, ""},
        {"zsh: parse error near `}'", Kind::syntax, ""},
        {"fatal: not a git repository", Kind::none, ""},
        {"foo: not found", Kind::none, ""},
    };
    for (const Case &c : cases) {
        const ErrorExplainer::ErrorCategory got = ErrorExplainer::classifyError(c.text);
        EXPECT_EQ(int(got.kind), int(c.kind)) << c.text.toStdString();
        EXPECT_EQ(got.name, c.name) << c.text.toStdString();
    }
}

TEST(ErrorExplainerTest, NameCandidatesAndTokens)
{
    // Whole numbers are refused, signed ones too, while 1.5 passes, and so does the long row of
    // nines, which exceeds a 64-bit integer. Shell names are refused whatever their case.
    const std::vector<std::pair<QString, bool>> plausible = {
        {"foo", true},  {"", false},   {"ZSH", false}, {"(eval)", false}, {"-12", false},
        {"+7", false},  {"1.5", true}, {"—", false},   {"ls", true},      {"99999999999999999999", true},
        {"名前", true}, {"_", true},
    };
    for (const auto &[candidate, expected] : plausible)
        EXPECT_EQ(ErrorExplainer::isPlausibleCommandName(candidate), expected) << candidate.toStdString();

    EXPECT_EQ(ErrorExplainer::tokenizeErrorText("zsh: command not found: `foo'\t\"x\""),
              QStringList({"zsh", "command", "not", "found", "foo", "x"}));
    // Marker tokens: the first plausible token after the first marker, else
    // the nearest one before it.
    EXPECT_EQ(ErrorExplainer::extractMissingCommandName("mytool found"), "mytool");
    // Here y stands right before the marker, yet z wins because the search goes forward first.
    EXPECT_EQ(ErrorExplainer::extractMissingCommandName("x y not z"), "z");
}

TEST(ErrorExplainerTest, ExplanationTexts)
{
    EXPECT_EQ(ErrorExplainer::errorExplanation("zsh: command not found: foo", true),
              platform::localizedFormat("error.explain.not.found", QStringLiteral("foo")));
    // The comparison above would still hold if both sides lost the name, so this looks for the
    // name itself.
    EXPECT_TRUE(ErrorExplainer::errorExplanation("zsh: command not found: foo", true).contains("foo"));
    EXPECT_EQ(ErrorExplainer::errorExplanation("cp: x: Operation not permitted", true),
              platform::localized("error.explain.permission"));
    EXPECT_EQ(ErrorExplainer::errorExplanation("fatal: not a git repository", true), "");
    EXPECT_EQ(ErrorExplainer::errorExplanation("zsh: command not found: foo", false), "");

    // A name that looks like a format is shown as it is.
    const QString odd = ErrorExplainer::errorExplanation("zsh: command not found: %@%lld%%", true);
    // The name must not be read as a format again once it has been inserted, or %@ and %lld would
    // be replaced.
    EXPECT_TRUE(odd.contains("%@%lld%%")) << odd.toStdString();

    // The setting turns every explanation off.
    auto &defaults = platform::UserDefaults::standard();
    defaults.setBool("vazu.output.explainErrors", false);
    EXPECT_EQ(ErrorExplainer::errorExplanation("zsh: command not found: foo"), "");
    // Removing the key, instead of storing true, lets the last check show that explanations are on
    // by default.
    defaults.remove("vazu.output.explainErrors");
    EXPECT_NE(ErrorExplainer::errorExplanation("zsh: command not found: foo"), "");
}
