#include "app/ShortcutActions.h"

#include "execution/CapturedRun.h"
#include "execution/CommandExecutor.h"
#include "execution/MainThread.h"
#include "execution/ShellLine.h"
#include "platform/Localization.h"
#include "stores/AliasStore.h"
#include "stores/CommandHistory.h"

#include <memory>

namespace vazu {

namespace {

constexpr int PkexecDismissed = 126;
constexpr qsizetype MaxFailureCharacters = 200;

QString trimSpacesAndTabs(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

QString orSuccess(const QString &output)
{
    return output.isEmpty() ? platform::localized(QStringLiteral("output.success")) : output;
}

} // namespace

ShortcutActions::ShortcutActions() : ShortcutActions(Services{})
{
}

ShortcutActions::ShortcutActions(Services services) : services_(std::move(services))
{
}

QString ShortcutActions::failureMessage(const QString &text)
{
    const QStringList pieces = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QString message = pieces.isEmpty() ? text : pieces.first();
    const QList<uint> characters = message.toUcs4();
    if (characters.size() > MaxFailureCharacters)
        message = QString::fromUcs4(reinterpret_cast<const char32_t *>(characters.constData()), MaxFailureCharacters)
                  + QStringLiteral("…");
    if (message.isEmpty())
        return platform::localized(QStringLiteral("error.intent.execution.failed"));
    return message;
}

ShortcutActions::RunTicket ShortcutActions::runCommand(const QString &command, bool runAsRoot, bool throwOnFailure,
                                                       RunCompletion completion)
{
    const QString trimmed = command.trimmed();
    if (trimmed.isEmpty()) {
        onMainThread([completion] { completion(RunCommandIntentError::emptyCommand()); });
        return {};
    }
    const QString expanded = AliasStore::shared().expandAlias(trimmed);
    if (runAsRoot)
        return {std::nullopt, runAsAdministrator(expanded, std::move(completion))};
    return {executor().run(expanded, RunLimit,
                           [completion, throwOnFailure](ExecResult<QString> result) {
                               if (result) {
                                   completion(orSuccess(result.value()));
                                   return;
                               }
                               const QString message = failureMessage(result.error().description);
                               if (throwOnFailure)
                                   completion(RunCommandIntentError::executionFailed(message));
                               else
                                   completion(QStringLiteral("❌ ") + message);
                           }),
            {}};
}

void ShortcutActions::cancelRun(const RunTicket &ticket)
{
    if (ticket.local)
        executor().cancel(*ticket.local);
    if (auto run = ticket.administrator.lock())
        run->terminate();
}

CommandExecutor &ShortcutActions::executor() const
{
    return services_.executor ? *services_.executor : CommandExecutor::shared();
}

std::weak_ptr<CapturedRun> ShortcutActions::runAsAdministrator(const QString &command, RunCompletion completion)
{
    ShellLine line;
    line.elevation = {services_.pkexec};
    line.shell = services_.rootShell;
    line.login = false;
    line.command = command;
    CapturedRun::Options options = line.runOptions(); // no time limit
    options.mergeErrorIntoOutput = true;
    // pkexec may ask for the password on the terminal of `vazu run --root`:
    // it stays in the terminal's foreground group to be allowed to read it.
    options.ownProcessGroup = false;

    auto started = CapturedRun::start(std::move(options), [completion](CapturedRun::Outcome outcome) {
        const QString text = std::move(outcome.outputText).trimmed();
        const int code = outcome.status;
        onMainThread([done = std::move(completion), text, code] {
            if (code == 0)
                done(orSuccess(text));
            else if (code == PkexecDismissed && (text.isEmpty() || text.contains(QLatin1String("dismissed"))))
                done(RunCommandIntentError::executionFailed(
                    platform::localized(QStringLiteral("error.intent.sudo.cancelled"))));
            else
                done(RunCommandIntentError::executionFailed(text));
        });
    });
    if (auto *failure = std::get_if<ChildProcess::SpawnError>(&started)) {
        onMainThread(
            [completion, text = failure->description] { completion(RunCommandIntentError::executionFailed(text)); });
        return {};
    }
    return std::get<std::shared_ptr<CapturedRun>>(started);
}

QStringList ShortcutActions::searchHistory(const QString &query, int limit) const
{
    const QList<HistoryEntry> found = CommandHistory::shared().searchHistory(query);
    const int keep = std::clamp(limit, 0, MaxSearchResults);
    QStringList commands;
    for (qsizetype i = 0; i < found.size() && i < keep; ++i)
        commands.append(found[i].command);
    return commands;
}

std::optional<RunCommandIntentError> ShortcutActions::addAlias(const QString &name, const QString &expansion)
{
    const QString cleanName = trimSpacesAndTabs(name);
    const QString cleanExpansion = trimSpacesAndTabs(expansion);
    if (cleanName.isEmpty() || cleanExpansion.isEmpty())
        return RunCommandIntentError::emptyCommand();
    if (cleanName.contains(QLatin1Char(' ')))
        return RunCommandIntentError::aliasNameInvalid();
    AliasStore::shared().setAlias(cleanName, cleanExpansion);
    return std::nullopt;
}

void ShortcutActions::clearHistory()
{
    CommandHistory::shared().clearAll();
}

} // namespace vazu
