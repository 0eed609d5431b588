#include "stores/RemoteHostStore.h"

#include "platform/Log.h"
#include "stores/YamlCoder.h"
#include "stores/YamlRecordFields.h"

namespace vazu {

using platform::Result;

namespace {

YamlStore::Options fileOptions(const QString &folder)
{
    YamlStore::Options options;
    options.fileName = QStringLiteral("remote_hosts.yml");
    options.queueLabel = QStringLiteral("com.zendarlowe.remotehosts");
    options.header = QStringLiteral("# Zendarlowe Remote Hosts\n");
    options.loadFailedPrefix = QStringLiteral("⚠️ 加载 RemoteHost 失败: ");
    options.saveFailedPrefix = QStringLiteral("⚠️ 保存 RemoteHost 失败: ");
    options.folder = folder;
    return options;
}

constexpr auto hostFields = yamlRecordFields<RemoteHost>(
    u"hosts", {{u"name", &RemoteHost::name}, {u"host", &RemoteHost::host}, {u"port", &RemoteHost::port}});

Result<QList<RemoteHost>> decodeHosts(const YamlNode &root)
{
    return hostFields.decodeList(root);
}

Result<QByteArray> encodeHosts(const QList<RemoteHost> &hosts)
{
    return YamlCoder::encode(hostFields.encodeList(hosts));
}

} // namespace

RemoteHostStore &RemoteHostStore::shared()
{
    static RemoteHostStore store(KeychainHelper::shared());
    return store;
}

RemoteHostStore::RemoteHostStore(KeychainHelper &keychain, const QString &folder)
    : keychain_(keychain), file_(fileOptions(folder), {decodeHosts, encodeHosts})
{
    if (file_.load(hosts) == YamlStore::LoadState::Loaded)
        migrateKeychainTokens();
}

std::optional<RemoteHost> RemoteHostStore::hostForID(const QString &id) const
{
    for (const RemoteHost &host : hosts) {
        if (host.id() == id)
            return host;
    }
    return std::nullopt;
}

void RemoteHostStore::upsertRemoteHost(const RemoteHost &host)
{
    const QString id = host.id();
    bool replaced = false;
    for (RemoteHost &saved : hosts) {
        if (saved.id() == id) {
            saved = host;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        hosts.append(host);
    save();
}

void RemoteHostStore::save()
{
    file_.save(hosts);
    emit changed();
}

void RemoteHostStore::migrateKeychainTokens()
{
    for (const RemoteHost &host : std::as_const(hosts)) {
        const QString oldAccount = host.host + QLatin1Char(':') + QString::number(host.port);
        const QString newAccount = host.id();
        auto token = keychain_.lookupToken(oldAccount);
        if (!token || !*token)
            continue; // no old item, or the Keychain cannot tell: leave both as they are
        auto saved = keychain_.saveToken(**token, newAccount);
        auto check = saved ? keychain_.lookupToken(newAccount) : Result<std::optional<QString>>(saved.error());
        if (!check || *check != *token) {
            const QString reason =
                check ? QStringLiteral("the new item did not read back equal") : check.error().description;
            platform::log(QStringLiteral("⚠️ 迁移 Keychain token 失败: ") + oldAccount + QStringLiteral(" → ")
                          + newAccount + QStringLiteral(": ") + reason);
            continue;
        }
        (void)keychain_.deleteToken(oldAccount); // the new item is in place already
        platform::log(QStringLiteral("🔑 迁移 Keychain token: ") + oldAccount + QStringLiteral(" → ") + newAccount);
    }
}

} // namespace vazu
