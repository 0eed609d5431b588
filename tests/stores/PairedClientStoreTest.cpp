/*
 * Checks that the list of paired clients lives in a secret item, and that an older plain file
 * moves into that item. Stores load while they are constructed and save through a queue, so tests
 * call flush before they look at a later save or start a second store on the same secrets. Much of
 * the code covers failures: an unreadable keyring, an undecodable document and a refused write
 * must not cost the stored list. The last group repeats the move against an in-memory store and,
 * where available, a real keyring.
 */
#include "stores/PairedClientStore.h"
#include "platform/AtomicFile.h"
#include "platform/InMemorySecretStore.h"
#include "platform/SecretServiceStore.h"

#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

using vazu::PairedClient;
using vazu::PairedClientStore;
using vazu::platform::InMemorySecretStore;
using vazu::platform::SecretServiceStore;
using vazu::platform::SecretStore;

namespace {

// Longer than the eight characters that a client's id takes from the hash, while phoneHash is
// shorter and appears there whole.
const QString laptopHash = QStringLiteral("5e884898da28047151d0e56f8dc6292773603d0d6aabbdd62a11ef721d1542d8");
const QString phoneHash = QStringLiteral("1234");

// ISODateWithMs reads times with and without a fraction, and the closing Z makes the result UTC.
QDateTime utc(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
}

// Must stay equal to the content of the paired_clients.yml fixture, since tests compare the two in
// both directions. The second client adds a name outside ASCII and a time without a fraction.
QList<PairedClient> twoClients()
{
    return {
        {QStringLiteral("Laptop"), laptopHash, utc("2026-12-26T10:31:05.250Z")},
        {QStringLiteral("李的 phone"), phoneHash, utc("2026-01-02T03:04:05Z")},
    };
}

std::string fixture(const char *name)
{
    auto read = vazu::platform::readWholeFile(QStringLiteral(VAZU_TEST_DATA_DIR "/") + QLatin1String(name));
    // An unreadable fixture yields a marker text, so a comparison with it fails and shows the
    // cause.
    return read ? read->toStdString() : std::string("<missing fixture>");
}

// The ASSERT leaves only this helper, so the calling test carries on after a failure. The QFile
// destructor closes the file, which puts the content in place before the caller constructs a
// store.
void writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

class PairedClientStoreTest : public ::testing::Test {
protected:
    // Looks at the stored item directly, without a PairedClientStore in between. The marker text
    // tells a missing item from an empty one.
    std::string item() const
    {
        auto data = secrets_.item(PairedClientStore::defaultItemService(), PairedClientStore::itemAccount());
        return data ? data->toStdString() : std::string("<no item>");
    }
    // The store looks for the older file under this name in the folder it is given.
    QString legacyFile() const { return folder_.filePath(QStringLiteral("paired_clients.yml")); }

