/*
 * Runs the updater against a local https server with signed downloads and made-up feeds. The
 * fixture starts the server, lets the updater trust its certificate, and keeps settings and
 * downloads in temporary folders. A typical test fills the server's routes, stores a feed address
 * in the defaults, starts a check and reads the result that checkFinished carries. The server's
 * request and connection counters show what was fetched, or that nothing was. Server and updater
 * share the test's event loop, so waiting on a signal spy is what moves both along.
 */
#include "LocalHttpsServer.h"

#include "platform/UpdateSignature.h"
#include "platform/Updater.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <openssl/evp.h>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

using namespace vazu::platform;
using vazu::test::LocalHttpsServer;
using Outcome = UpdateCheckResult::Outcome;
using Download = UpdateCheckResult::Download;

namespace {

// A throwaway Ed25519 key pair, as the release process would hold.
class SigningKey {
public:
    // The object owns the key and frees it in its destructor, so it is used in place and not
    // copied.
    SigningKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {}
    ~SigningKey() { EVP_PKEY_free(key_); }

    QByteArray publicKeyBase64() const
    {
        // A raw Ed25519 public key is exactly 32 bytes, which becomes 44 characters of base64.
        unsigned char raw[32];
        size_t length = sizeof raw;
        EVP_PKEY_get_raw_public_key(key_, raw, &length);
        return QByteArray(reinterpret_cast<const char *>(raw), qsizetype(length)).toBase64();
    }

    QByteArray sign(const QByteArray &data) const
    {
        EVP_MD_CTX *context = EVP_MD_CTX_new();
        // An Ed25519 signature is 64 bytes; length tells the call how much room there is and comes
        // back as the size written.
        unsigned char signature[64];
        size_t length = sizeof signature;
        // No digest is named because Ed25519 does its own hashing. For the same reason the data
        // goes through the one-shot call below, as this key type has no update and final steps.
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_);
        EVP_DigestSign(context, signature, &length, reinterpret_cast<const unsigned char *>(data.constData()),
                       size_t(data.size()));
        EVP_MD_CTX_free(context);
        return QByteArray(reinterpret_cast<const char *>(signature), qsizetype(length)).toBase64();
    }

private:
    EVP_PKEY *key_;
};

// Builds a feed whose enclosure can be left incomplete on purpose: a negative length or an empty
// signature omits that attribute, and an empty address omits the whole element, so the item
// announces a version with nothing to download.
QByteArray feedWith(const QByteArray &version, const QString &enclosureUrl = {}, qint64 length = -1,
                    const QByteArray &signature = {})
{
    QByteArray enclosure;
    if (!enclosureUrl.isEmpty()) {
        enclosure = "<enclosure url=\"" + enclosureUrl.toUtf8() + "\"";
        if (length >= 0)
            enclosure += " length=\"" + QByteArray::number(length) + "\"";
        if (!signature.isEmpty())
            enclosure += " u:edSignature=\"" + signature + "\"";
        enclosure += "/>";
    }
    // An old item stands before the one under test, so a reader that simply took the first item
    // would see 0.0.5 and never offer an update.
    return "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:u=\"https://example.invalid/appcast\"><channel>"
           "<item><title>Old</title><u:version>0.0.5</u:version></item>"
           "<item><title>Vazu "
           + version + "</title><u:version>" + version + "</u:version><u:shortVersionString>" + version
           + "</u:shortVersionString><u:releaseNotesLink>https://example.invalid/notes</u:releaseNotesLink>" + enclosure
           + "</item></channel></rss>";
}

class UpdaterTest : public ::testing::Test {
protected:
    // The server has to be up before config() is called, since the certificate is made in start().
    void SetUp() override { ASSERT_TRUE(server_.start()) << server_.error.toStdString(); }

    Updater::Config config() const
    {
        Updater::Config config;
        config.currentVersion = "1.5.0";
        config.publicKey = key_.publicKeyBase64();
        // Short enough to keep the unanswered feed from slowing the tests; the expected message
        // "did not answer within 2 s" depends on this number.
        config.timeoutMs = 2000;
        config.downloadFolder = downloads_.path();
        // The self-signed certificate is in no system store, so the updater would otherwise reject
        // every connection to the test server.
        config.extraCaCertificates = {server_.certificate()};
        return config;
    }

