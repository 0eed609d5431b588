#pragma once

// Updater: the program's software-update checks. It reads an RSS update feed
// (Appcast.h) from the address stored under `feedAddressKey`, compares the
// newest version there with the running one and reports what it found. It
// never runs or installs anything.
//
//     Updater updater(UserDefaults::standard());
//     QObject::connect(&updater, &Updater::checkFinished, ui, &Ui::showResult);
//     updater.startUpdater();            // the daily checks, while they are on
//     updater.checkForUpdates();         // a check the user asked for
//
// Rules:
// - Only https: a feed address or a download of any other scheme is refused
//   with a message that says so, and redirects never lead away from https.
// - A check is asynchronous on the thread that owns the updater (the GUI
//   thread): nothing blocks it. The feed must arrive within `timeoutMs`
//   (30 s) and be at most 4 MiB.
// - With "automatically download" on, an update's enclosure is downloaded
//   into the download folder, first under a ".part" name; it is kept, under
//   a name not taken yet, only when its length is the one the feed gives and
//   its Ed25519 signature verifies against the build's public key. Otherwise
//   the file is deleted and the result says why. Nothing is downloaded when
//   the build has no key or the item no signature. A download may stall for
//   at most `timeoutMs`.
// - Scheduled checks run while "automatically check" is on: the first one
//   `firstCheckDelayMs` after start when the last check is a day old (or
//   there was none), then once a day. The time of the last check is stored.
// - One check at a time: asking again while one runs joins it (a user's ask
//   makes it a user-initiated check).
//
// The two options and the last check time live in the user defaults under
// the keys below (the updater's own, outside the "vazu." settings).

#include "platform/Appcast.h"
#include "platform/BuildConfig.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>

#include <memory>
#include <optional>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace vazu::platform {

class UserDefaults;

struct UpdateCheckResult {
    enum class Outcome { updateAvailable, upToDate, failed };
    enum class Download { none, saved, refused };

    bool userInitiated = false;
    Outcome outcome = Outcome::failed;
    AppcastItem item; // updateAvailable: the newest item
    QString error;    // failed: why
    Download download = Download::none;
    QString downloadPath;  // saved: where the file is
    QString downloadError; // refused: why nothing was kept
};

struct UpdaterConfig {
    QString currentVersion = QString::fromUtf8(buildconfig::buildVersion);
    QByteArray publicKey = QByteArray(buildconfig::updatePublicKey); // base64
    int timeoutMs = 30'000;
    int checkIntervalMs = 24 * 60 * 60 * 1000;
    int firstCheckDelayMs = 60'000;
    QString downloadFolder;                     // empty: the user's download folder
    QList<QSslCertificate> extraCaCertificates; // trusted besides the system's
};

class Updater : public QObject {
    Q_OBJECT
public:
    static constexpr const char *feedAddressKey = "updater.feedURL";
    static constexpr const char *automaticChecksKey = "updater.automaticallyChecks";
    static constexpr const char *automaticDownloadsKey = "updater.automaticallyDownloads";
    static constexpr const char *lastCheckKey = "updater.lastCheckTime";

    using Config = UpdaterConfig;

    explicit Updater(UserDefaults &defaults, Config config = Config(), QObject *parent = nullptr);
    ~Updater() override;

    // Starts the scheduled checks (when they are on).
    void startUpdater();

    bool automaticallyChecksForUpdates() const; // default on
    void setAutomaticallyChecksForUpdates(bool on);
    bool automaticallyDownloadsUpdates() const; // default off
    void setAutomaticallyDownloadsUpdates(bool on);

    // What the feed key holds; nothing when it holds nothing.
    std::optional<QString> feedAddress() const;

    void checkForUpdates();
    void checkForUpdatesInBackground();
    bool isChecking() const { return checking_; }

signals:
    // Once per check, at its end (with the download's outcome, if any).
    void checkFinished(const vazu::platform::UpdateCheckResult &result);

private:
    void startCheck(bool userInitiated);
    void onFeedFinished();
    void startDownload();
    void onDownloadData();
    void onDownloadFinished();
    void onVerified(const QString &partPath, const QString &error);
    void refuseDownload(const QString &why);
    void finish();
    void scheduleNext();
    QNetworkReply *get(const QUrl &url);

    UserDefaults &defaults_;
    Config config_;
    std::unique_ptr<QNetworkAccessManager> network_;
    QTimer *scheduleTimer_ = nullptr;
    QTimer *feedTimer_ = nullptr;
    bool started_ = false;
    bool checking_ = false;
    bool feedTimedOut_ = false;
    UpdateCheckResult result_;
    QPointer<QNetworkReply> reply_;
    std::unique_ptr<QFile> partFile_;
    QString downloadError_;
};

} // namespace vazu::platform

Q_DECLARE_METATYPE(vazu::platform::UpdateCheckResult)