    QTemporaryDir folder_;
    // Outlives the stores built in a test, so constructing another store on it acts as a restart
    // of the program.
    InMemorySecretStore secrets_;
};

TEST_F(PairedClientStoreTest, KeepsTheDocumentInTheSecretItemOnly)
{
    {
        PairedClientStore store(secrets_, folder_.path());
        EXPECT_TRUE(store.clients.isEmpty());
        store.clients = twoClients();
        store.save();
        store.flush();
    }
    EXPECT_EQ(item(), fixture("paired_clients.yml"));
    // Hidden files are listed too, so a leftover dot file would also fail the check.
    EXPECT_EQ(QDir(folder_.path()).entryList(QDir::Files | QDir::Hidden), QStringList()) << "no plain file";

    PairedClientStore reloaded(secrets_, folder_.path());
    EXPECT_EQ(reloaded.clients, twoClients());
}

TEST_F(PairedClientStoreTest, IdentifiesUpsertsAndLooksUpClients)
{
    // The id joins the name and the first eight characters of the hash with an underscore. A
    // shorter hash is used whole, as in the next line.
    EXPECT_EQ(twoClients()[0].id(), QStringLiteral("Laptop_5e884898"));
    EXPECT_EQ(twoClients()[1].id(), QStringLiteral("李的 phone_1234"));

    PairedClientStore store(secrets_, folder_.path());
    store.clients = twoClients();
    // Differs from the stored laptop only in its time, so the upsert has to replace that entry.
    // The client after it has the same name but another hash and has to be added.
    const PairedClient again{QStringLiteral("Laptop"), laptopHash, utc("2026-12-27T00:00:00Z")};
    const PairedClient newToken{QStringLiteral("Laptop"), phoneHash + "ff", utc("2026-12-27T00:00:00Z")};
    store.upsertPairedClient(again);
    store.upsertPairedClient(newToken);
    ASSERT_EQ(store.clients.size(), 3);
    EXPECT_EQ(store.clients[0], again) << "same name and hash: replaced in place";
    EXPECT_EQ(store.clients[2], newToken) << "another hash: a further client";

    // Appended directly to get two clients with one hash, which the upserts above would not give
    // for this test. The lookup must then return the earlier one.
    store.clients.append({QStringLiteral("Second"), laptopHash, utc("2026-12-28T00:00:00Z")});
    EXPECT_EQ(store.pairedClientForTokenHash(laptopHash), again) << "the first of two with one hash";
    // The hash is compared exactly, so neither another letter case nor the eight characters used
    // in the id will match.
    EXPECT_EQ(store.pairedClientForTokenHash(laptopHash.toUpper()), std::nullopt);
    EXPECT_EQ(store.pairedClientForTokenHash(laptopHash.left(8)), std::nullopt);

    store.flush();
    PairedClientStore reloaded(secrets_, folder_.path());
    // The list in memory has four clients by now, but the direct append made no save. The three
    // found here come from the last upsert.
    EXPECT_EQ(reloaded.clients.size(), 3) << "upsert saves";
}

TEST_F(PairedClientStoreTest, AClientPinnedToTheProtectedSignInKeepsItsMark)
{
    QList<PairedClient> clients = twoClients();
    // The pinned client is the last in the list, and the position check below relies on that: it
    // compares the mark with the last pairedAt in the document.
    clients[1].protectedSignIn = true;
    {
        PairedClientStore store(secrets_, folder_.path());
        store.clients = clients;
        store.save();
        store.flush();
    }
    // Written after the three keys first-version readers know, for the
    // pinned client only.
    const QString written = QString::fromStdString(item());
    EXPECT_EQ(written.count(QStringLiteral("authVersion")), 1);
    EXPECT_GT(written.indexOf(QStringLiteral("authVersion: 2")), written.lastIndexOf(QStringLiteral("pairedAt")));
    PairedClientStore reloaded(secrets_, folder_.path());
    EXPECT_EQ(reloaded.clients, clients);
}

// A keyring that cannot be read must not be taken for an empty list: nothing
// is saved over it, and the older file is not touched.
TEST_F(PairedClientStoreTest, ALockedKeyringIsNeverOverwritten)
{
    const QByteArray stored = QByteArray::fromStdString(fixture("paired_clients.yml"));
    (void)secrets_.write(PairedClientStore::defaultItemService(), PairedClientStore::itemAccount(), stored);
    writeFile(legacyFile(), stored);
    // Reads start to fail only after the item is in place and before the store is constructed, so
    // the failure hits the load at start-up.
    secrets_.failReads(QStringLiteral("The keyring is locked"));

    testing::internal::CaptureStdout();
    PairedClientStore store(secrets_, folder_.path());
    store.upsertPairedClient({QStringLiteral("New"), QStringLiteral("ab"), utc("2026-12-27T00:00:00Z")});
    store.flush();
    const std::string log = testing::internal::GetCapturedStdout();

    // The new client is still usable in memory, although saving it is refused.
    EXPECT_EQ(store.clients.size(), 1);
    // The item can be inspected here because item() does not go through the read that was made to
    // fail.
    EXPECT_EQ(item(), stored.toStdString());
    EXPECT_TRUE(QFile::exists(legacyFile()));
    EXPECT_EQ(log, "⚠️ 加载 PairedClient 失败: The keyring is locked\n"
                   "⚠️ 保存 PairedClient 失败: the stored list could not be read at start-up and is not "
                   "overwritten.\n");
}

// A stored document that does not decode is kept in a second item before
// anything saves over it; the hashes it quotes stay out of the log.
TEST_F(PairedClientStoreTest, AnUndecodableItemIsSetAsideAndItsHashesAreNotLogged)
{
    // A hash stands where a date belongs, so decoding fails on a value that must not be printed.
    // An error message that quoted the bad value would put the hash into the log.
    const QByteArray broken = "clients:\n- deviceName: Laptop\n  tokenHash: " + laptopHash.toLatin1()
                              + "\n  pairedAt: " + laptopHash.toLatin1() + "\n";
    (void)secrets_.write(PairedClientStore::defaultItemService(), PairedClientStore::itemAccount(), broken);

    testing::internal::CaptureStdout();
    PairedClientStore store(secrets_, folder_.path());
    EXPECT_TRUE(store.clients.isEmpty());
    // Unlike after a failed read, this save goes ahead, because the broken document has been kept
    // in an item of its own.
    store.upsertPairedClient(twoClients()[1]);
    store.flush();
    const std::string log = testing::internal::GetCapturedStdout();

    EXPECT_EQ(log.rfind("⚠️ 加载 PairedClient 失败: ", 0), 0u) << log;
    EXPECT_NE(log.find("pairedAt"), std::string::npos) << log;
    EXPECT_EQ(log.find(laptopHash.toStdString()), std::string::npos) << log;
    // The first 16 characters are searched for as well, so a shortened quotation of the hash is
    // caught too.
    EXPECT_EQ(log.find(laptopHash.left(16).toStdString()), std::string::npos) << log;

    // One item holds the broken document and the other the new list, which the next store must
    // load.
    ASSERT_EQ(secrets_.itemCount(), 2);
    PairedClientStore reloaded(secrets_, folder_.path());
    EXPECT_EQ(reloaded.clients, QList<PairedClient>{twoClients()[1]});
}

TEST_F(PairedClientStoreTest, ADocumentMissingAKeyLoadsAsEmpty)
{
    (void)secrets_.write(PairedClientStore::defaultItemService(), PairedClientStore::itemAccount(),
                         "clients:\n- deviceName: a\n  tokenHash: b\n");
    testing::internal::CaptureStdout();
    PairedClientStore store(secrets_, folder_.path());
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(store.clients.isEmpty());
    EXPECT_EQ(log.rfind("⚠️ 加载 PairedClient 失败: ", 0), 0u) << log;
    // The message has to name the missing key, so that the cause can be found from the log.
    EXPECT_NE(log.find("\"pairedAt\""), std::string::npos) << log;
}

TEST_F(PairedClientStoreTest, AFailedMoveKeepsTheOlderFileUntilASaveSucceeds)
{
    writeFile(legacyFile(), QByteArray::fromStdString(fixture("paired_clients.yml")));
    secrets_.failWrites(QStringLiteral("refused"));

    testing::internal::CaptureStdout();
    PairedClientStore store(secrets_, folder_.path());
    // No flush is needed before this, so the attempt to move the file has finished, message
    // included, when the constructor returns.
    const std::string log = testing::internal::GetCapturedStdout();
    // The clients from the older file are in use although the move failed. The file has to stay,
    // being the only stored copy at this point.
    EXPECT_EQ(store.clients, twoClients());
    EXPECT_TRUE(QFile::exists(legacyFile()));
    EXPECT_EQ(log, "⚠️ 保存 PairedClient 失败: refused\n");

    secrets_.failWrites({});
    // An ordinary save completes the move: once the item is written, the older file is removed.
    store.save();
    store.flush();
    EXPECT_EQ(item(), fixture("paired_clients.yml"));
    EXPECT_FALSE(QFile::exists(legacyFile()));
}

TEST_F(PairedClientStoreTest, AnUndecodableOlderFileStaysWhereItIs)
{
    // The bracket is never closed, so this is not valid YAML.
    writeFile(legacyFile(), "clients: [\n");
    testing::internal::CaptureStdout();
    PairedClientStore store(secrets_, folder_.path());
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(store.clients.isEmpty());
    EXPECT_EQ(log.rfind("⚠️ 加载 PairedClient 失败: ", 0), 0u) << log;
    EXPECT_TRUE(QFile::exists(legacyFile()));
    // Nothing may be written to the item after the failed load, since an empty list there would
    // stand in for clients that are still in the file.
    EXPECT_EQ(secrets_.itemCount(), 0);
}

// The older plain file moves into the secret item once, against the
// in-memory store and against a real keyring.
struct Backend {
    const char *name;
    // Called in SetUp only after the keyring check, so a skipped run does not reach for the
    // keyring.
    std::function<SecretStore &()> store;
    bool needsKeyring;
};

void PrintTo(const Backend &backend, std::ostream *out)
{
    *out << backend.name;
}

InMemorySecretStore &memoryStore()
{
    // Shared by the in-memory cases of the whole process, which is why each test picks its own
    // service and removes its item.
    static InMemorySecretStore store;
    return store;
}

class PairedClientMove : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        // A skip returns before store_ is set, and TearDown, which runs regardless, uses the null
        // pointer to see that there is nothing to remove.
        if (GetParam().needsKeyring && !vazu::test::serviceAvailable("VAZU_TEST_KEYRING"))
            GTEST_SKIP() << "no Secret Service keyring for this run";
        store_ = &GetParam().store();
        service_ = QStringLiteral("com.zendarlowe.test.%1.%2")
                       .arg(QCoreApplication::applicationPid())
                       .arg(QRandomGenerator::global()->generate());
    }
    void TearDown() override
    {
        if (store_)
            (void)store_->remove(service_, PairedClientStore::itemAccount());
    }

    SecretStore *store_ = nullptr;
    QString service_;
};

