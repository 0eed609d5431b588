#include "base/TimerQueue.h"
#include "base/TimerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <limits>
#include <thread>
#include <vector>

using base::TimerQueue;
using base::TimerThread;
using namespace std::chrono_literals;

namespace {

// Runs every due job, in order, and returns how many ran.
int runDue(TimerQueue &queue)
{
    int ran = 0;
    while (auto job = queue.takeDue()) {
        job();
        ++ran;
    }
    return ran;
}

// Runs due jobs as they fall due until `done` holds; false when ten seconds
// passed first.
bool runDueUntil(TimerQueue &queue, const std::function<bool()> &done)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        if (!runDue(queue))
            std::this_thread::yield();
    }
    return true;
}

} // namespace

TEST(TimerQueueTest, TakesDueJobsByDeadlineAndSkipsCancelledOnes)
{
    TimerQueue queue;
    std::vector<int> order;
    EXPECT_FALSE(queue.msUntilNext());
    EXPECT_FALSE(queue.takeDue());

    const auto late = queue.add(0.03, [&] { order.push_back(3); });
    const auto early = queue.add(0.01, [&] { order.push_back(1); });
    const auto middle = queue.add(0.02, [&] { order.push_back(2); });
    const auto far = queue.add(60, [&] { order.push_back(60); });
    EXPECT_TRUE(late.isEarliest);
    EXPECT_TRUE(early.isEarliest);
    EXPECT_FALSE(middle.isEarliest);
    EXPECT_FALSE(far.isEarliest);
    queue.cancel(middle.id);
    queue.cancel(middle.id); // twice is harmless

    // Once the latest of them ran, the cancelled one, due before it, had its turn.
    ASSERT_TRUE(runDueUntil(queue, [&] { return !order.empty() && order.back() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{1, 3}));

    // Only the far one is left: not due, a wait of at most a minute.
    const auto wait = queue.msUntilNext();
    ASSERT_TRUE(wait);
    EXPECT_GT(*wait, 50000);
    EXPECT_LE(*wait, 60000);
    EXPECT_FALSE(queue.takeDue());
    queue.cancel(far.id);
    EXPECT_FALSE(queue.nextDeadlineNs());
}

TEST(TimerQueueTest, OddDelaysArePlainValues)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double seconds;
        double period;
        bool dueAtOnce;
        bool repeats;
    };
    const Case cases[] = {
        {-5, 0, true, false},  {nan, 0, true, false}, {0, nan, true, false},  {0, -1, true, false},
        {inf, 0, true, false}, {0, inf, true, false}, {0, 1e-12, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "seconds " << c.seconds << ", period " << c.period);
        TimerQueue queue;
        int ran = 0;
        queue.add(
            c.seconds, [&] { ++ran; }, c.period);
        auto job = queue.takeDue();
        ASSERT_EQ(static_cast<bool>(job), c.dueAtOnce);
        if (!job)
            continue;
        job();
        EXPECT_EQ(ran, 1);
        EXPECT_EQ(queue.nextDeadlineNs().has_value(), c.repeats);
    }

    // A timer without a job is still due and taken.
    TimerQueue queue;
    queue.add(0, {});
    auto job = queue.takeDue();
    ASSERT_TRUE(job);
    job();
    EXPECT_FALSE(queue.nextDeadlineNs());
}

