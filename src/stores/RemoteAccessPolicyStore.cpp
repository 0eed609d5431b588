#include "stores/RemoteAccessPolicyStore.h"

#include "platform/AtomicFile.h"
#include "platform/Localization.h"
#include "stores/YamlCoder.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QThread>

namespace vazu {

using platform::Result;

namespace {

YamlStore::Options fileOptions(const QString &folder)
{
    YamlStore::Options options;
    options.fileName = QStringLiteral("remote_access.yml");
    options.queueLabel = QStringLiteral("com.zendarlowe.remoteaccesspolicy");
    options.header = QStringLiteral("# Zendarlowe remote access policy\n"
                                    "#\n"
                                    "# allowedCapabilities: 允许远程使用的功能。\n"
                                    "# blockedWords: 远程命令中命中任一关键词即拒绝执行。\n"
                                    "# 修改后立即生效。\n");
    options.loadFailedPrefix = QStringLiteral("⚠️ 加载远程访问策略失败: ");
    options.saveFailedPrefix = QStringLiteral("⚠️ 保存远程访问策略失败: ");
    options.folder = folder;
    return options;
}

bool isSeparator(QChar c)
{
    switch (c.unicode()) {
    case u' ':
    case u'\t':
    case u'\n':
    case u'\r':
    case u';':
    case u'|':
    case u'&':
    case u'(':
    case u')':
    case u'{':
    case u'}':
    case u'`':
    case u'$':
        return true;
    default:
        return false;
    }
}

// The last non-empty piece between "/"; a token of slashes only is its own.
QString lastComponent(const QString &token)
{
    const QStringList pieces = token.split(u'/', Qt::SkipEmptyParts);
    return pieces.isEmpty() ? token : pieces.last();
}

YamlNode stringList(const QStringList &texts)
{
    YamlNode list = YamlNode::sequence();
    for (const QString &text : texts)
        list.append(YamlNode::string(text));
    return list;
}

using Policy = RemoteAccessPolicyStore::Policy;

Result<Policy> decodePolicy(const YamlNode &root)
{
    auto capabilityNames = YamlCoder::requireStringList(root, QStringLiteral("allowedCapabilities"), {});
    if (!capabilityNames)
        return capabilityNames.error();
    auto words = YamlCoder::requireStringList(root, QStringLiteral("blockedWords"), {});
    if (!words)
        return words.error();
    Policy policy;
    for (const QString &name : std::as_const(*capabilityNames)) {
        if (auto capability = remoteCapabilityFromRawValue(name))
            policy.allowedCapabilities.insert(*capability);
    }
    policy.blockedWords = *words;
    return policy;
}

// The allowed capabilities in declaration order, then the words.
Result<QByteArray> encodePolicy(const Policy &policy)
{
    QStringList capabilities;
    for (RemoteCapability capability : allRemoteCapabilities()) {
        if (policy.allowedCapabilities.count(capability) > 0)
            capabilities.append(rawValue(capability));
    }
    YamlNode root = YamlNode::mapping();
    root.insert(QStringLiteral("allowedCapabilities"), stringList(capabilities));
    root.insert(QStringLiteral("blockedWords"), stringList(policy.blockedWords));
    return YamlCoder::encode(root);
}

} // namespace

RemoteAccessPolicyStore &RemoteAccessPolicyStore::shared()
{
    static RemoteAccessPolicyStore store;
    return store;
}

// The watcher lives on the GUI thread and outlives nothing: the store
// detaches at its end, and a change seen later reaches no store.
struct RemoteAccessPolicyStore::Watch {
    std::mutex lock; // guards store; held while a reload runs
    RemoteAccessPolicyStore *store = nullptr;
    QPointer<QFileSystemWatcher> watcher;
};

RemoteAccessPolicyStore::RemoteAccessPolicyStore(const QString &folder)
    : file_(fileOptions(folder), {decodePolicy, encodePolicy})
{
    file_.load([this](Policy &&policy) {
        {
            std::lock_guard guard(diskLock_);
            onDisk_ = policy;
        }
        std::lock_guard guard(lock);
        allowedCapabilities = std::move(policy.allowedCapabilities);
        blockedWords = std::move(policy.blockedWords);
    });
    watchFile();
}

RemoteAccessPolicyStore::~RemoteAccessPolicyStore()
{
    if (!watch_) {
        file_.flush();
        return;
    }
    QPointer<QFileSystemWatcher> watcher;
    {
        std::lock_guard guard(watch_->lock);
        watch_->store = nullptr;
        watcher = watch_->watcher;
    }
    if (watcher && watcher->thread() == QThread::currentThread())
        delete watcher.data();
    else if (watcher)
        QMetaObject::invokeMethod(watcher.data(), &QObject::deleteLater, Qt::QueuedConnection);
    // The queued jobs touch this store's fields: done before they go.
    file_.flush();
}

// A reload on the store's queue, behind its queued writes.
void RemoteAccessPolicyStore::queueReload(const std::weak_ptr<Watch> &weak)
{
    auto watch = weak.lock();
    if (!watch)
        return;
    std::lock_guard guard(watch->lock);
    if (!watch->store)
        return;
    watch->store->file_.file().queue().async([weak] {
        auto target = weak.lock();
        if (!target)
            return;
        std::lock_guard held(target->lock);
        if (target->store)
            target->store->reloadFromDisk();
    });
}

void RemoteAccessPolicyStore::watchFile()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    watch_ = std::make_shared<Watch>();
    watch_->store = this;
    std::weak_ptr<Watch> weak = watch_;
    const QString path = file_.fileURL();
    const QString folder = QFileInfo(path).absolutePath();
    auto create = [weak, path, folder, app] {
        auto watch = weak.lock();
        if (!watch)
            return;
        auto *watcher = new QFileSystemWatcher(app);
        // The folder sees a write that renames a new file over the old one;
        // the file (watched again after each such rename) one in place.
        watcher->addPath(folder);
        if (QFileInfo::exists(path))
            watcher->addPath(path);
        auto changed = [weak, watcher, path] {
            if (QFileInfo::exists(path) && !watcher->files().contains(path))
                watcher->addPath(path);
            queueReload(weak);
        };
        QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, watcher, changed);
        QObject::connect(watcher, &QFileSystemWatcher::fileChanged, watcher, changed);
        std::lock_guard guard(watch->lock);
        if (!watch->store)
            return delete watcher;
        watch->watcher = watcher;
    };
    if (app->thread() == QThread::currentThread())
        create();
    else
        QMetaObject::invokeMethod(app, create, Qt::QueuedConnection);
}

