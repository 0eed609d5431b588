#include "stores/RemoteHostStore.h"
#include "platform/AtomicFile.h"
#include "platform/InMemorySecretStore.h"
#include "stores/KeychainHelper.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using vazu::KeychainHelper;
using vazu::RemoteHost;
using vazu::RemoteHostStore;
using vazu::platform::InMemorySecretStore;

namespace {

std::string contents(const QString &path)
{
    auto read = vazu::platform::readWholeFile(path);
    return read ? read->toStdString() : std::string("<missing>");
}

void writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

class RemoteHostStoreTest : public ::testing::Test {
protected:
    QString hostsFile() const { return folder_.filePath(QStringLiteral("remote_hosts.yml")); }

    QTemporaryDir folder_;
    InMemorySecretStore secrets_;
    KeychainHelper keychain_{secrets_};
};

TEST_F(RemoteHostStoreTest, SavesTheFileLayoutAndLoadsItBack)
{
    const QList<RemoteHost> hosts = {
        {QStringLiteral("Studio"), QStringLiteral("192.168.1.20"), 52731},
        {QStringLiteral("yes"), QStringLiteral("8000"), 22},
        {QStringLiteral("工作室"), QStringLiteral("fe80::1"), -1},
    };
    {
        RemoteHostStore store(keychain_, folder_.path());
        EXPECT_TRUE(store.hosts.isEmpty());
        EXPECT_EQ(store.fileURL(), hostsFile());
        store.hosts = hosts;
        store.save();
        store.flush();
        EXPECT_EQ(contents(hostsFile()), contents(QStringLiteral(VAZU_TEST_DATA_DIR "/remote_hosts.yml")));
    }
    RemoteHostStore reloaded(keychain_, folder_.path());
    EXPECT_EQ(reloaded.hosts, hosts);
}

TEST_F(RemoteHostStoreTest, AnEmptyListIsWrittenAsAFlowSequence)
{
    RemoteHostStore store(keychain_, folder_.path());
    store.save();
    store.flush();
    EXPECT_EQ(contents(hostsFile()), "# Zendarlowe Remote Hosts\nhosts: []\n");
}

TEST_F(RemoteHostStoreTest, FindsAndReplacesTheFirstHostOfAnIdentifier)
{
    writeFile(hostsFile(), "hosts:\n"
                           "- {name: one, host: 192.168.1.20, port: 52731}\n"
                           "- {name: other, host: mac.local, port: 22}\n"
                           "- {name: two, host: 192.168.1.20, port: 52731}\n");
    RemoteHostStore store(keychain_, folder_.path());
    ASSERT_EQ(store.hosts.size(), 3);

    EXPECT_EQ(store.hostForID(QStringLiteral("192.168.1.20#52731"))->name, QStringLiteral("one"));
    EXPECT_EQ(store.hostForID(QStringLiteral("192.168.1.20:52731")), std::nullopt);
    EXPECT_EQ(store.hostForID(QStringLiteral("mac.local#022")), std::nullopt);

    store.upsertRemoteHost({QStringLiteral("renamed"), QStringLiteral("192.168.1.20"), 52731});
    store.upsertRemoteHost({QStringLiteral("new"), QStringLiteral("192.168.1.20"), 52732});
    const QList<RemoteHost> expected = {
        {QStringLiteral("renamed"), QStringLiteral("192.168.1.20"), 52731},
        {QStringLiteral("other"), QStringLiteral("mac.local"), 22},
        {QStringLiteral("two"), QStringLiteral("192.168.1.20"), 52731},
        {QStringLiteral("new"), QStringLiteral("192.168.1.20"), 52732},
    };
    EXPECT_EQ(store.hosts, expected);

    store.flush();
    RemoteHostStore reloaded(keychain_, folder_.path());
    EXPECT_EQ(reloaded.hosts, expected) << "upsert saves";
}

TEST_F(RemoteHostStoreTest, AnUnreadableFileEmptiesTheListMigratesNothingAndIsKept)
{
    struct Case {
        const char *name;
        QByteArray text;
        const char *logged;
    };
    const Case cases[] = {
        {"no port", "hosts:\n- name: a\n  host: h\n", "\"port\""},
        {"port not a number", "hosts:\n- name: a\n  host: h\n  port: abc\n", "\"port\""},
        {"no hosts key", "servers: []\n", "\"hosts\""},
        {"empty document", "", "empty"},
        {"not YAML", "hosts: [\n", "YAML"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("remote_hosts.yml"));
        writeFile(path, c.text);
        (void)keychain_.saveToken(QStringLiteral("t"), QStringLiteral("h:1"));

        testing::internal::CaptureStdout();
        RemoteHostStore store(keychain_, folder.path());
        const std::string log = testing::internal::GetCapturedStdout();

        EXPECT_TRUE(store.hosts.isEmpty());
        EXPECT_EQ(log.rfind("⚠️ 加载 RemoteHost 失败: ", 0), 0u) << log;
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_EQ(keychain_.readToken(QStringLiteral("h:1")), QStringLiteral("t")) << "no migration";

        store.upsertRemoteHost({QStringLiteral("n"), QStringLiteral("h"), 1});
        store.flush();
        const QStringList aside =
            QDir(folder.path()).entryList({QStringLiteral("remote_hosts.yml.unreadable-*")}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(contents(folder.filePath(aside.first())), c.text.toStdString());
    }
}

TEST_F(RemoteHostStoreTest, AMissingFileMigratesNothing)
{
    (void)keychain_.saveToken(QStringLiteral("t"), QStringLiteral("h:1"));
    testing::internal::CaptureStdout();
    RemoteHostStore store(keychain_, folder_.path());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(store.hosts.isEmpty());
    EXPECT_EQ(secrets_.itemCount(), 1);
    EXPECT_FALSE(QFile::exists(hostsFile())) << "nothing is written until a save";
}

// A Keychain that cannot answer or cannot store never loses the token under
// the older account.
TEST_F(RemoteHostStoreTest, AFailingKeychainLeavesTheOldTokenInPlace)
{
    writeFile(hostsFile(), "hosts:\n- name: a\n  host: h\n  port: 1\n");
    const QString oldAccount = QStringLiteral("h:1");
    const QString newAccount = QStringLiteral("h#1");

    struct Case {
        const char *name;
        void (*breakIt)(InMemorySecretStore &);
    };
    const Case cases[] = {
        {"reads fail", [](InMemorySecretStore &s) { s.failReads(QStringLiteral("locked")); }},
        {"writes fail", [](InMemorySecretStore &s) { s.failWrites(QStringLiteral("refused")); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        InMemorySecretStore secrets;
        KeychainHelper keychain(secrets);
        (void)keychain.saveToken(QStringLiteral("old"), oldAccount);
        c.breakIt(secrets);

        testing::internal::CaptureStdout();
        RemoteHostStore store(keychain, folder_.path());
        const std::string log = testing::internal::GetCapturedStdout();

        EXPECT_EQ(log.find("🔑"), std::string::npos) << log;
        EXPECT_EQ(secrets.item(keychain.service(), oldAccount), QByteArray("old"));
        EXPECT_EQ(secrets.item(keychain.service(), newAccount), std::nullopt);
        EXPECT_EQ(store.hosts.size(), 1);
    }
}

// A store that answers a write but keeps something else: the old item must
// stay, since the new one does not hold the token.
class ForgetfulSecretStore : public InMemorySecretStore {
public:
    vazu::platform::Result<void> write(const QString &service, const QString &account, const QByteArray &data) override
    {
        return InMemorySecretStore::write(service, account, account.contains(u'#') ? data + "-mangled" : data);
    }
};

TEST_F(RemoteHostStoreTest, TheOldTokenGoesOnlyWhenTheNewOneReadsBackEqual)
{
    writeFile(hostsFile(), "hosts:\n- name: a\n  host: h\n  port: 1\n");
    ForgetfulSecretStore secrets;
    KeychainHelper keychain(secrets);
    (void)keychain.saveToken(QStringLiteral("old"), QStringLiteral("h:1"));

    testing::internal::CaptureStdout();
    RemoteHostStore store(keychain, folder_.path());
    const std::string log = testing::internal::GetCapturedStdout();

    EXPECT_EQ(keychain.readToken(QStringLiteral("h:1")), QStringLiteral("old"));
    EXPECT_EQ(log, "⚠️ 迁移 Keychain token 失败: h:1 → h#1: the new item did not read back equal\n");
}

} // namespace