TEST(TimerQueueTest, ARepeatingTimerKeepsItsRateAndItsJobUntilCancelled)
{
    TimerQueue queue;
    std::vector<int> ticks;
    const auto added = queue.add(
        0, [&ticks, n = 0]() mutable { ticks.push_back(++n); }, 10);
    const auto first = queue.nextDeadlineNs();
    ASSERT_TRUE(first);
    EXPECT_EQ(runDue(queue), 1);
    // Back on the queue one period after the deadline it had, not after now.
    EXPECT_EQ(queue.nextDeadlineNs(), *first + 10'000'000'000);
    queue.cancel(added.id);
    EXPECT_FALSE(queue.nextDeadlineNs());

    // A late owner gets the missed ticks back to back, all from one job
    // object; the job may end its own timer.
    ticks.clear();
    std::uint64_t self = 0;
    self = queue
               .add(
                   0,
                   [&, n = 0]() mutable {
                       ticks.push_back(++n);
                       if (n == 3)
                           queue.cancel(self);
                   },
                   1e-9)
               .id;
    // Three ticks are due once the clock has passed the third one's deadline.
    const std::int64_t third = *queue.nextDeadlineNs() + 2;
    while (TimerQueue::nowNs() <= third)
        std::this_thread::yield();
    EXPECT_EQ(runDue(queue), 3);
    EXPECT_EQ(ticks, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(queue.nextDeadlineNs());
}

TEST(TimerQueueTest, HandlesCancelFromAnyThreadAndMayOutliveTheQueue)
{
    TimerQueue::Handle kept;
    {
        TimerQueue queue;
        bool ran = false;
        const auto added = queue.add(
            0, [&] { ran = true; }, 1);
        kept = queue.handle(added.id);
        {
            auto dropped = queue.handle(added.id); // letting a handle go cancels nothing
        }
        EXPECT_TRUE(queue.nextDeadlineNs());
        std::thread([copy = kept] { copy.cancel(); }).join();
        EXPECT_FALSE(queue.takeDue());
        EXPECT_FALSE(ran);
        queue.add(60, [] {});
    }
    kept.cancel(); // the queue is gone: nothing happens
    TimerQueue::Handle().cancel();
}

TEST(TimerThreadTest, AnEarlierDeadlineWakesTheThreadAndJobsRunThere)
{
    TimerThread timers;
    timers.add(30, [] {});
    std::promise<std::thread::id> ranOn;
    timers.add(0.01, [&] { ranOn.set_value(std::this_thread::get_id()); });
    auto future = ranOn.get_future();
    // Without the wake-up the thread would sleep until the 30 s timer.
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    EXPECT_NE(future.get(), std::this_thread::get_id());
}

TEST(TimerThreadTest, ARepeatingTimerTicksUntilItsHandleIsCancelled)
{
    TimerThread timers;
    std::promise<TimerQueue::Handle> handle;
    auto handleReady = handle.get_future().share();
    std::promise<void> fifth;
    std::atomic<int> ticks{0};
    handle.set_value(timers.add(
        0,
        [&, handleReady] {
            if (++ticks == 5) {
                handleReady.get().cancel(); // from its own tick
                fifth.set_value();
            }
        },
        0.002));
    ASSERT_EQ(fifth.get_future().wait_for(10s), std::future_status::ready);
    // Jobs run one at a time by deadline: once a later one ran, a sixth tick
    // (due 2 ms after the fifth) had its turn.
    const auto ranAfter = [&timers](double seconds) {
        auto marker = std::make_shared<std::promise<void>>();
        timers.add(seconds, [marker] { marker->set_value(); });
        return marker->get_future().wait_for(10s) == std::future_status::ready;
    };
    ASSERT_TRUE(ranAfter(0.01));
    EXPECT_EQ(ticks.load(), 5);

    // Cancelled from another thread before it is due: never runs.
    std::atomic<bool> ran{false};
    timers.add(0.02, [&] { ran = true; }).cancel();
    ASSERT_TRUE(ranAfter(0.03));
    EXPECT_FALSE(ran.load());
}

TEST(TimerThreadTest, DestructionDropsPendingTimersAndMayComeFromItsOwnJob)
{
    std::atomic<bool> ran{false};
    TimerQueue::Handle handle;
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> job = held;
    {
        TimerThread timers;
        handle = timers.add(0.05, [&ran, held = std::move(held)] { ran = true; });
    }
    // Dropped, not left behind to run later: the job itself is gone.
    EXPECT_TRUE(job.expired());
    EXPECT_FALSE(ran.load());
    handle.cancel(); // harmless once the thread is gone

    auto owner = std::make_shared<TimerThread>();
    std::promise<void> released;
    auto *raw = owner.get();
    raw->add(0, [owner = std::move(owner), &released]() mutable {
        owner.reset(); // the destructor runs on the timer thread itself
        released.set_value();
    });
    EXPECT_EQ(released.get_future().wait_for(10s), std::future_status::ready);
}