void RemoteAccessPolicyStore::reloadFromDisk()
{
    // A write of this store's own is queued: the file will hold it.
    if (pendingSaves_.load() > 0)
        return;
    Policy policy;
    if (QFileInfo::exists(file_.fileURL())) {
        auto text = platform::readWholeFile(file_.fileURL());
        if (!text)
            return;
        auto decoded = file_.decode(*text);
        if (!decoded)
            return; // half written, or broken: the policy stays until it decodes
        policy = std::move(decoded).value();
    }
    {
        std::lock_guard guard(diskLock_);
        if (policy == onDisk_)
            return; // this store's own write, or no change
    }
    // The fields are written on the GUI thread only, where the settings
    // pane reads them without the lock.
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || !watch_ || app->thread() == QThread::currentThread())
        return install(std::move(policy));
    std::weak_ptr<Watch> weak = watch_;
    QMetaObject::invokeMethod(
        app,
        [weak, policy = std::move(policy)]() mutable {
            auto watch = weak.lock();
            if (!watch)
                return;
            std::lock_guard guard(watch->lock);
            if (watch->store)
                watch->store->install(std::move(policy));
        },
        Qt::QueuedConnection);
}

void RemoteAccessPolicyStore::install(Policy policy)
{
    // A change made here since is being written: it wins.
    if (pendingSaves_.load() > 0)
        return;
    {
        std::lock_guard guard(diskLock_);
        onDisk_ = policy;
    }
    std::lock_guard guard(lock);
    allowedCapabilities = std::move(policy.allowedCapabilities);
    blockedWords = std::move(policy.blockedWords);
}

std::optional<QString> RemoteAccessPolicyStore::checkRemoteCommand(const QString &command, RemoteCapability capability)
{
    bool allowed = false;
    {
        std::lock_guard guard(lock);
        allowed = allowedCapabilities.count(capability) > 0;
    }
    if (!allowed)
        return platform::localized(QStringLiteral("error.remote.capability.denied"));
    if (auto word = findBlockedWord(command))
        return platform::localizedFormat(QStringLiteral("error.remote.blocked.word"), *word);
    return std::nullopt;
}

std::optional<QString> RemoteAccessPolicyStore::findBlockedWord(const QString &command)
{
    QStringList words;
    {
        std::lock_guard guard(lock);
        words = blockedWords;
    }
    if (words.isEmpty())
        return std::nullopt;

    QStringList tokens = tokenizeCommand(command);
    QStringList lastComponents;
    for (QString &token : tokens) {
        token = token.toLower();
        lastComponents.append(lastComponent(token));
    }
    for (const QString &word : std::as_const(words)) {
        if (word.isEmpty())
            continue;
        const QString lowered = word.toLower();
        if (tokens.contains(lowered) || lastComponents.contains(lowered))
            return word;
    }
    return std::nullopt;
}

QStringList RemoteAccessPolicyStore::tokenizeCommand(const QString &command)
{
    QStringList words;
    QString current;
    bool inSingle = false;
    bool inDouble = false;
    bool escaping = false;
    for (const QChar c : command) {
        if (escaping) {
            current.append(c);
            escaping = false;
        } else if (c == u'\\' && !inSingle) {
            escaping = true;
        } else if (c == u'\'' && !inDouble) {
            inSingle = !inSingle;
        } else if (c == u'"' && !inSingle) {
            inDouble = !inDouble;
        } else if (isSeparator(c) && !inSingle && !inDouble) {
            if (!current.isEmpty()) {
                words.append(current);
                current.clear();
            }
        } else {
            current.append(c);
        }
    }
    if (!current.isEmpty())
        words.append(current);
    return words;
}

void RemoteAccessPolicyStore::addBlockedWord(const QString &word)
{
    const QString trimmed = word.trimmed();
    if (trimmed.isEmpty())
        return;
    {
        std::lock_guard guard(lock);
        if (!blockedWords.contains(trimmed))
            blockedWords.append(trimmed);
    }
    savePolicy();
}

void RemoteAccessPolicyStore::savePolicy()
{
    ++pendingSaves_;
    file_.save([this] {
        Policy policy;
        {
            std::lock_guard guard(lock);
            policy = Policy{allowedCapabilities, blockedWords};
        }
        std::lock_guard guard(diskLock_);
        onDisk_ = policy;
        return policy;
    });
    file_.file().queue().async([this] { --pendingSaves_; });
}

} // namespace vazu
