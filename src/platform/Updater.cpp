/*
 * Fetches the update feed, compares its newest item with the running version and, if the user
 * wants it, downloads that item and checks its signature. One check runs at a time: checking_ is
 * set by startCheck() and cleared by finish(), and the steps between them fill result_. The feed
 * and the download use reply_ in turn, so it is cleared before the next step starts. A download
 * grows as a ".part" file and gets its final name only after the signature check on a pool thread.
 * finish() plans the next check and emits checkFinished().
 */
#include "platform/Updater.h"

#include "platform/UpdateSignature.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>

namespace vazu::platform {

namespace {

constexpr qint64 maxFeedBytes = 4 * 1024 * 1024;
// Without a length in the feed, a download may not grow beyond this.
constexpr qint64 maxDownloadBytes = qint64(2) * 1024 * 1024 * 1024;

bool isHttps(const QUrl &url)
{
    return url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
           && !url.host().isEmpty();
}

// A plain file name for the download, never a path.
QString downloadFileName(const AppcastItem &item)
{
    QString name = QFileInfo(item.enclosureUrl.path()).fileName();
    name.remove(u'/');
    // An address ending in a slash gives an empty name, and a leading dot would hide the file.
    // With display version 2.1, ".zip" becomes "Zendarlowe-Vazu-2.1.zip".
    if (name.isEmpty() || name.startsWith(u'.'))
        name = QStringLiteral("Zendarlowe-Vazu-") + item.displayVersion() + name;
    return name;
}

// `folder/name`, or `folder/base-N.ext` with the first N not taken.
QString freePath(const QString &folder, const QString &name)
{
    const QString first = folder + u'/' + name;
    if (!QFileInfo::exists(first))
        return first;
    // The number goes before the suffix, a two-part one such as ".tar.gz" too.
    qsizetype dot = name.lastIndexOf(u'.');
    const qsizetype tar = name.lastIndexOf(QLatin1String(".tar."), Qt::CaseInsensitive);
    // The two-part rule holds only when no further dot follows: "app-1.2.tar.gz" becomes
    // "app-1.2-1.tar.gz", while "app.tar.gz.sig" becomes "app.tar.gz-1.sig".
    if (tar > 0 && name.indexOf(u'.', tar + 5) < 0)
        dot = tar;
    // Without a suffix the number goes to the end: "setup" becomes "setup-1".
    if (dot <= 0)
        dot = name.size();
    const QString base = name.left(dot);
    const QString suffix = name.mid(dot);
    for (int n = 1;; ++n) {
        const QString candidate = QStringLiteral("%1/%2-%3%4").arg(folder, base).arg(n).arg(suffix);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

} // namespace

Updater::Updater(UserDefaults &defaults, Config config, QObject *parent)
    : QObject(parent), defaults_(defaults), config_(std::move(config)),
      network_(std::make_unique<QNetworkAccessManager>())
{
    scheduleTimer_ = new QTimer(this);
    scheduleTimer_->setSingleShot(true);
    connect(scheduleTimer_, &QTimer::timeout, this, &Updater::checkForUpdatesInBackground);
    feedTimer_ = new QTimer(this);
    feedTimer_->setSingleShot(true);
    connect(feedTimer_, &QTimer::timeout, this, [this] {
        if (reply_) {
            // The flag must be set before abort(), which emits finished() at once and so runs
            // onFeedFinished() inside this call.
            feedTimedOut_ = true;
            reply_->abort();
        }
    });
}

Updater::~Updater()
{
    if (reply_) {
        // Disconnected first, or abort() would run the finished handler on an object that is being
        // destroyed.
        reply_->disconnect(this);
        reply_->abort();
        delete reply_.data();
    }
    // What has arrived so far is unchecked, so it is not left behind. Once the signature check has
    // started, partFile_ is empty and the queued callback in onDownloadFinished() removes the file
    // instead.
    if (partFile_) {
        partFile_->close();
        partFile_->remove();
    }
}

void Updater::startUpdater()
{
    // Until this is set, scheduleNext() starts no timer; checks asked for by hand work without it.
    started_ = true;
    scheduleNext();
}

bool Updater::automaticallyChecksForUpdates() const
{
    return defaults_.boolValue(QString::fromLatin1(automaticChecksKey), true);
}

void Updater::setAutomaticallyChecksForUpdates(bool on)
{
    defaults_.setBool(QString::fromLatin1(automaticChecksKey), on);
    // Turning the setting off stops the timer, turning it on starts it. A check that is already
    // running goes on either way.
    scheduleNext();
}

bool Updater::automaticallyDownloadsUpdates() const
{
    return defaults_.boolValue(QString::fromLatin1(automaticDownloadsKey), false);
}

void Updater::setAutomaticallyDownloadsUpdates(bool on)
{
    defaults_.setBool(QString::fromLatin1(automaticDownloadsKey), on);
}

std::optional<QString> Updater::feedAddress() const
{
    const QString key = QString::fromLatin1(feedAddressKey);
    // Tells an address that was never stored from one stored as empty; startCheck() treats both as
    // not set.
    if (!defaults_.contains(key))
        return std::nullopt;
    return defaults_.stringValue(key);
}

void Updater::checkForUpdates()
{
    startCheck(true);
}

void Updater::checkForUpdatesInBackground()
{
    startCheck(false);
}

QNetworkReply *Updater::get(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // This limit starts anew whenever data moves, so a slow but steady transfer passes it. The
    // feed therefore has feedTimer_ as a limit on its total time, and a large download may take
    // longer.
    request.setTransferTimeout(config_.timeoutMs);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("Zendarlowe-Vazu/") + QString::fromUtf8(buildconfig::shortVersion));
    if (!config_.extraCaCertificates.isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        // Adds to the default certificates and does not replace them.
        ssl.addCaCertificates(config_.extraCaCertificates);
        request.setSslConfiguration(ssl);
    }
    return network_->get(request);
}

void Updater::startCheck(bool userInitiated)
{
    if (checking_) {
        // A second request joins the running check. The flag can only go from false to true, so a
        // click during a background check still gets its result reported as asked for by the user.
        result_.userInitiated = result_.userInitiated || userInitiated;
        return;
    }
    checking_ = true;
    feedTimedOut_ = false;
    result_ = UpdateCheckResult();
    result_.userInitiated = userInitiated;
    // Stored at the start, so a check that fails also counts and the next one waits for the full
    // interval.
    defaults_.setValue(QString::fromLatin1(lastCheckKey), QDateTime::currentMSecsSinceEpoch());
    scheduleTimer_->stop();

    const QString address = feedAddress().value_or(QString());
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (address.trimmed().isEmpty()) {
        result_.error = QStringLiteral("No update feed address is set");
    } else if (!isHttps(url)) {
        result_.error =
            QStringLiteral("Update checks use https only: the feed address \"%1\" was refused").arg(address);
    }
    if (!result_.error.isEmpty()) {
        // Reported from the event loop, as every other end of a check.
        QTimer::singleShot(0, this, &Updater::finish);
        return;
    }
    reply_ = get(url);
    connect(reply_, &QNetworkReply::readyRead, this, [this] {
        // Nothing is read before the end, so bytesAvailable() is the size of the feed so far. The
        // error is set before abort() because onFeedFinished() runs inside that call and keeps an
        // error it finds.
        if (reply_ && reply_->bytesAvailable() > maxFeedBytes) {
            result_.error = QStringLiteral("The update feed is larger than 4 MiB");
            reply_->abort();
        }
    });
    connect(reply_, &QNetworkReply::finished, this, &Updater::onFeedFinished);
    feedTimer_->start(config_.timeoutMs);
}

void Updater::onFeedFinished()
{
    feedTimer_->stop();
    QNetworkReply *reply = reply_.data();
    // Cleared here because startDownload() below puts its own reply in reply_. The old one is
    // deleted later, as its signal is still being delivered.
    reply_ = nullptr;
    if (!reply)
        return;
    reply->deleteLater();
    if (!result_.error.isEmpty()) {
        // Set while it ran (too large).
    } else if (feedTimedOut_ || reply->error() == QNetworkReply::OperationCanceledError) {
        // A transfer timeout also arrives as a cancelled operation, hence the shared message.
        result_.error = QStringLiteral("The update feed did not answer within %1 s").arg(config_.timeoutMs / 1000.0);
    } else if (reply->error() != QNetworkReply::NoError) {
        result_.error = QStringLiteral("Could not fetch the update feed: ") + reply->errorString();
    } else if (!isHttps(reply->url())) {
        result_.error =
            QStringLiteral("Update checks use https only: the feed moved to \"%1\"").arg(reply->url().toString());
    } else {
        const Result<QList<AppcastItem>> items = parseAppcast(reply->readAll());
        if (!items) {
            result_.error = items.error().description;
        } else if (items->isEmpty() || compareVersions(newestItem(*items).version, config_.currentVersion) <= 0) {
            result_.outcome = UpdateCheckResult::Outcome::upToDate;
        } else {
            result_.outcome = UpdateCheckResult::Outcome::updateAvailable;
            result_.item = newestItem(*items);
            if (automaticallyDownloadsUpdates()) {
                startDownload();
                // The check is still running; the download's own end calls finish().
                return;
            }
        }
    }
    finish();
}

// The outcome stays updateAvailable, so listeners still learn of the new version along with the
// reason why it was not saved.
void Updater::refuseDownload(const QString &why)
{
    result_.download = UpdateCheckResult::Download::refused;
    result_.downloadError = why;
    finish();
}

void Updater::startDownload()
{
    const AppcastItem &item = result_.item;
    // Whatever can be refused without the network is refused here, before any byte is fetched.
    if (!isHttps(item.enclosureUrl))
        return refuseDownload(
            QStringLiteral("The update's download address is not https: \"%1\"").arg(item.enclosureUrl.toString()));
    if (config_.publicKey.trimmed().isEmpty())
        return refuseDownload(
            QStringLiteral("This build has no public key to check update signatures with, so nothing was downloaded"));
    if (item.edSignature.trimmed().isEmpty())
        return refuseDownload(QStringLiteral("The update has no signature, so nothing was downloaded"));

    const QString folder = config_.downloadFolder.isEmpty()
                               ? QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)
                               : config_.downloadFolder;
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return refuseDownload(QStringLiteral("Could not create the download folder \"%1\"").arg(folder));
    // The suffix marks the file as unchecked. A leftover of the same name is overwritten.
    partFile_ = std::make_unique<QFile>(folder + u'/' + downloadFileName(item) + QStringLiteral(".part"));
    if (!partFile_->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        const QString why =
            QStringLiteral("Could not write \"%1\": %2").arg(partFile_->fileName(), partFile_->errorString());
        partFile_.reset();
        return refuseDownload(why);
    }
    downloadError_.clear();
    reply_ = get(item.enclosureUrl);
    connect(reply_, &QNetworkReply::readyRead, this, &Updater::onDownloadData);
    connect(reply_, &QNetworkReply::finished, this, &Updater::onDownloadFinished);
}

void Updater::onDownloadData()
{
    if (!reply_ || !partFile_ || !downloadError_.isEmpty())
        return;
    const QByteArray chunk = reply_->readAll();
    const qint64 limit = result_.item.enclosureLength >= 0 ? result_.item.enclosureLength : maxDownloadBytes;
    // Tested before writing, so the file does not pass the limit. With a stated length of 1000 and
    // 900 bytes on disk, a chunk of 150 makes 1050 and ends the download.
    if (partFile_->size() + chunk.size() > limit) {
        downloadError_ = QStringLiteral("The download is larger than its feed says");
        // abort() runs onDownloadFinished() before it returns, which releases partFile_ and may
        // end the whole check. Do not touch the download's state after it.
        reply_->abort();
        return;
    }
    if (partFile_->write(chunk) != chunk.size()) {
        downloadError_ =
            QStringLiteral("Could not write \"%1\": %2").arg(partFile_->fileName(), partFile_->errorString());
        reply_->abort();
    }
}

void Updater::onDownloadFinished()
{
    QNetworkReply *reply = reply_.data();
    reply_ = nullptr;
    if (!reply || !partFile_)
        return;
    reply->deleteLater();
    if (downloadError_.isEmpty() && reply->error() == QNetworkReply::NoError) {
        // onDownloadData() reads through reply_, so it is put back for this one call.
        reply_ = reply; // the rest of the body
        onDownloadData();
        reply_ = nullptr;
    }
    const QString partPath = partFile_->fileName();
    partFile_->close();
    if (downloadError_.isEmpty()) {
        if (reply->error() != QNetworkReply::NoError)
            downloadError_ = QStringLiteral("The download failed: ") + reply->errorString();
        else if (!isHttps(reply->url()))
            downloadError_ = QStringLiteral("The download moved away from https");
        else if (result_.item.enclosureLength >= 0 && partFile_->size() != result_.item.enclosureLength)
            downloadError_ = QStringLiteral("The download is %1 bytes, its feed says %2")
                                 .arg(partFile_->size())
                                 .arg(result_.item.enclosureLength);
    }
    partFile_.reset();
    if (!downloadError_.isEmpty()) {
        onVerified(partPath, downloadError_);
        return;
    }
    // The file is read and checked away from the GUI thread.
    QPointer<Updater> self(this);
    const QByteArray key = config_.publicKey;
    const QByteArray signature = result_.item.edSignature;
    QThreadPool::globalInstance()->start([self, partPath, key, signature] {
        QString error;
        QFile file(partPath);
        if (!file.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("Could not read \"%1\": %2").arg(partPath, file.errorString());
        } else {
            const Result<void> verified = verifyUpdateSignature(key, file.readAll(), signature);
            if (!verified)
                error = verified.error().description;
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, partPath, error] {
                if (self)
                    self->onVerified(partPath, error);
                else
                    QFile::remove(partPath);
            },
            Qt::QueuedConnection);
    });
}

