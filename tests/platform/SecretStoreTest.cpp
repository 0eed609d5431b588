#include "platform/InMemorySecretStore.h"
#include "platform/SecretServiceStore.h"

#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>

using vazu::platform::InMemorySecretStore;
using vazu::platform::SecretServiceStore;
using vazu::platform::SecretStore;

namespace {

// Every real-keyring test process uses a service of its own: the keyring is
// shared by all the tests that run at the same time.
QString uniqueService()
{
    return QStringLiteral("com.zendarlowe.test.%1.%2")
        .arg(QCoreApplication::applicationPid())
        .arg(QRandomGenerator::global()->generate());
}

struct Backend {
    const char *name;
    std::function<SecretStore &()> store;
    bool needsKeyring;
};

void PrintTo(const Backend &backend, std::ostream *out)
{
    *out << backend.name;
}

class SecretStoreContract : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        if (GetParam().needsKeyring && !vazu::test::serviceAvailable("VAZU_TEST_KEYRING"))
            GTEST_SKIP() << "no Secret Service keyring for this run";
        store_ = &GetParam().store();
        service_ = uniqueService();
    }

    void TearDown() override
    {
        if (!store_)
            return;
        for (const QString &account : {QStringLiteral("host#1"), QStringLiteral("host:1"), QStringLiteral("bytes")}) {
            (void)store_->remove(service_, account); // clean-up: nothing to check
            (void)store_->remove(service_ + ".other", account);
        }
    }

    // The item's data, failing the test when the store itself failed.
    std::optional<QByteArray> readOk(const QString &service, const QString &account)
    {
        auto result = store_->read(service, account);
        EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().description.toStdString());
        return result.ok() ? *result : std::nullopt;
    }

    SecretStore *store_ = nullptr;
    QString service_;
};

TEST_P(SecretStoreContract, StoresReplacesAndDeletesOneItem)
{
    const QString account = QStringLiteral("host#1");
    EXPECT_EQ(readOk(service_, account), std::nullopt);

    ASSERT_TRUE(store_->write(service_, account, "first").ok());
    EXPECT_EQ(readOk(service_, account), QByteArray("first"));

    ASSERT_TRUE(store_->write(service_, account, "second").ok());
    EXPECT_EQ(readOk(service_, account), QByteArray("second"));

    ASSERT_TRUE(store_->remove(service_, account).ok());
    EXPECT_EQ(readOk(service_, account), std::nullopt);
    EXPECT_TRUE(store_->remove(service_, account).ok()) << "deleting a missing item is no error";
}

TEST_P(SecretStoreContract, ItemsAreNamedExactlyByServiceAndAccount)
{
    ASSERT_TRUE(store_->write(service_, QStringLiteral("host#1"), "hash").ok());
    EXPECT_EQ(readOk(service_, QStringLiteral("host:1")), std::nullopt);
    EXPECT_EQ(readOk(service_ + ".other", QStringLiteral("host#1")), std::nullopt);

    ASSERT_TRUE(store_->write(service_, QStringLiteral("host:1"), "colon").ok());
    EXPECT_EQ(readOk(service_, QStringLiteral("host#1")), QByteArray("hash"));
    ASSERT_TRUE(store_->remove(service_, QStringLiteral("host:1")).ok());
    EXPECT_EQ(readOk(service_, QStringLiteral("host#1")), QByteArray("hash"));
}

TEST_P(SecretStoreContract, KeepsArbitraryBytes)
{
    const QByteArray bytes("\xff\xfe\x00 text\n\xc3\x28", 10);
    ASSERT_TRUE(store_->write(service_, QStringLiteral("bytes"), bytes).ok());
    EXPECT_EQ(readOk(service_, QStringLiteral("bytes")), bytes);
}

InMemorySecretStore &memoryStore()
{
    static InMemorySecretStore store;
    return store;
}

INSTANTIATE_TEST_SUITE_P(Backends, SecretStoreContract,
                         ::testing::Values(Backend{"InMemory", memoryStore, false},
                                           Backend{"SecretService", SecretServiceStore::instance, true}),
                         [](const auto &c) { return std::string(c.param.name); });

// Without a Secret Service every operation fails; in particular a read is
// never taken for "no item". Runs in a fresh child process, because libsecret
// keeps its connection to the bus for the life of the process.
TEST(SecretServiceStore, FailsWithoutASecretService)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vazu-no-bus", 1);
            unsetenv("DISPLAY");
            SecretServiceStore &store = SecretServiceStore::instance();
            const QString service = QStringLiteral("com.zendarlowe.test.nobus");
            const bool readFailed = !store.read(service, QStringLiteral("a")).ok();
            const bool writeFailed = !store.write(service, QStringLiteral("a"), "x").ok();
            const bool removeFailed = !store.remove(service, QStringLiteral("a")).ok();
            std::_Exit(readFailed && writeFailed && removeFailed ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// True when libsecret is mapped into this process.
bool libsecretMapped()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("libsecret-1.so") != std::string::npos)
            return true;
    }
    return false;
}

// Read before any test runs: what linking the store brings in at start.
const bool libsecretMappedAtStart = libsecretMapped();

// The program starts without libsecret and its GIO and GObject: the store
// loads it on its first use.
TEST(SecretServiceStore, LoadsLibsecretOnFirstUseNotAtStart)
{
    EXPECT_FALSE(libsecretMappedAtStart);
    // Whether a keyring answers does not matter here.
    [[maybe_unused]] const auto removed =
        SecretServiceStore::instance().remove(QStringLiteral("com.zendarlowe.test.load"), QStringLiteral("a"));
    EXPECT_TRUE(libsecretMapped());
}

} // namespace