    // Runs one check by hand and returns its result, or a default one if no signal came. The
    // address is stored in the defaults, where it stays for later checks of the same test.
    UpdateCheckResult check(Updater &updater, const QString &feedAddress)
    {
        defaults_.setString(Updater::feedAddressKey, feedAddress);
        // The spy is connected before the check starts, so even a check that fails at once is
        // caught.
        QSignalSpy finished(&updater, &Updater::checkFinished);
        updater.checkForUpdates();
        // The wait is far longer than the updater's own 2 s limit, so a silent server ends in a
        // reported failure and not in a missing signal.
        EXPECT_TRUE(finished.wait(15000));
        // The expectation above does not stop the function, and first() on an empty list is not
        // allowed.
        if (finished.isEmpty())
            return {};
        return finished.first().first().value<UpdateCheckResult>();
    }

    QStringList downloadedFiles() const { return QDir(downloads_.path()).entryList(QDir::Files); }

    QTemporaryDir settingsDir_;
    // Built from settingsDir_, so it has to be declared after it: members are initialised in the
    // order of declaration.
    UserDefaults defaults_{settingsDir_.filePath("Vazu.conf")};
    QTemporaryDir downloads_;
    LocalHttpsServer server_;
    SigningKey key_;
};

} // namespace

TEST_F(UpdaterTest, OffersOnlyAVersionNewerThanTheRunningOne)
{
    // Parts compare as numbers: 1.10.0 is newer than 1.5.0 because 10 is more than 5, although it
    // would sort first as text. A missing part counts as zero, so 1.5 equals 1.5.0 and is not
    // offered.
    const struct {
        QByteArray feedVersion;
        Outcome expected;
    } cases[] = {
        {"1.10.0", Outcome::updateAvailable}, {"1.5.1", Outcome::updateAvailable}, {"1.5", Outcome::upToDate},
        {"1.5.0", Outcome::upToDate},         {"1.4.9", Outcome::upToDate},
    };
    Updater updater(defaults_, config());
    for (const auto &c : cases) {
        // Only the body is given; the response keeps its defaults of status 200 and no hanging.
        server_.routes["/appcast.xml"] = {feedWith(c.feedVersion)};
        const UpdateCheckResult result = check(updater, server_.url("/appcast.xml"));
        EXPECT_EQ(result.outcome, c.expected) << c.feedVersion.toStdString() << ": " << result.error.toStdString();
        EXPECT_TRUE(result.userInitiated);
        if (c.expected == Outcome::updateAvailable) {
            EXPECT_EQ(result.item.version, c.feedVersion);
            EXPECT_EQ(result.item.releaseNotesLink, QUrl("https://example.invalid/notes"));
        }
        // An offer alone downloads nothing: the feed has no enclosure here and automatic downloads
        // were not switched on.
        EXPECT_EQ(result.download, Download::none);
    }
}

TEST_F(UpdaterTest, FailuresSayWhatWentWrong)
{
    server_.routes["/broken.xml"] = {"<rss><channel><item><title>cut off"};
    server_.routes["/missing.xml"] = {"gone", 404};
    // The third value marks the route as hanging, so the request is received and counted but gets
    // no answer.
    server_.routes["/slow.xml"] = {{}, 200, true};
    // Each row pairs an address with words its error must contain. The plain http row uses the
    // port of the running server, so a fetch that should not happen would reach something that
    // counts it. An address of blanks is treated like an empty one.
    const struct {
        QString address;
        const char *says;
    } cases[] = {
        {server_.url("/broken.xml"), "not well-formed"},
        {server_.url("/missing.xml"), "Could not fetch the update feed"},
        {server_.url("/slow.xml"), "did not answer within 2 s"},
        {"http://127.0.0.1:" + QString::number(server_.serverPort()) + "/appcast.xml", "https only"},
        {"ftp://example.invalid/appcast.xml", "https only"},
        {"file:///etc/passwd", "https only"},
        {"  ", "No update feed address"},
        {"", "No update feed address"},
    };
    Updater updater(defaults_, config());
    for (const auto &c : cases) {
        // The counter grows over the whole test, so each row compares it with its own starting
        // value.
        const int connectionsBefore = server_.connections;
        const UpdateCheckResult result = check(updater, c.address);
        EXPECT_EQ(result.outcome, Outcome::failed) << c.address.toStdString();
        EXPECT_TRUE(result.error.contains(c.says)) << c.address.toStdString() << ": " << result.error.toStdString();
        if (QString(c.says) == "https only") {
            EXPECT_EQ(server_.connections, connectionsBefore) << "refused addresses are never fetched";
            // The refused address is repeated in the message, so the user can see which setting to
            // correct.
            EXPECT_TRUE(result.error.contains(c.address)) << result.error.toStdString();
        }
    }
}