void Updater::onVerified(const QString &partPath, const QString &error)
{
    if (!error.isEmpty()) {
        QFile::remove(partPath);
        return refuseDownload(error + QStringLiteral("; the file was deleted"));
    }
    QString finalName = QFileInfo(partPath).fileName();
    // Takes off the five characters of ".part": "app.zip.part" becomes "app.zip", and freePath()
    // turns that into "app-1.zip" if the name is taken.
    finalName.chop(int(qstrlen(".part")));
    const QString target = freePath(QFileInfo(partPath).path(), finalName);
    if (!QFile::rename(partPath, target)) {
        QFile::remove(partPath);
        return refuseDownload(
            QStringLiteral("Could not move the download to \"%1\"; the file was deleted").arg(target));
    }
    result_.download = UpdateCheckResult::Download::saved;
    result_.downloadPath = target;
    finish();
}

void Updater::finish()
{
    // Cleared before scheduleNext(), which does nothing during a check. The result is copied
    // because a slot may start a new check, and that resets result_.
    checking_ = false;
    const UpdateCheckResult result = result_;
    scheduleNext();
    emit checkFinished(result);
}

void Updater::scheduleNext()
{
    if (!started_ || !automaticallyChecksForUpdates()) {
        scheduleTimer_->stop();
        return;
    }
    if (checking_)
        return; // the end of the check schedules the next one
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QVariant stored = defaults_.value(QString::fromLatin1(lastCheckKey));
    bool ok = false;
    const qint64 last = stored.toLongLong(&ok);
    // A missing or unreadable time, or one in the future after the clock was set back, makes the
    // check due now.
    const qint64 due = ok && last <= now ? last + config_.checkIntervalMs : now;
    // With an interval of 24 hours and a last check 20 hours ago, the timer gets 4 hours. After 30
    // hours the difference is negative, so firstCheckDelayMs applies.
    const qint64 delay =
        std::max<qint64>(config_.firstCheckDelayMs, std::min<qint64>(due - now, config_.checkIntervalMs));
    scheduleTimer_->start(int(delay));
}

} // namespace vazu::platform
