#include "app/ActionsService.h"

#include "execution/CommandExecutor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDeadlineTimer>

#include <functional>

using namespace vazu;

namespace {

bool busAvailable()
{
    return !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") && QDBusConnection::sessionBus().isConnected();
}

// Serves the main loop until `done` or the time is up; `each` runs on every
// turn.
bool serveUntil(const std::function<bool()> &done, int milliseconds, const std::function<void()> &each = {})
{
    QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (each)
            each();
    }
    return done();
}

// The service on this process's session connection; callers on connections
// of their own (Qt cannot answer its own connection with a delayed reply).
class ActionsServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!busAvailable())
            GTEST_SKIP() << "no session bus (run under scripts/test-services.sh)";
        service.setMaxRunsInFlight(2);
        ASSERT_TRUE(service.registerOn(QDBusConnection::sessionBus()));
    }

    QDBusPendingCall run(QDBusConnection &caller, const QString &command)
    {
        QDBusMessage call =
            QDBusMessage::createMethodCall(QDBusConnection::sessionBus().baseService(), ActionsService::ObjectPath,
                                           ActionsService::InterfaceName, "RunCommand");
        call.setArguments({command, false, false});
        return caller.asyncCall(call, 30000);
    }

    ActionsService service;
};

} // namespace

TEST_F(ActionsServiceTest, RunsBeyondTheBoundWaitTheirTurnAndAllAreAnswered)
{
    QDBusConnection caller = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "vazu-bounded-caller");
    std::vector<QDBusPendingCall> calls;
    for (int i = 0; i < 6; ++i)
        calls.push_back(run(caller, QString("sleep 0.2; echo run %1").arg(i)));

    int mostInFlight = 0;
    int mostChildren = 0;
    const bool answered = serveUntil(
        [&] { return std::all_of(calls.begin(), calls.end(), [](const auto &c) { return c.isFinished(); }); }, 20000,
        [&] {
            mostInFlight = std::max(mostInFlight, service.runsInFlight());
            mostChildren = std::max(mostChildren, CommandExecutor::shared().activeRunCount());
        });
    ASSERT_TRUE(answered);
    EXPECT_EQ(mostInFlight, 2);
    EXPECT_LE(mostChildren, 2);
    for (int i = 0; i < 6; ++i) {
        const QDBusMessage reply = calls[size_t(i)].reply();
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        EXPECT_EQ(reply.arguments().value(0).toString(), QString("run %1").arg(i));
    }
    EXPECT_EQ(service.runsInFlight(), 0);
    EXPECT_EQ(service.runsWaiting(), 0);
    QDBusConnection::disconnectFromBus("vazu-bounded-caller");
}

// A caller that leaves the bus takes its runs along: the running ones stop
// at once instead of at their end, the waiting ones never start, and the
// runs of other callers go on.
TEST_F(ActionsServiceTest, ACallerThatLeavesTheBusStopsItsRuns)
{
    {
        // The connection closes once its last handle has gone.
        QDBusConnection leaving = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "vazu-leaving-caller");
        for (int i = 0; i < 3; ++i)
            run(leaving, "sleep 8; echo late");
    }
    ASSERT_TRUE(serveUntil([&] { return service.runsInFlight() == 2 && service.runsWaiting() == 1; }, 5000));
    ASSERT_TRUE(serveUntil([&] { return CommandExecutor::shared().activeRunCount() == 2; }, 5000));
    // Another caller's run waits behind them.
    QDBusConnection staying = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "vazu-staying-caller");
    QDBusPendingCall other = run(staying, "echo still here");
    ASSERT_TRUE(serveUntil([&] { return service.runsWaiting() == 2; }, 5000));

    QDBusConnection::disconnectFromBus("vazu-leaving-caller");
    ASSERT_TRUE(serveUntil([&] { return other.isFinished(); }, 5000));
    EXPECT_EQ(other.reply().arguments().value(0).toString(), "still here");
    EXPECT_TRUE(serveUntil([&] { return service.runsInFlight() == 0 && service.runsWaiting() == 0; }, 5000));
    // Well before the 8 s sleeps would end.
    EXPECT_TRUE(serveUntil([&] { return CommandExecutor::shared().activeRunCount() == 0; }, 5000));
    QDBusConnection::disconnectFromBus("vazu-staying-caller");
}
