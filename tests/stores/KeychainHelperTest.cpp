/*
 * Checks how tokens are saved, read, replaced and deleted through KeychainHelper on top of a
 * secret store. The parameterised tests run the same steps against an in-memory store and, where
 * one is available, a Secret Service keyring, and they include the remote host store moving tokens
 * to new account names. The plain tests at the end use a private in-memory store each, because
 * they inspect raw items or make reads and writes fail on request.
 */
#include "stores/KeychainHelper.h"
#include "platform/InMemorySecretStore.h"
#include "platform/SecretServiceStore.h"
#include "stores/RemoteHostStore.h"

#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

using vazu::KeychainHelper;
using vazu::RemoteHost;
using vazu::RemoteHostStore;
using vazu::platform::InMemorySecretStore;
using vazu::platform::SecretServiceStore;
using vazu::platform::SecretStore;

namespace {

struct Backend {
    const char *name;
    // Holding a function instead of a reference delays access to the store until SetUp calls it,
    // which happens only after the keyring check.
    std::function<SecretStore &()> store;
    bool needsKeyring;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the struct.
void PrintTo(const Backend &backend, std::ostream *out)
{
    *out << backend.name;
}

InMemorySecretStore &memoryStore()
{
    // One instance lives as long as the process and is shared by the in-memory cases, so separate
    // service names and TearDown keep their items apart.
    static InMemorySecretStore store;
    return store;
}

// The same behaviour over the in-memory store and over a real keyring. Each
// process uses a service of its own, since every test that runs at the same
// time shares the keyring.
class KeychainHelperContract : public ::testing::TestWithParam<Backend> {
protected:
    // GTEST_SKIP returns from here at once, which leaves keychain_ empty. The random number in the
    // service name separates tests of one process, where the process id is the same.
    void SetUp() override
    {
        if (GetParam().needsKeyring && !vazu::test::serviceAvailable("VAZU_TEST_KEYRING"))
            GTEST_SKIP() << "no Secret Service keyring for this run";
        store_ = &GetParam().store();
        const QString service = QStringLiteral("com.zendarlowe.test.%1.%2")
                                    .arg(QCoreApplication::applicationPid())
                                    .arg(QRandomGenerator::global()->generate());
        keychain_.emplace(*store_, service);
    }

    void TearDown() override
    {
        // TearDown also runs after a skipped SetUp, when there is no helper to clean up with.
        if (!keychain_)
            return;
        // These are the accounts that the parameterised tests write. A test that uses another
        // account has to add it here, or its item stays behind in a real keyring.
        for (const char *account : {"192.168.1.20#52731", "192.168.1.20:52731", "mac.local#22", "mac.local:22"})
            (void)keychain_->deleteToken(QString::fromLatin1(account));
    }

