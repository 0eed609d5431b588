#include "stores/PairedClientStore.h"

#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "platform/SecretServiceStore.h"
#include "stores/YamlCoder.h"
#include "stores/YamlRecordFields.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>

namespace vazu {

using platform::makeError;
using platform::Result;

namespace {

const QString &header()
{
    static const QString text = QStringLiteral("# Zendarlowe Paired Clients\n# 记录连接到当前主机的客户端\n");
    return text;
}

QString loadFailedPrefix()
{
    return QStringLiteral("⚠️ 加载 PairedClient 失败: ");
}

QString saveFailedPrefix()
{
    return QStringLiteral("⚠️ 保存 PairedClient 失败: ");
}

YamlStore::Options fileOptions(const QString &folder)
{
    YamlStore::Options options;
    options.fileName = QStringLiteral("paired_clients.yml");
    options.queueLabel = QStringLiteral("com.zendarlowe.pairedclients");
    options.header = header();
    options.loadFailedPrefix = loadFailedPrefix();
    options.saveFailedPrefix = saveFailedPrefix();
    options.folder = folder;
    return options;
}

// Error texts may quote a value of the document; a token hash must never
// reach the log that way.
QString withoutHashes(QString description)
{
    static const QRegularExpression hexRun(QStringLiteral("[0-9A-Fa-f]{16,}"));
    return description.replace(hexRun, QStringLiteral("<hidden>"));
}

void logLoadFailure(const QString &description)
{
    platform::log(loadFailedPrefix() + withoutHashes(description));
}

constexpr auto clientFields = yamlRecordFields<PairedClient>(u"clients", {{u"deviceName", &PairedClient::deviceName},
                                                                          {u"tokenHash", &PairedClient::tokenHash},
                                                                          {u"pairedAt", &PairedClient::pairedAt}});

Result<QList<PairedClient>> decodeClients(const YamlNode &root)
{
    QList<PairedClient> clients;
    auto read = clientFields.decodeList(root, [&](const YamlNode &item, PairedClient &&client) {
        // Written only for pinned clients; first-version readers skip it.
        const YamlNode *version = item.member(QStringLiteral("authVersion"));
        client.protectedSignIn = version && YamlCoder::parseInteger(version->text()) >= 2;
        clients.append(std::move(client));
    });
    if (!read)
        return read.error();
    return clients;
}

Result<QByteArray> encodeClients(const QList<PairedClient> &clients)
{
    return YamlCoder::encode(clientFields.encodeList(clients, [](const PairedClient &client, YamlNode &record) {
        if (client.protectedSignIn)
            record.insert(QStringLiteral("authVersion"), YamlNode::integer(2));
    }));
}

} // namespace

PairedClientStore &PairedClientStore::shared()
{
    static PairedClientStore store(platform::SecretServiceStore::instance());
    return store;
}

PairedClientStore::PairedClientStore(platform::SecretStore &secrets, const QString &folder, QString itemService)
    : secrets_(secrets), itemService_(std::move(itemService)),
      file_(fileOptions(folder), {decodeClients, encodeClients})
{
    load();
}

void PairedClientStore::upsertPairedClient(const PairedClient &client)
{
    bool replaced = false;
    for (PairedClient &stored : clients) {
        if (stored.deviceName == client.deviceName && stored.tokenHash == client.tokenHash) {
            stored = client;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        clients.append(client);
    save();
}

std::optional<PairedClient> PairedClientStore::pairedClientForTokenHash(const QString &tokenHash) const
{
    for (const PairedClient &client : clients) {
        if (client.tokenHash == tokenHash)
            return client;
    }
    return std::nullopt;
}

void PairedClientStore::save()
{
    if (writesRefused_) {
        platform::log(saveFailedPrefix()
                      + QStringLiteral("the stored list could not be read at start-up and is not overwritten."));
        return;
    }
    file_.saveTo([this] { return clients; }, [this](const QByteArray &document) { return storeDocument(document); });
}

Result<void> PairedClientStore::storeDocument(const QByteArray &document)
{
    auto written = secrets_.write(itemService(), itemAccount(), document);
    if (!written)
        return written;
    if (!legacyFilePending_)
        return {};
    // The older file goes only once the item is known to hold the list.
    auto back = secrets_.read(itemService(), itemAccount());
    if (!back)
        return back.error();
    if (!*back || **back != document)
        return makeError(QStringLiteral("the secret item did not read back what was written."));
    if (QFile::remove(fileURL()) || !QFile::exists(fileURL()))
        legacyFilePending_ = false;
    return {};
}

void PairedClientStore::load()
{
    auto item = secrets_.read(itemService(), itemAccount());
    if (!item) {
        logLoadFailure(item.error().description);
        writesRefused_ = true;
        return;
    }
    if (!*item) {
        loadLegacyFile();
        return;
    }
    auto decoded = file_.decode(**item);
    if (!decoded) {
        logLoadFailure(decoded.error().description);
        setAsideUnreadableItem(**item);
        return;
    }
    clients = *decoded;
}

void PairedClientStore::loadLegacyFile()
{
    if (!file_.file().fileExists())
        return;
    auto text = platform::readWholeFile(fileURL());
    if (!text) {
        logLoadFailure(text.error().description);
        return;
    }
    auto decoded = file_.decode(*text);
    if (!decoded) {
        // The file stays where it is: nothing writes to it.
        logLoadFailure(decoded.error().description);
        return;
    }
    clients = *decoded;

    // Moved at once, on this thread: the item is written, read back, and only
    // then is the file deleted. Should that fail, the file stays and the next
    // successful save finishes the move.
    legacyFilePending_ = true;
    auto document = file_.encode(clients);
    Result<void> stored = document ? storeDocument(header().toUtf8() + *document) : Result<void>(document.error());
    if (!stored)
        platform::log(saveFailedPrefix() + withoutHashes(stored.error().description));
}

void PairedClientStore::setAsideUnreadableItem(const QByteArray &data)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QString account = itemAccount() + QStringLiteral(".unreadable-") + stamp;
    auto kept = secrets_.write(itemService(), account, data);
    if (kept) {
        platform::log(
            QStringLiteral("⚠️ Unreadable paired clients item set aside: %1 → %2").arg(itemAccount(), account));
        return;
    }
    platform::log(QStringLiteral("⚠️ Unreadable paired clients item kept in place and not overwritten: %1")
                      .arg(withoutHashes(kept.error().description)));
    writesRefused_ = true;
}

} // namespace vazu