TEST_F(UpdaterTest, KeepsADownloadOnlyWhenItsSignatureVerifies)
{
    // 18 characters repeated 1000 times give 18000 bytes, well past the 10 that one row's feed
    // claims.
    const QByteArray file = QByteArray("an update archive ").repeated(1000);
    const QByteArray goodSignature = key_.sign(file);
    // Well formed and made with the right key, but over other data, so only real verification can
    // turn it down.
    const QByteArray otherSignature = key_.sign("something else");
    server_.routes["/Vazu-2.0.tar.gz"] = {file};
    const QString download = server_.url("/Vazu-2.0.tar.gz");
    // Every row but the first two breaks one thing and expects the message for it. The two false
    // lengths fail differently: 18001 is one byte more than arrives, while 10 is exceeded by the
    // data, and each has its own wording. A missing length is accepted when the signature
    // verifies.
    const struct {
        const char *name;
        QByteArray signature;
        qint64 length;
        QByteArray publicKey; // empty: the test key
        QString enclosure;
        bool kept;
        const char *says;
    } cases[] = {
        {"good signature", goodSignature, file.size(), {}, download, true, ""},
        {"good signature, no length", goodSignature, -1, {}, download, true, ""},
        {"signature of other data", otherSignature, file.size(), {}, download, false, "does not match its signature"},
        {"no signature", {}, file.size(), {}, download, false, "no signature"},
        {"garbled signature", "not base64!", file.size(), {}, download, false, "not a base64 Ed25519 signature"},
        {"wrong length", goodSignature, file.size() + 1, {}, download, false, "its feed says"},
        {"longer than the feed says", goodSignature, 10, {}, download, false, "larger than its feed says"},
        {"build without a key", goodSignature, file.size(), " ", download, false, "no public key"},
        {"someone else's key", goodSignature, file.size(), SigningKey().publicKeyBase64(), download, false,
         "does not match"},
        {"plain http download", goodSignature, file.size(), {}, "http://127.0.0.1/Vazu-2.0.tar.gz", false, "not https"},
    };
    for (const auto &c : cases) {
        Updater::Config settings = config();
        // The single space in one row gets past this test and is trimmed to nothing, which is how
        // the table asks for a build without a key.
        if (!c.publicKey.isEmpty())
            settings.publicKey = c.publicKey.trimmed();
        Updater updater(defaults_, settings);
        // Automatic downloads are off by default, and without them the check would stop at the
        // offer.
        updater.setAutomaticallyDownloadsUpdates(true);
        server_.routes["/appcast.xml"] = {feedWith("2.0", c.enclosure, c.length, c.signature)};
        const UpdateCheckResult result = check(updater, server_.url("/appcast.xml"));
        // A refused download does not turn the check into a failure: the outcome speaks of the
        // version and the download field of the file.
        ASSERT_EQ(result.outcome, Outcome::updateAvailable) << c.name << ": " << result.error.toStdString();
        if (c.kept) {
            EXPECT_EQ(result.download, Download::saved) << c.name << ": " << result.downloadError.toStdString();
            // The saved name is the last part of the enclosure's address.
            EXPECT_EQ(result.downloadPath, downloads_.filePath("Vazu-2.0.tar.gz")) << c.name;
            QFile saved(result.downloadPath);
            ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << c.name;
            EXPECT_EQ(saved.readAll(), file) << c.name;
            // No one may have the execute bit, so the saved archive cannot be started directly.
            EXPECT_FALSE(saved.permissions() & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther)) << c.name;
            // Clears the way for the next good row, which would otherwise find its name taken and
            // save under a numbered one.
            QFile::remove(result.downloadPath);
        } else {
            EXPECT_EQ(result.download, Download::refused) << c.name;
            EXPECT_TRUE(result.downloadError.contains(c.says)) << c.name << ": " << result.downloadError.toStdString();
        }
        // Holds for both branches: a refused download leaves no partial file, and a kept one
        // leaves nothing beside the file just removed.
        EXPECT_EQ(downloadedFiles(), QStringList()) << c.name;
    }
}