    SecretStore *store_ = nullptr;
    // Optional because the service name is known only once SetUp runs.
    std::optional<KeychainHelper> keychain_;
};

TEST_P(KeychainHelperContract, SavesReadsReplacesAndDeletesTokens)
{
    KeychainHelper &keychain = *keychain_;
    const QString account = QStringLiteral("192.168.1.20#52731");
    EXPECT_EQ(keychain.readToken(account), std::nullopt);

    (void)keychain.saveToken(QStringLiteral("first-token"), account);
    EXPECT_EQ(keychain.readToken(account), QStringLiteral("first-token"));

    (void)keychain.saveToken(QStringLiteral("second-token"), account);
    EXPECT_EQ(keychain.readToken(account), QStringLiteral("second-token"));
    EXPECT_EQ(keychain.readToken(QStringLiteral("192.168.1.20:52731")), std::nullopt)
        << "accounts are compared exactly";

    (void)keychain.deleteToken(account);
    EXPECT_EQ(keychain.readToken(account), std::nullopt);
    EXPECT_TRUE(keychain.deleteToken(account).ok()) << "deleting a missing token is no error";
}

TEST_P(KeychainHelperContract, DataThatIsNotUtf8IsNoToken)
{
    const QString account = QStringLiteral("mac.local#22");
    // The bytes go straight into the store, since the helper itself takes text. 0xFF never occurs
    // in valid UTF-8, so decoding must fail.
    ASSERT_TRUE(store_->write(keychain_->service(), account, QByteArray("\xff\xfe\xc3\x28")).ok());
    EXPECT_EQ(keychain_->readToken(account), std::nullopt);
    auto lookup = keychain_->lookupToken(account);
    // Undecodable data is reported like a missing token: the lookup succeeds and holds no value.
    // An error is kept for a store that cannot be read.
    ASSERT_TRUE(lookup.ok());
    EXPECT_EQ(*lookup, std::nullopt);
}

// The start-up move of tokens from "host:port" to "host#port", through the
// remote host store, against this backend.
TEST_P(KeychainHelperContract, RemoteHostStoreMovesTokensToTheIdentifier)
{
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("remote_hosts.yml")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("hosts:\n- name: a\n  host: 192.168.1.20\n  port: 52731\n- name: b\n  host: mac.local\n  port: 22\n");
    file.close();
    // The first host has a token under both forms of its account and the second only under the
    // older form, so the move is tested with and without an existing target.
    KeychainHelper &keychain = *keychain_;
    (void)keychain.saveToken(QStringLiteral("old-a"), QStringLiteral("192.168.1.20:52731"));
    (void)keychain.saveToken(QStringLiteral("new-a"), QStringLiteral("192.168.1.20#52731"));
    (void)keychain.saveToken(QStringLiteral("old-b"), QStringLiteral("mac.local:22"));

    // The move happens while the store is being constructed, so the capture starts before that.
    testing::internal::CaptureStdout();
    {
        RemoteHostStore store(keychain, folder.path());
    }
    const std::string log = testing::internal::GetCapturedStdout();

    EXPECT_EQ(keychain.readToken(QStringLiteral("192.168.1.20#52731")), QStringLiteral("old-a"))
        << "the older form replaces the newer one";
    EXPECT_EQ(keychain.readToken(QStringLiteral("mac.local#22")), QStringLiteral("old-b"));
    EXPECT_EQ(keychain.readToken(QStringLiteral("192.168.1.20:52731")), std::nullopt);
    EXPECT_EQ(keychain.readToken(QStringLiteral("mac.local:22")), std::nullopt);
    // The lines follow the order of the hosts in the file.
    EXPECT_EQ(log, "🔑 迁移 Keychain token: 192.168.1.20:52731 → 192.168.1.20#52731\n"
                   "🔑 迁移 Keychain token: mac.local:22 → mac.local#22\n");

    testing::internal::CaptureStdout();
    {
        RemoteHostStore again(keychain, folder.path());
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "a second start has nothing to move";
    EXPECT_EQ(keychain.readToken(QStringLiteral("mac.local#22")), QStringLiteral("old-b"));
}

// The functions are passed without being called, so listing the tests does not touch a keyring.
// The names become part of the test names, for which GoogleTest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Backends, KeychainHelperContract,
                         ::testing::Values(Backend{"InMemory", memoryStore, false},
                                           Backend{"SecretService", SecretServiceStore::instance, true}),
                         [](const auto &c) { return std::string(c.param.name); });

TEST(KeychainHelper, UsesTheRemoteServiceAndTheAccountAsGiven)
{
    InMemorySecretStore secrets;
    KeychainHelper keychain(secrets);
    EXPECT_EQ(keychain.service(), QStringLiteral("com.zendarlowe.remote"));
    (void)keychain.saveToken(QStringLiteral("tøken"), QStringLiteral("192.168.1.20#52731"));
    // Reading the raw item shows that the token is stored as UTF-8, where ø takes the two bytes C3
    // B8.
    EXPECT_EQ(secrets.item(QStringLiteral("com.zendarlowe.remote"), QStringLiteral("192.168.1.20#52731")),
              QByteArray("t\xc3\xb8ken"));
    EXPECT_EQ(secrets.itemCount(), 1);
}

TEST(KeychainHelper, TellsAFailingKeyringFromAMissingToken)
{
    InMemorySecretStore secrets;
    KeychainHelper keychain(secrets);
    (void)keychain.saveToken(QStringLiteral("token"), QStringLiteral("h#1"));
    secrets.failReads(QStringLiteral("The keyring is locked"));

    // readToken returns no value for a failed read and for a missing token alike. A caller that
    // must tell them apart needs lookupToken, which passes the store's error on.
    EXPECT_EQ(keychain.readToken(QStringLiteral("h#1")), std::nullopt);
    auto lookup = keychain.lookupToken(QStringLiteral("h#1"));
    ASSERT_FALSE(lookup.ok());
    EXPECT_EQ(lookup.error().description, QStringLiteral("The keyring is locked"));

    // Reads work again from here, so the second lookup reaches the store and finds that the
    // account has no item.
    secrets.failReads({});
    auto missing = keychain.lookupToken(QStringLiteral("h#2"));
    ASSERT_TRUE(missing.ok());
    EXPECT_EQ(*missing, std::nullopt);
}

TEST(KeychainHelper, AFailedSaveKeepsTheOldToken)
{
    InMemorySecretStore secrets;
    KeychainHelper keychain(secrets);
    (void)keychain.saveToken(QStringLiteral("old"), QStringLiteral("h#1"));
    // A refused write must leave the earlier item alone, so saving may not delete the old token
    // before the new one is stored.
    secrets.failWrites(QStringLiteral("refused"));
    EXPECT_FALSE(keychain.saveToken(QStringLiteral("new"), QStringLiteral("h#1")).ok());
    EXPECT_EQ(keychain.readToken(QStringLiteral("h#1")), QStringLiteral("old"));
}

} // namespace
