#include "app/RemoteShortcutActions.h"

#include "execution/MainThread.h"
#include "platform/Localization.h"
#include "stores/AliasStore.h"
#include "stores/RemoteAccessPolicyStore.h"
#include "stores/RemoteHostStore.h"

#include <algorithm>

namespace vazu {

namespace {

RunCommandIntentError hostMissing()
{
    return RunCommandIntentError::executionFailed(platform::localized("error.intent.remote.host.missing"));
}

// This machine's own policy refused: its text, and where to change that
// (the Remote pane's Permissions or Blocked words page).
QString localRefusal(RemoteAccessPolicyStore &policy, const QString &denial, RemoteCapability capability,
                     const char *capabilityKey)
{
    bool allowed = false;
    {
        std::lock_guard guard(policy.lock);
        allowed = policy.allowedCapabilities.count(capability) > 0;
    }
    return denial + QLatin1Char(' ')
           + (allowed ? platform::localized("error.intent.remote.blocked.where")
                      : platform::localizedFormat("error.intent.remote.capability.where",
                                                  platform::localized(QString::fromLatin1(capabilityKey))));
}

} // namespace

RemoteShortcutActions::RemoteShortcutActions() : RemoteShortcutActions(Services{})
{
}

RemoteShortcutActions::RemoteShortcutActions(Services services) : services_(std::move(services))
{
    if (!services_.hosts)
        services_.hosts = &RemoteHostStore::shared();
    if (!services_.aliases)
        services_.aliases = &AliasStore::shared();
    if (!services_.policy)
        services_.policy = &RemoteAccessPolicyStore::shared();
}

QStringList RemoteShortcutActions::remoteHosts() const
{
    QStringList lines;
    for (const RemoteHost &host : services_.hosts->hosts)
        lines.append(host.id() + QLatin1Char('\t') + host.name);
    return lines;
}

void RemoteShortcutActions::remoteRoad(const RemoteHost &host, const QString &command, RemoteCommandKind kind,
                                       std::function<void(RemoteExecution::Outcome)> completion)
{
    std::shared_ptr<RemoteExecution> remote = services_.remote ? services_.remote : RemoteExecution::shared();
    runRemoteRetryingOnce(std::move(remote), command, host, kind, RunLimit, std::move(completion));
}

void RemoteShortcutActions::runRemoteCommand(const QString &hostId, const QString &command, bool throwOnFailure,
                                             std::function<void(RunOutcome)> completion)
{
    auto finish = [completion](RunOutcome outcome) {
        onMainThread([completion, outcome = std::move(outcome)] { completion(outcome); });
    };
    QString text = command.trimmed();
    if (text.isEmpty())
        return finish(RunCommandIntentError::emptyCommand());
    text = services_.aliases->expandAlias(text);
    const std::optional<RemoteHost> host = services_.hosts->hostForID(hostId);
    if (!host)
        return finish(hostMissing());
    auto failed = [throwOnFailure](const QString &description) -> RunOutcome {
        if (throwOnFailure)
            return RunCommandIntentError::executionFailed(description);
        return QStringLiteral("❌ ") + description;
    };
    if (auto denial = services_.policy->checkRemoteCommand(text, RemoteCapability::execCommand))
        return finish(failed(localRefusal(*services_.policy, *denial, RemoteCapability::execCommand,
                                          "settings.remote.capability.exec")));
    remoteRoad(*host, text, RemoteCommandKind::command, [finish, failed](RemoteExecution::Outcome outcome) {
        if (const auto *output = std::get_if<QString>(&outcome))
            return finish(output->isEmpty() ? platform::localized("output.success") : *output);
        finish(failed(std::get<RemoteExecError>(outcome).localizedDescription()));
    });
}

void RemoteShortcutActions::searchRemoteHistory(const QString &hostId, const QString &query, int limit,
                                                std::function<void(SearchOutcome)> completion)
{
    auto finish = [completion](SearchOutcome outcome) {
        onMainThread([completion, outcome = std::move(outcome)] { completion(outcome); });
    };
    const std::optional<RemoteHost> host = services_.hosts->hostForID(hostId);
    if (!host)
        return finish(hostMissing());
    if (auto denial = services_.policy->checkRemoteCommand(QStringLiteral("history search ") + query,
                                                           RemoteCapability::modifyHistory))
        return finish(RunCommandIntentError::executionFailed(localRefusal(
            *services_.policy, *denial, RemoteCapability::modifyHistory, "settings.remote.capability.history")));
    const int count = std::clamp(limit, 0, MaxHistoryLimit);
    const QString request = QStringLiteral("search ") + query + QLatin1Char(' ') + QString::number(count);
    remoteRoad(*host, request, RemoteCommandKind::history, [finish](RemoteExecution::Outcome outcome) {
        if (const auto *output = std::get_if<QString>(&outcome)) {
            QStringList lines = output->split(QLatin1Char('\n'));
            lines.removeAll(QString());
            return finish(lines);
        }
        finish(RunCommandIntentError::executionFailed(std::get<RemoteExecError>(outcome).localizedDescription()));
    });
}

} // namespace vazu
