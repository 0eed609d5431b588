/*
 * Checks how a failed sudo run is reported and what cancelling does to a recorded run. The phrase
 * test sends results through wrongPasswordCompletion and looks at what reaches the wrapped
 * completion. The cancel test drives a manager on an executor that has started nothing.
 */
#include "execution/SudoAuthManager.h"

#include "platform/Localization.h"

#include <gtest/gtest.h>

using namespace vazu;

namespace {
std::optional<ExecResult<QString>> wrap(ExecResult<QString> input)
{
    // Stays empty if the completion is not called, which the table loop reports as a failure. The
    // lambda writes to this local by reference, so the completion has to run before wrap returns.
    std::optional<ExecResult<QString>> out;
    SudoAuthManager::wrongPasswordCompletion(std::move(input), [&](ExecResult<QString> r) { out.emplace(r); });
    return out;
}
} // namespace

TEST(SudoAuthManager, WrongPasswordPhrasesBecomeOneError)
{
    // Case does not matter, but a single word is not enough: "INCORRECT PASSWORD" is recoded to
    // -2, while a bare "sorry" keeps code 1 and its own text.
    const std::pair<const char *, bool> cases[] = {
        {"Sorry, try again.", true},
        {"sudo: 3 INCORRECT PASSWORD attempts", true},
        {"wrong password", true},
        {"pam: Authentication failure", true},
        {"sudo: no password was provided", true},
        {"sudo: a password is required", true},
        {"Permission denied", false},
        {"sorry", false},
    };
    for (auto [text, recoded] : cases) {
        auto out = wrap(ExecutionError::make(1, text));
        ASSERT_TRUE(out.has_value());
        ASSERT_FALSE(out->ok());
        EXPECT_EQ(out->error().code, recoded ? -2 : 1) << text;
        EXPECT_EQ(out->error().description,
                  recoded ? platform::localized("error.sudo.wrong.password") : QString::fromUtf8(text));
    }
    // A success passes through untouched even when its output contains one of the phrases.
    auto success = wrap(QString("incorrect password in the output"));
    ASSERT_TRUE(success->ok());
    EXPECT_EQ(success->value(), "incorrect password in the output");

    // The runner's own wrong-password text is recoded by the phrase test.
    auto runner = wrap(ExecutionError::localized(1, "error.sudo.wrong.password"));
    EXPECT_EQ(runner->error().code, -2);
}

TEST(SudoAuthManager, CancelWithNothingRecordedDoesNothing)
{
    CommandExecutor executor;
    SudoAuthManager manager(executor);
    manager.cancelActiveExecution();
    EXPECT_FALSE(manager.activeExecution().has_value());
    // A fresh random id matches no run of the executor, yet cancelling must still clear the
    // record.
    manager.setActiveExecution({QUuid::createUuid()});
    manager.cancelActiveExecution(); // an unknown run: the runner ignores it
    EXPECT_FALSE(manager.activeExecution().has_value());
    EXPECT_EQ(executor.activeRunCount(), 0);
}