TEST_P(PairedClientMove, MovesTheOlderFileIntoTheItemOnce)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("paired_clients.yml"));
    writeFile(file, QByteArray::fromStdString(fixture("paired_clients.yml")));

    testing::internal::CaptureStdout();
    {
        // The third argument replaces the default item service, which keeps a test run away from a
        // user's own list in a real keyring.
        PairedClientStore store(*store_, folder.path(), service_);
        EXPECT_EQ(store.clients, twoClients());
        EXPECT_EQ(store.fileURL(), file);
    }
    // A successful move prints nothing.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(QFile::exists(file));
    auto item = store_->read(service_, PairedClientStore::itemAccount());
    // Two separate questions are asked of the result: ok tells whether the store answered, and
    // has_value whether there is an item.
    ASSERT_TRUE(item.ok());
    ASSERT_TRUE(item->has_value());
    EXPECT_EQ((*item)->toStdString(), fixture("paired_clients.yml"));

    // The file is gone by now, so these clients can come only from the secret item.
    PairedClientStore again(*store_, folder.path(), service_);
    EXPECT_EQ(again.clients, twoClients());

    // Later saves go to the item from the store's own queue.
    const PairedClient third{QStringLiteral("Tablet"), QStringLiteral("abcd"), utc("2026-12-27T08:00:00.5Z")};
    again.upsertPairedClient(third);
    // The save is queued, so the next store could load the old list if it were constructed before
    // the queue has run.
    again.flush();
    PairedClientStore thirdStart(*store_, folder.path(), service_);
    EXPECT_EQ(thirdStart.clients, twoClients() << third);
    EXPECT_FALSE(QFile::exists(file));
}

INSTANTIATE_TEST_SUITE_P(Backends, PairedClientMove,
                         ::testing::Values(Backend{"InMemory", memoryStore, false},
                                           Backend{"SecretService", SecretServiceStore::instance, true}),
                         [](const auto &c) { return std::string(c.param.name); });

} // namespace
