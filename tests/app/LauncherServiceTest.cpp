#include "app/LauncherService.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <thread>

using vazu::LauncherService;

namespace {

QString uniqueName()
{
    return QStringLiteral("com.zendarlowe.test.Vazu%1").arg(QCoreApplication::applicationPid());
}

TEST(LauncherServiceTest, OneInstancePerNameAndToggleReachesIt)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus";
    LauncherService first(QDBusConnection::sessionBus(), uniqueName());
    ASSERT_EQ(first.claim(), LauncherService::Claim::Primary);

    // Another program of the same user sees the name taken.
    auto other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "other");
    {
        LauncherService second(other, uniqueName());
        EXPECT_EQ(second.claim(), LauncherService::Claim::AnotherInstance);
    }

    // The forwarded toggle arrives at the first instance; the caller blocks,
    // so it runs on a thread of its own.
    QSignalSpy toggles(&first, &LauncherService::toggleRequested);
    bool sent = false;
    std::thread caller([&] { sent = LauncherService::sendToggle(other, uniqueName()); });
    ASSERT_TRUE(toggles.wait(5000));
    caller.join();
    EXPECT_TRUE(sent);

    QString error;
    EXPECT_FALSE(LauncherService::sendToggle(other, uniqueName() + "Gone", &error));
    EXPECT_FALSE(error.isEmpty());
    QDBusConnection::disconnectFromBus("other");
}

} // namespace
