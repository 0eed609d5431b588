#include "settings/core/RemoteHostsEditor.h"

#include "settings/core/SaveCheck.h"

#include "platform/Localization.h"
#include "remote/RemoteConnectionManager.h"
#include "remote/RemoteServerManager.h"
#include "stores/AppSettings.h"
#include "stores/KeychainHelper.h"
#include "stores/PairedClientStore.h"
#include "stores/RemoteAccessPolicyStore.h"
#include "stores/RemoteHostStore.h"

#include <QHostAddress>

#include <mutex>

namespace vazu::settings::core {

RemoteServices RemoteServices::shared()
{
    RemoteServices services;
    services.hosts = &RemoteHostStore::shared();
    services.policy = &RemoteAccessPolicyStore::shared();
    services.keychain = &KeychainHelper::shared();
    services.connections = &remote::RemoteConnectionManager::shared();
    services.server = &remote::RemoteServerManager::shared();
    return services;
}

RemoteHostsEditor::RemoteHostsEditor(RemoteServices services) : services_(std::move(services))
{
}

QList<RemoteHost> RemoteHostsEditor::remoteHosts() const
{
    return services_.hosts->hosts;
}

PairedClientStore &RemoteHostsEditor::clientStore() const
{
    return services_.clients ? *services_.clients : PairedClientStore::shared();
}

QList<PairedClient> RemoteHostsEditor::pairedClients() const
{
    return clientStore().clients;
}

bool RemoteHostsEditor::allowControl()
{
    return AppSettings::allowRemoteControl();
}

void RemoteHostsEditor::setAllowControl(bool on)
{
    AppSettings::defaults().setBool(QString::fromLatin1(AppSettings::Key::allowRemoteControl), on);
    if (!services_.server)
        return;
    if (on)
        services_.server->startServer();
    else
        services_.server->stopServer();
}

void RemoteHostsEditor::removePairedClient(const PairedClient &client)
{
    const QString key = client.id();
    PairedClientStore &store = clientStore();
    store.clients.removeIf([&key](const PairedClient &each) { return each.id() == key; });
    store.save();
    // The server re-checks every request, but open channels of the revoked
    // client must end now, not at its next request.
    if (services_.server)
        services_.server->pairedClientsChanged();
}

bool RemoteHostsEditor::removeRemoteHost(const RemoteHost &host)
{
    const QString key = host.id();
    SaveCheck check(services_.hosts->fileURL());
    services_.hosts->hosts.removeIf([&key](const RemoteHost &each) { return each.id() == key; });
    // A token that is already gone is no failure; the result is not needed.
    [[maybe_unused]] const auto deleted = services_.keychain->deleteToken(key);
    services_.hosts->save();
    if (services_.connections)
        services_.connections->forgetSession(key);
    services_.hosts->flush();
    return check.succeeded();
}

// The policy is shared with the host's command handlers, which check every
// remote command against it on their own threads: read it under its lock.
std::set<RemoteCapability> RemoteHostsEditor::allowedCapabilities() const
{
    std::lock_guard guard(services_.policy->lock);
    return services_.policy->allowedCapabilities;
}

QStringList RemoteHostsEditor::blockedWords() const
{
    std::lock_guard guard(services_.policy->lock);
    return services_.policy->blockedWords;
}

bool RemoteHostsEditor::savePolicyChecked()
{
    SaveCheck check(services_.policy->fileURL());
    services_.policy->savePolicy();
    services_.policy->flush();
    return check.succeeded();
}

bool RemoteHostsEditor::setAllowed(RemoteCapability capability, bool on)
{
    RemoteAccessPolicyStore &policy = *services_.policy;
    {
        std::lock_guard guard(policy.lock);
        if (on)
            policy.allowedCapabilities.insert(capability);
        else
            policy.allowedCapabilities.erase(capability);
    }
    return savePolicyChecked();
}

bool RemoteHostsEditor::addBlockedWord(const QString &word)
{
    RemoteAccessPolicyStore &policy = *services_.policy;
    // The store ignores a blank word and then writes nothing.
    if (word.trimmed().isEmpty()) {
        policy.addBlockedWord(word);
        return true;
    }
    SaveCheck check(policy.fileURL());
    policy.addBlockedWord(word);
    policy.flush();
    return check.succeeded();
}

bool RemoteHostsEditor::removeBlockedWord(const QString &word)
{
    RemoteAccessPolicyStore &policy = *services_.policy;
    {
        std::lock_guard guard(policy.lock);
        policy.blockedWords.removeAll(word);
    }
    return savePolicyChecked();
}

QString RemoteHostsEditor::blockedWordsSummary() const
{
    const qint64 count = blockedWords().size();
    if (count == 0)
        return platform::localized(QStringLiteral("settings.remote.blocked.empty"));
    return platform::localizedFormat(QStringLiteral("settings.remote.blocked.summary"), count);
}

QString RemoteHostsEditor::hostAddressText(const QString &host, qint64 port)
{
    QHostAddress address;
    if (address.setAddress(host) && address.protocol() == QAbstractSocket::IPv6Protocol)
        return QLatin1Char('[') + host + QStringLiteral("]:") + QString::number(port);
    return host + QLatin1Char(':') + QString::number(port);
}

} // namespace vazu::settings::core
