#pragma once

// RunCommandIntentError: how a Shortcuts action (a D-Bus call or a `vazu`
// subcommand) fails. Shared with the remote actions.
//
//   executionFailed(text)   the text itself
//   emptyCommand            localised "error.intent.empty.command"
//   aliasNameInvalid        localised "error.intent.alias.name.invalid"

#include <QString>

namespace vazu {

struct RunCommandIntentError {
    enum class Case { executionFailed, emptyCommand, aliasNameInvalid };

    Case kind = Case::executionFailed;
    QString text; // executionFailed only

    static RunCommandIntentError executionFailed(QString text) { return {Case::executionFailed, std::move(text)}; }
    static RunCommandIntentError emptyCommand() { return {Case::emptyCommand, {}}; }
    static RunCommandIntentError aliasNameInvalid() { return {Case::aliasNameInvalid, {}}; }

    QString localizedDescription() const;
    // The D-Bus error name of the case, e.g. "com.zendarlowe.Vazu.Error.EmptyCommand".
    QString dbusErrorName() const;

    friend bool operator==(const RunCommandIntentError &, const RunCommandIntentError &) = default;
};

} // namespace vazu
