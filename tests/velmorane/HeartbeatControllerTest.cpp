/*
 * Runs a HeartbeatController on a clock that moves only when the test says so, and checks when it
 * pings and when it reports a missing pong. advance() fires the timers from the test thread, the
 * controller handles them on another thread, and the callbacks record the clock's time. A test
 * therefore waits for a ping or time-out it expects, and calls settle() before it claims that none
 * came.
 */
#include "NetTestSupport.h"

#include "velmorane/HeartbeatController.h"

#include <QThread>
#include <gtest/gtest.h>

#include <atomic>

using namespace velmorane;
using namespace velmorane::test;

namespace {

class HeartbeatControllerTest : public ::testing::Test {
protected:
    void make(double interval, double timeout)
    {
        heartbeat = std::make_unique<HeartbeatController>(interval, timeout, clock);
        heartbeat->setOnSendPing([this] {
            // Stored before the ping is recorded, so a test that has seen the ping can call
            // settle(), which needs this thread.
            controllerThread = QThread::currentThread();
            pings.add(clock->now());
        });
        heartbeat->setOnTimeout([this] { timeouts.add(clock->now()); });
    }

    // Moves the clock in check-sized steps, so each tick is seen in turn.
    void advance(double seconds, double step)
    {
        // The last step is cut to what is left: 1 s in steps of 0.4 goes 0.4, 0.4, 0.2. The 1e-9
        // keeps rounding errors from adding a tiny extra step.
        for (double done = 0; done + 1e-9 < seconds; done += step)
            clock->advance(std::min(step, seconds - done));
    }

    // Lets the ticks already posted to the controller's thread (the one the
    // first ping came from) run.
    void settle() { ASSERT_TRUE(drainThread(controllerThread.load())) << "no ping came yet"; }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    Recorder<double> pings;
    Recorder<double> timeouts;
    std::unique_ptr<HeartbeatController> heartbeat;
    std::atomic<QThread *> controllerThread = nullptr;
};

} // namespace

TEST_F(HeartbeatControllerTest, TimersFollowIntervalAndTimeout)
{
    struct Case {
        double interval, timeout, leeway, period;
    };
    // The numbers fit two rules: leeway is a tenth of the interval, held between 0.001 and 0.05,
    // and the check period is half the timeout, held between 0.01 and 0.5. In the second row
    // 0.0005 and 0.0075 are both raised to the lower bound.
    const Case cases[] = {
        {30, 10, 0.05, 0.5}, // the usual pair
        {0.005, 0.015, 0.001, 0.01},
        {1, 0.5, 0.05, 0.25},
        {0.2, 5, 0.02, 0.5},
    };
    for (const Case &c : cases) {
        auto local = std::make_shared<FakeClock>();
        HeartbeatController h(c.interval, c.timeout, local);
        h.start();
        const auto timers = local->pending();
        ASSERT_EQ(timers.size(), 2u);
        EXPECT_DOUBLE_EQ(timers[0].delay, c.interval);
        EXPECT_DOUBLE_EQ(timers[0].period, c.interval);
        EXPECT_DOUBLE_EQ(timers[0].leeway, c.leeway) << c.interval;
        EXPECT_DOUBLE_EQ(timers[1].delay, c.period);
        EXPECT_DOUBLE_EQ(timers[1].period, c.period) << c.timeout;
        EXPECT_DOUBLE_EQ(timers[1].leeway, 0.005);
    }
}

TEST_F(HeartbeatControllerTest, MissingPongIsReportedOncePerPingWithinOneCheck)
{
    make(30, 10);
    heartbeat->start();
    const double start = clock->now();
    advance(30, 0.5);
    ASSERT_TRUE(pings.waitForCount(1));
    EXPECT_DOUBLE_EQ(pings.values()[0], start + 30);

    advance(9.5, 0.5);
    settle();
    EXPECT_TRUE(timeouts.values().empty());
    advance(0.5, 0.5);
    ASSERT_TRUE(timeouts.waitForCount(1));

    // Still running: nothing more until the next ping goes unanswered.
    advance(19.5, 0.5);
    settle();
    EXPECT_EQ(timeouts.values().size(), 1u);
    // 30 + 10 + 19.5 + 0.5 = 60 s after the start, when the second ping is due.
    advance(0.5, 0.5);
    ASSERT_TRUE(pings.waitForCount(2));
    advance(10, 0.5);
    ASSERT_TRUE(timeouts.waitForCount(2));
    settle();
    EXPECT_EQ(timeouts.values().size(), 2u);
}

TEST_F(HeartbeatControllerTest, PongInTimePreventsTheTimeout)
{
    make(30, 10);
    heartbeat->start();
    advance(30, 0.5);
    ASSERT_TRUE(pings.waitForCount(1));
    settle();
    advance(5, 0.5);
    // 5 s after the ping; the clock then runs to 15 s after it, past the 10 s at which a time-out
    // would come.
    heartbeat->receivedPong();
    advance(10, 0.5);
    settle();
    EXPECT_TRUE(timeouts.values().empty());
}

TEST_F(HeartbeatControllerTest, StopRestartAndSecondStart)
{
    make(1, 0.5);
    heartbeat->stop(); // before start: nothing happens
    EXPECT_TRUE(clock->pending().empty());

    heartbeat->start();
    heartbeat->start(); // replaces the timers rather than adding a second pair
    EXPECT_EQ(clock->pending().size(), 2u);

    advance(1, 0.25);
    ASSERT_TRUE(pings.waitForCount(1));
    settle();
    heartbeat->stop();
    heartbeat->stop();
    EXPECT_TRUE(clock->pending().empty());

    // Restarted with the old ping forgotten: no time-out for it.
    heartbeat->start();
    // Longer than the 0.5 s timeout, so a remembered ping would be reported, yet short of the 1 s
    // interval, so no new ping comes either.
    advance(0.75, 0.25);
    settle();
    EXPECT_TRUE(timeouts.values().empty());
    EXPECT_EQ(pings.values().size(), 1u);
}
