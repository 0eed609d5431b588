/*
 * Publishes a service with avahi-publish and follows one BonjourHostBrowser through finding it,
 * resolving it and losing it. The callbacks store what they hear in variables behind one mutex,
 * and the test polls these while Qt's event loop runs. The endpoint that onFound delivers is what
 * resolve takes later.
 */
#include "app/BonjourHostBrowser.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <mutex>

using vazu::BonjourHostBrowser;

namespace {

TEST(BonjourHostBrowserTest, FindsResolvesAndLosesAPublishedLauncher)
{
    if (!vazu::test::serviceAvailable("VAZU_TEST_AVAHI"))
        GTEST_SKIP() << "no Avahi daemon";
    // The process id keeps test runs on the same network from taking each other's service for
    // their own.
    const QString name = QStringLiteral("Vazu Test %1").arg(QCoreApplication::applicationPid());
    std::mutex lock;
    QStringList found;
    QStringList lost;
    QVariant endpoint;
    BonjourHostBrowser browser;
    browser.onFound = [&](const QString &service, const QVariant &where) {
        std::lock_guard guard(lock);
        found << service;
        if (service == name)
            endpoint = where;
    };
    browser.onLost = [&](const QString &service, const QVariant &) {
        std::lock_guard guard(lock);
        lost << service;
    };
    browser.start();

    QProcess publish;
    publish.start("avahi-publish", {"-s", name, BonjourHostBrowser::ServiceType, "52731"});
    ASSERT_TRUE(publish.waitForStarted(5000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            std::lock_guard guard(lock);
            return found.contains(name);
        },
        10000));

    std::optional<QString> host;
    QVariant where;
    {
        // The lock is released before resolve is called: its callback takes the same mutex and
        // would deadlock if it ran at once on this thread.
        std::lock_guard guard(lock);
        where = endpoint;
    }
    browser.resolve(where, 5.0, [&](const QString &resolved, const QString &error) {
        std::lock_guard guard(lock);
        host = resolved.isEmpty() ? QStringLiteral("error: ") + error : resolved;
    });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            std::lock_guard guard(lock);
            return host.has_value();
        },
        10000));
    EXPECT_FALSE(host->startsWith("error")) << host->toStdString();

    publish.terminate();
    publish.waitForFinished(3000);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            std::lock_guard guard(lock);
            return lost.contains(name);
        },
        10000));

    bool refused = false;
    // Nothing waits before refused is read, so the callback has to run before resolve returns.
    browser.resolve(QVariant(QStringLiteral("not an endpoint")), 1.0,
                    [&](const QString &resolved, const QString &) { refused = resolved.isEmpty(); });
    EXPECT_TRUE(refused);
}

} // namespace