TEST_F(UpdaterTest, ADownloadNeverReplacesAFileOfTheUser)
{
    const QByteArray file = "the new version";
    server_.routes["/Vazu-2.0.tar.gz"] = {file};
    // Length and signature are both right, so the name already in use is the only obstacle.
    server_.routes["/appcast.xml"] = {feedWith("2.0", server_.url("/Vazu-2.0.tar.gz"), file.size(), key_.sign(file))};
    {
        // The inner block closes the file, so its content is on disk before the updater looks at
        // the folder.
        QFile mine(downloads_.filePath("Vazu-2.0.tar.gz"));
        ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
        mine.write("mine");
    }
    Updater updater(defaults_, config());
    updater.setAutomaticallyDownloadsUpdates(true);
    const UpdateCheckResult result = check(updater, server_.url("/appcast.xml"));
    ASSERT_EQ(result.download, Download::saved) << result.downloadError.toStdString();
    // The number goes before the whole ".tar.gz" ending, giving Vazu-2.0-1.tar.gz and leaving the
    // double extension intact.
    EXPECT_EQ(result.downloadPath, downloads_.filePath("Vazu-2.0-1.tar.gz"));
    QFile mine(downloads_.filePath("Vazu-2.0.tar.gz"));
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
    EXPECT_EQ(mine.readAll(), "mine");
}

TEST_F(UpdaterTest, ChecksOnItsOwnOnlyWhileAutomaticChecksAreOn)
{
    // Older than the running 1.5.0, so each automatic check ends as up to date with nothing to
    // fetch afterwards.
    server_.routes["/appcast.xml"] = {feedWith("1.0")};
    defaults_.setString(Updater::feedAddressKey, server_.url("/appcast.xml"));
    Updater::Config settings = config();
    // Real delays would outlast any test; these put the first check 50 ms after the start and the
    // following ones 200 ms apart.
    settings.firstCheckDelayMs = 50;
    settings.checkIntervalMs = 200;

    Updater off(defaults_, settings);
    off.setAutomaticallyChecksForUpdates(false);
    off.startUpdater();
    QSignalSpy offChecks(&off, &Updater::checkFinished);
    // 700 ms would have room for the first check and several intervals, so silence means that none
    // was scheduled.
    EXPECT_FALSE(offChecks.wait(700));
    // The missing signal alone could hide a request still in progress; the server's count rules
    // that out.
    EXPECT_EQ(server_.requests.value("/appcast.xml"), 0);

    Updater on(defaults_, settings);
    on.setAutomaticallyChecksForUpdates(true);
    EXPECT_TRUE(on.automaticallyChecksForUpdates());
    on.startUpdater();
    // Connecting after startUpdater() is early enough, because the first check is due only after
    // its delay and the event loop has not run yet.
    QSignalSpy onChecks(&on, &Updater::checkFinished);
    ASSERT_TRUE(onChecks.wait(5000));
    const auto result = onChecks.first().first().value<UpdateCheckResult>();
    // Checks started by the timer are marked apart from those made through checkForUpdates(),
    // which the other tests see as user initiated.
    EXPECT_FALSE(result.userInitiated);
    EXPECT_EQ(result.outcome, Outcome::upToDate);
    // The next one comes an interval later.
    ASSERT_TRUE(onChecks.wait(5000));
    on.setAutomaticallyChecksForUpdates(false);
    // Taken just after a check has finished and with the next one not yet due, so any later
    // increase means that switching off did not stop the timer.
    const int asked = server_.requests.value("/appcast.xml");
    EXPECT_FALSE(onChecks.wait(700));
    EXPECT_EQ(server_.requests.value("/appcast.xml"), asked);
}

TEST(UpdaterOptionsTest, DefaultToCheckingButNotDownloading)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("Vazu.conf"));
    // No configuration is passed and the settings file is new, so the options read below are the
    // built-in defaults.
    Updater updater(defaults);
    EXPECT_TRUE(updater.automaticallyChecksForUpdates());
    EXPECT_FALSE(updater.automaticallyDownloadsUpdates());
    EXPECT_EQ(updater.feedAddress(), std::nullopt);
    // An address never set and one set to an empty string stay distinct: the first reads as no
    // value, the second as an empty one.
    defaults.setString(Updater::feedAddressKey, "");
    EXPECT_EQ(updater.feedAddress(), std::optional<QString>(""));
}
