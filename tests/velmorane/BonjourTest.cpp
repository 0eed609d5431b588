/*
 * Runs the Bonjour advertiser and browser against an avahi daemon and checks what their callbacks
 * report. Callbacks put their values into recorders, and the test body waits on those with
 * deadlines. One test follows a service from advertising through resolving to withdrawal, and
 * another browses a type that has no services. The refused-input test stands outside the fixture,
 * so it runs without the daemon too.
 */
#include "NetTestSupport.h"

#include "support/TestEnvironment.h"
#include "support/Wait.h"
#include "velmorane/BonjourAdvertiser.h"
#include "velmorane/BonjourBrowser.h"

#include <QProcess>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <algorithm>

using namespace velmorane;
using namespace velmorane::test;

namespace {

// Turns the callback of resolve() into a return value. The callback shares ownership of the
// promise, so a completion arriving after this function gave up still finds it alive. It must come
// at most once, as a second set_value() would throw.
Result<BonjourBrowser::Resolved> resolveSync(const BonjourEndpoint &endpoint, double timeout)
{
    auto promise = std::make_shared<std::promise<Result<BonjourBrowser::Resolved>>>();
    auto future = promise->get_future();
    BonjourBrowser::resolve(endpoint, timeout,
                            [promise](Result<BonjourBrowser::Resolved> r) { promise->set_value(std::move(r)); });
    // Waits 5 s longer than the resolver's own limit: a timeout of 1.0 gives 6000 ms. The
    // resolver's timeout error thus arrives first, and the "Test" domain marks a completion that
    // never came.
    if (future.wait_for(std::chrono::milliseconds(static_cast<int>(timeout * 1000) + 5000))
        != std::future_status::ready)
        return Error("Test", 0, "no completion");
    return future.get();
}

// A type and name no other run on this machine uses.
QString uniqueType()
{
    // The random number becomes eight hex digits padded with zeros, so 0x2a gives
    // "_vz0000002a._tcp". The ten characters after the underscore stay within the 15 that DNS-SD
    // allows for a service name.
    return QStringLiteral("_vz%1._tcp").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

class BonjourTest : public ::testing::Test {
protected:
    // A skip in SetUp() also keeps the test body from running.
    void SetUp() override
    {
        if (!vazu::test::serviceAvailable("VAZU_TEST_AVAHI"))
            GTEST_SKIP() << "no private avahi-daemon (run under scripts/test-services.sh as root)";
    }
};

// How many of `reports` name `name`.
std::size_t countNamed(const std::vector<BonjourBrowser::Service> &reports, const QString &name)
{
    return static_cast<std::size_t>(
        std::count_if(reports.begin(), reports.end(), [&](const auto &s) { return s.name == name; }));
}

// Waits until `reports` has one for `name`.
bool waitForNamed(const Recorder<BonjourBrowser::Service> &reports, const QString &name)
{
    return vazu::test::waitUntil([&] { return countNamed(reports.values(), name) > 0; }, 10s);
}

} // namespace

// Whether a service comes once however many interfaces and families report
// it is seen with a second service of the same type, advertised (and
// withdrawn) after the first: the daemon reports in order and the browser
// handles its reports in order, so once the second is seen, every report of
// the first has been handled.
TEST_F(BonjourTest, AdvertisedServiceIsFoundOnceResolvedAndLost)
{
    const QString type = uniqueType();
    const QString name = QStringLiteral("Vazu Test %1").arg(QRandomGenerator::global()->generate());

    // Declared before the browser and the advertisers, whose callbacks refer to these recorders,
    // so that they are destroyed after them.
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
    // Held by pointer so that the test can withdraw the service midway by destroying its
    // advertiser.
    auto advertiser = std::make_unique<BonjourAdvertiser>(name, type, 52731);
    advertiser->setOnReady([&](qint64 port) { ready.add(port); });
    advertiser->setOnError([&](const Error &e) { errors.add(e.localizedDescription()); });
    advertiser->start();
    ASSERT_TRUE(ready.waitForCount(1, 10s)) << (errors.values().empty() ? "" : errors.values()[0].toStdString());
    EXPECT_EQ(ready.values().front(), 52731);

    ASSERT_TRUE(found.waitForCount(1, 10s));
    const QString markerName = name + " (after)";
    auto marker = std::make_unique<BonjourAdvertiser>(markerName, type, 52732);
    marker->setOnError([&](const Error &e) { errors.add(e.localizedDescription()); });
    marker->start();
    ASSERT_TRUE(waitForNamed(found, markerName));
    ASSERT_EQ(countNamed(found.values(), name), 1u);
    // The marker was started only after `found` had an entry, so the first entry belongs to the
    // first service.
    const BonjourBrowser::Service service = found.values().front();
    EXPECT_EQ(service.name, name);
    EXPECT_EQ(service.endpoint.type, type);

    // The TXT record names the protocol version and the service.
    QProcess browse;
    browse.start("avahi-browse", {"-r", "-t", "-p", type});
    // False as well when the program cannot be started; the TXT record is then not looked at.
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
    ASSERT_TRUE(waitForNamed(lost, name));
    // Withdrawn only now, so that its loss is reported after that of the first service and the
    // count below is final.
    marker.reset();
    ASSERT_TRUE(waitForNamed(lost, markerName));
    ASSERT_EQ(countNamed(lost.values(), name), 1u);
    EXPECT_EQ(lost.values().front().name, name);

    // The endpoint still names the withdrawn service, so resolving has to run into its 1 s limit.
    // The POSIX domain shows that the error came from the resolver and not from the helper.
    auto vanished = resolveSync(service.endpoint, 1.0);
    ASSERT_FALSE(vanished.ok());
    EXPECT_EQ(vanished.error().domain(), "POSIX");
    EXPECT_EQ(vanished.error().code(), ETIMEDOUT);
    // Checked last, so it covers the browser and both advertisers over the whole run, withdrawals
    // included.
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
    // Passes only after a full second without any callback, errors included.
    EXPECT_FALSE(calls.waitForCount(1, 1s));
    browser.stop();
    // Stopping an already stopped browser must be harmless.
    browser.stop();
}

TEST(BonjourErrorsTest, RefusedInputsFailAtOnceWithEINVAL)
{
    // An endpoint made of host and port is no service to look up, so the resolver refuses it
    // instead of returning the address.
    auto resolved = resolveSync(BonjourEndpoint::hostPort("127.0.0.1", 52731), 5.0);
    ASSERT_FALSE(resolved.ok());
    EXPECT_EQ(resolved.error().domain(), "POSIX");
    EXPECT_EQ(resolved.error().code(), EINVAL);

    Recorder<qint64> codes;
    // Port 0 is no port that a client could connect to; the refusal arrives through the error
    // callback.
    BonjourAdvertiser advertiser("Nobody", "_zendarlowe._tcp", 0);
    advertiser.setOnError([&](const Error &e) { codes.add(e.code()); });
    advertiser.start();
    ASSERT_TRUE(codes.waitForCount(1));
    EXPECT_EQ(codes.values().front(), EINVAL);
}
