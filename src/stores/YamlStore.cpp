/*
 * Reads one YAML file through a caller's callback and writes it back from copies taken under a
 * lock, with encoding and disk writes left to a serial background queue. Loading runs on the
 * calling thread; when reading, decoding or applying fails, the file is renamed away, and if that
 * rename fails too, writesRefused_ blocks later saves. Live stores also sit in a shared registry,
 * so that flushAll can drain their queues together.
 */
#include "stores/YamlStore.h"

#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "platform/SupportFolder.h"
#include "stores/YamlCoder.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <set>

namespace vazu {

using platform::makeError;
using platform::Result;

namespace {

std::mutex &registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Holds plain pointers and owns no store; callers take registryMutex() first. Being a
// function-local static, it is built on first use, even by a store created during static
// initialisation.
std::set<YamlStore *> &registry()
{
    static std::set<YamlStore *> stores;
    return stores;
}

} // namespace

// options_ is declared before queue_, so the queue label is read from the member after the move
// has filled it.
YamlStore::YamlStore(Options options)
    : options_(std::move(options)), queue_(options_.queueLabel, platform::SerialQueue::Priority::background)
{
    if (options_.folder.isEmpty())
        options_.folder = platform::ensureSupportFolder();
    else
        platform::makePrivateFolder(options_.folder);
    path_ = options_.folder + u'/' + options_.fileName;
    // Runs before this store can queue a write, so no temporary file of its own is in use yet.
    platform::removeStaleTemporaryFiles(path_);
    std::lock_guard lock(registryMutex());
    registry().insert(this);
}

YamlStore::~YamlStore()
{
    {
        // Leaving the registry takes the lock that flushAll holds for its whole loop, so flushAll
        // cannot reach a store that is being destroyed. The lock is dropped before the flush, so
        // slow writes here do not hold up other stores.
        std::lock_guard lock(registryMutex());
        registry().erase(this);
    }
    queue_.flush();
}

QString YamlStore::siblingPath(const QString &name) const
{
    return options_.folder + u'/' + name;
}

bool YamlStore::fileExists() const
{
    return QFileInfo::exists(path_);
}

Result<void> YamlStore::decodeDocument(const QByteArray &text,
                                       const std::function<Result<void>(const YamlNode &)> &apply)
{
    auto root = YamlCoder::decode(text);
    if (!root)
        return root.error();
    return apply(*root);
}

Result<QString> YamlStore::setAside(const QString &path)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString target = path + QStringLiteral(".unreadable-") + stamp;
    // On POSIX, rename replaces an existing target silently. A second file set aside within the
    // same second therefore gets the suffix -2, the next one -3.
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = path + QStringLiteral(".unreadable-") + stamp + u'-' + QString::number(n);
    const QByteArray from = QFile::encodeName(path);
    const QByteArray to = QFile::encodeName(target);
    if (std::rename(from.constData(), to.constData()) != 0)
        return makeError(
            QStringLiteral("Could not move \"%1\" aside: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    return target;
}

YamlStore::LoadState YamlStore::load(const std::function<Result<void>(const YamlNode &)> &apply)
{
    if (!fileExists())
        return LoadState::Missing;
    auto text = platform::readWholeFile(path_);
    // A read error, a decoding error and a refusal by apply end in the same outcome and are
    // handled alike below.
    Result<void> outcome = text ? decodeDocument(*text, apply) : Result<void>(text.error());
    if (outcome)
        return LoadState::Loaded;
    platform::log(options_.loadFailedPrefix + outcome.error().description);
    auto moved = setAside(path_);
    // Guards writesRefused_, which saveTo() reads under the same mutex.
    std::lock_guard lock(saveMutex_);
    if (moved) {
        platform::log(QStringLiteral("⚠️ Unreadable file set aside: %1 → %2").arg(path_, *moved));
        writesRefused_ = false;
    } else {
        platform::log(QStringLiteral("⚠️ Unreadable file kept in place and not overwritten: %1")
                          .arg(moved.error().description));
        writesRefused_ = true;
    }
    return LoadState::Failed;
}

void YamlStore::save(const std::function<Encoder()> &snapshot)
{
    const QString path = path_;
    saveTo(snapshot, [path](const QByteArray &text) { return platform::writeFileAtomically(path, text); });
}

void YamlStore::saveTo(const std::function<Encoder()> &snapshot, Sink sink)
{
    // Held across both the snapshot and the queueing, so two threads cannot queue their writes in
    // the opposite order to their copies. The mutex is not recursive: snapshot must not save to
    // this same store.
    std::lock_guard lock(saveMutex_);
    Encoder encoder = snapshot();
    if (writesRefused_) {
        const QString line = options_.saveFailedPrefix
                             + QStringLiteral("an unreadable %1 is in the way and is kept.").arg(options_.fileName);
        queue_.async([line] { platform::log(line); });
        return;
    }
    // The job captures copies instead of this. An encoder error returns before the sink is called,
    // so nothing is written.
    queue_.async([encoder = std::move(encoder), sink = std::move(sink), header = options_.header,
                  prefix = options_.saveFailedPrefix] {
        auto text = encoder();
        if (!text) {
            platform::log(prefix + text.error().description);
            return;
        }
        QByteArray document = header.toUtf8();
        document.append(*text);
        auto written = sink(document);
        if (!written)
            platform::log(prefix + written.error().description);
    });
}

void YamlStore::removeOnceSaved(const QString &olderPath)
{
    // The serial queue runs this check after the writes queued before it.
    queue_.async([olderPath, path = path_] {
        if (QFileInfo::exists(path))
            QFile::remove(olderPath);
    });
}

void YamlStore::flush()
{
    queue_.flush();
}

void YamlStore::flushAll()
{
    std::lock_guard lock(registryMutex());
    for (YamlStore *store : registry())
        store->flush();
}

} // namespace vazu
