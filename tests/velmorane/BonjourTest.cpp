#include "NetTestSupport.h"

#include "support/TestEnvironment.h"
#include "velmorane/BonjourAdvertiser.h"
#include "velmorane/BonjourBrowser.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <gtest/gtest.h>

using namespace velmorane;
using namespace velmorane::test;

namespace {

Result<BonjourBrowser::Resolved> resolveSync(const BonjourEndpoint &endpoint, double timeout)
{
    auto promise = std::make_shared<std::promise<Result<BonjourBrowser::Resolved>>>();
    auto future = promise->get_future();
    BonjourBrowser::resolve(endpoint, timeout,
                            [promise](Result<BonjourBrowser::Resolved> r) { promise->set_value(std::move(r)); });
    if (future.wait_for(std::chrono::milliseconds(static_cast<int>(timeout * 1000) + 5000))
        != std::future_status::ready)
        return Error("Test", 0, "no completion");
    return future.get();
}

// A type and name no other run on this machine uses.
QString uniqueType()
{
    return QStringLiteral("_vz%1._tcp").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

class BonjourTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!vazu::test::serviceAvailable("VAZU_TEST_AVAHI"))
            GTEST_SKIP() << "no private avahi-daemon (run under scripts/test-services.sh as root)";
    }
};

} // namespace

TEST_F(BonjourTest, AdvertisedServiceIsFoundOnceResolvedAndLost)
{
    const QString type = uniqueType();
    const QString name = QStringLiteral("Vazu Test %1").arg(QRandomGenerator::global()->generate());

    Recorder<BonjourBrowser::Service> found;
    Recorder<BonjourBrowser::Service> lost;
    Recorder<QString> errors;
    BonjourBrowser browser(type);
    browser.setOnFound([&](const BonjourBrowser::Service &s) { found.add(s); });
    browser.setOnLost([&](const BonjourBrowser::Service &s) { lost.add(s); });
    browser.setOnError([&](const Error &e) { errors.add(e.localizedDescription()); });
    browser.start();
    browser.start(); // replaces the first browse: still one report per service

    Recorder<qint64> ready;
    auto advertiser = std::make_unique<BonjourAdvertiser>(name, type, 52731);
    advertiser->setOnReady([&](qint64 port) { ready.add(port); });
    advertiser->setOnError([&](const Error &e) { errors.add(e.localizedDescription()); });
    advertiser->start();
    ASSERT_TRUE(ready.waitForCount(1, 10s)) << (errors.values().empty() ? "" : errors.values()[0].toStdString());
    EXPECT_EQ(ready.values().front(), 52731);

    ASSERT_TRUE(found.waitForCount(1, 10s));
    QThread::msleep(300); // reports for other interfaces and families would come now
    ASSERT_EQ(found.values().size(), 1u);
    const BonjourBrowser::Service service = found.values().front();
    EXPECT_EQ(service.name, name);
    EXPECT_EQ(service.endpoint.type, type);

    // The TXT record names the protocol version and the service.
    QProcess browse;
    browse.start("avahi-browse", {"-r", "-t", "-p", type});
    if (browse.waitForFinished(10000)) {
        const QString out = QString::fromUtf8(browse.readAllStandardOutput());
        EXPECT_TRUE(out.contains("\"version=1\"")) << out.toStdString();
        EXPECT_TRUE(out.contains("\"name=" + name + "\"")) << out.toStdString();
    }

    auto resolved = resolveSync(service.endpoint, 5.0);
    ASSERT_TRUE(resolved.ok()) << resolved.error().localizedDescription().toStdString();
    EXPECT_EQ(resolved->host, "127.0.0.1");
    EXPECT_EQ(resolved->port, 52731);

    advertiser.reset(); // releasing withdraws the service
    ASSERT_TRUE(lost.waitForCount(1, 10s));
    QThread::msleep(300);
    ASSERT_EQ(lost.values().size(), 1u);
    EXPECT_EQ(lost.values().front().name, name);

    auto vanished = resolveSync(service.endpoint, 1.0);
    ASSERT_FALSE(vanished.ok());
    EXPECT_EQ(vanished.error().domain(), "POSIX");
    EXPECT_EQ(vanished.error().code(), ETIMEDOUT);
    EXPECT_TRUE(errors.values().empty());
    browser.stop();
}

TEST_F(BonjourTest, BrowsingAnUnusedTypeReportsNothing)
{
    Recorder<QString> calls;
    BonjourBrowser browser(uniqueType());
    browser.stop(); // before start: nothing
    browser.setOnFound([&](const BonjourBrowser::Service &s) { calls.add("found " + s.name); });
    browser.setOnLost([&](const BonjourBrowser::Service &s) { calls.add("lost " + s.name); });
    browser.setOnError([&](const Error &e) { calls.add("error " + e.localizedDescription()); });
    browser.start();
    browser.start(); // replaces the first browse
    EXPECT_FALSE(calls.waitForCount(1, 1s));
    browser.stop();
    browser.stop();
}

TEST(BonjourErrorsTest, RefusedInputsFailAtOnceWithEINVAL)
{
    auto resolved = resolveSync(BonjourEndpoint::hostPort("127.0.0.1", 52731), 5.0);
    ASSERT_FALSE(resolved.ok());
    EXPECT_EQ(resolved.error().domain(), "POSIX");
    EXPECT_EQ(resolved.error().code(), EINVAL);

    Recorder<qint64> codes;
    BonjourAdvertiser advertiser("Nobody", "_zendarlowe._tcp", 0);
    advertiser.setOnError([&](const Error &e) { codes.add(e.code()); });
    advertiser.start();
    ASSERT_TRUE(codes.waitForCount(1));
    EXPECT_EQ(codes.values().front(), EINVAL);
}
