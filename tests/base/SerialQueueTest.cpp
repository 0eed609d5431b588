#include "base/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

using base::SerialQueue;

TEST(SerialQueueTest, RunsJobsInOrderOnOneThreadAndFlushWaitsForThem)
{
    SerialQueue queue("com.zendarlowe.test");
    EXPECT_EQ(queue.label(), "com.zendarlowe.test");
    std::vector<int> order;
    std::thread::id worker;
    bool oneThread = true;
    // The first job holds the queue until every other one is queued behind it.
    std::promise<void> allQueued;
    const std::shared_future<void> gate = allQueued.get_future().share();
    for (int i = 0; i < 200; ++i) {
        queue.async([&, i] {
            if (i == 0) {
                worker = std::this_thread::get_id();
                gate.wait();
            }
            oneThread = oneThread && std::this_thread::get_id() == worker;
            order.push_back(i);
        });
    }
    allQueued.set_value();
    queue.flush();
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[static_cast<size_t>(i)], i);
    EXPECT_TRUE(oneThread);
    EXPECT_NE(worker, std::this_thread::get_id());
}

TEST(SerialQueueTest, DestructionRunsWhatIsQueuedAndFlushInsideAJobReturns)
{
    std::atomic<int> ran{0};
    {
        SerialQueue queue("com.zendarlowe.test.drain");
        queue.async([&] {
            queue.flush(); // must not wait for itself
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ++ran;
        });
        queue.async([&] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 2);
}

TEST(SerialQueueTest, FlushFromManyThreadsSeesEarlierJobs)
{
    SerialQueue queue("com.zendarlowe.test.many");
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    std::atomic<bool> allSaw{true};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                std::atomic<bool> mine{false};
                queue.async([&] {
                    mine = true;
                    ++done;
                });
                queue.flush();
                if (!mine)
                    allSaw = false;
            }
        });
    }
    for (auto &t : threads)
        t.join();
    EXPECT_TRUE(allSaw);
    EXPECT_EQ(done.load(), 200);
}

TEST(SerialQueueTest, RunsNowOnlyWhenNothingRunsOrWaits)
{
    SerialQueue queue("test.shell-queue");
    std::vector<int> order;

    // Idle: the step runs on this thread, before the call returns.
    const auto caller = std::this_thread::get_id();
    std::thread::id ranOn;
    EXPECT_TRUE(queue.runNowIfIdle([&] {
        ranOn = std::this_thread::get_id();
        EXPECT_TRUE(queue.isCurrent());
        queue.flush(); // from a step of the queue: returns at once
    }));
    EXPECT_EQ(ranOn, caller);
    EXPECT_FALSE(queue.isCurrent());

    // A step runs on the queue's thread, another waits: neither may be overtaken.
    std::promise<void> release;
    std::promise<void> started;
    queue.async([&] {
        started.set_value();
        release.get_future().wait();
        order.push_back(1);
    });
    started.get_future().wait();
    EXPECT_FALSE(queue.runNowIfIdle([&] { order.push_back(99); }));
    queue.async([&] { order.push_back(2); });
    EXPECT_FALSE(queue.runNowIfIdle([&] { order.push_back(99); }));
    release.set_value();
    queue.flush();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));

    // What a step run here queues runs after it, on the queue's thread.
    order.clear();
    EXPECT_TRUE(queue.runNowIfIdle([&] {
        queue.async([&] { order.push_back(2); });
        order.push_back(1);
    }));
    queue.flush();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(SerialQueueTest, StepsFromManyThreadsNeverOverlapAndAllRun)
{
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> ran{0};
    {
        SerialQueue queue("test.shell-queue");
        auto step = [&] {
            if (inside.fetch_add(1) != 0)
                ++overlaps;
            std::this_thread::yield();
            inside.fetch_sub(1);
            ++ran;
        };
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 500; ++i) {
                    if (!queue.runNowIfIdle(step))
                        queue.async(step);
                }
            });
        }
        for (auto &thread : threads)
            thread.join();
        // The destructor runs what is still queued.
    }
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(ran.load(), 2000);
}

TEST(SerialQueueTest, BurstsOnASleepingWorkerAllRun)
{
    // The worker is woken once per burst: a job queued while it goes to
    // sleep, or right after an inline one, must still run without a later
    // job to carry it.
    SerialQueue queue("test.bursts");
    std::atomic<int> ran{0};
    std::atomic<int> elsewhere{0};
    auto step = [&] {
        if (!queue.isCurrent())
            ++elsewhere;
        ++ran;
    };
    for (int round = 0; round < 200; ++round) {
        queue.waitUntilIdle(); // the worker goes back to waiting
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < 5; ++i)
                    if (t != 0 || !queue.runNowIfIdle(step))
                        queue.async(step);
            });
        for (auto &thread : threads)
            thread.join();
    }
    queue.waitUntilIdle();
    EXPECT_EQ(ran.load(), 200 * 15);
    EXPECT_EQ(elsewhere.load(), 0);
    EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueueTest, WaitUntilIdleSeesJobsThatJobsQueue)
{
    SerialQueue queue("test.chain");
    std::atomic<int> ran{0};
    std::function<void(int)> chain = [&](int left) {
        ++ran;
        if (left > 0)
            queue.async([&, left] { chain(left - 1); });
    };
    queue.async([&] { chain(99); });
    queue.waitUntilIdle();
    EXPECT_EQ(ran.load(), 100);
}

TEST(SerialQueueTest, TheLastOwnerMayLetGoFromOneOfItsJobs)
{
    auto queue = std::make_shared<SerialQueue>("test.release");
    std::promise<void> lastRan;
    std::promise<void> lastQueued;
    std::atomic<bool> releasedOnWorker{false};
    auto *raw = queue.get();
    raw->async([owner = std::move(queue), queued = lastQueued.get_future().share(), &releasedOnWorker]() mutable {
        queued.wait(); // the queue is not used once it is released
        owner.reset(); // the destructor runs here, on the worker
        releasedOnWorker = true;
    });
    // Queued before the release ran: still runs, on the worker left alone.
    raw->async([&] { lastRan.set_value(); });
    lastQueued.set_value();
    EXPECT_EQ(lastRan.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(releasedOnWorker.load());
}

TEST(SerialQueueTest, PooledQueuesKeepTheirOwnOrderAndNeverOverlap)
{
    // Many pooled queues fed from several threads at once: each queue's
    // jobs run one at a time and in each producer's order, a queue that
    // takes long lets the others go on, and the destructors run what is
    // still queued.
    constexpr int queues = 12;
    constexpr int producers = 3;
    constexpr int perProducer = 300;
    struct Seen {
        std::atomic<int> inside{0};
        std::atomic<int> overlaps{0};
        std::atomic<int> outOfOrder{0};
        std::atomic<int> elsewhere{0};
        int last[producers] = {-1, -1, -1};
        int ran = 0;
    };
    std::vector<Seen> seen(queues);
    {
        std::vector<std::unique_ptr<SerialQueue>> pool;
        for (int q = 0; q < queues; ++q)
            pool.push_back(std::make_unique<SerialQueue>("test.pooled", SerialQueue::SharedPool{}));
        // A long job on one queue must not hold the others back.
        std::promise<void> release;
        auto released = release.get_future().share();
        pool[0]->async([released] { released.wait(); });
        std::vector<std::thread> threads;
        for (int p = 0; p < producers; ++p)
            threads.emplace_back([&, p] {
                for (int i = 0; i < perProducer; ++i)
                    for (int q = 0; q < queues; ++q) {
                        SerialQueue &queue = *pool[size_t(q)];
                        Seen &s = seen[size_t(q)];
                        auto step = [&s, &queue, p, i] {
                            if (s.inside.fetch_add(1) != 0)
                                ++s.overlaps;
                            if (!queue.isCurrent())
                                ++s.elsewhere;
                            if (s.last[p] != i - 1)
                                ++s.outOfOrder;
                            s.last[p] = i;
                            ++s.ran;
                            s.inside.fetch_sub(1);
                        };
                        if (i % 7 != 0 || !queue.runNowIfIdle(step))
                            queue.async(step);
                    }
            });
        for (auto &thread : threads)
            thread.join();
        for (int q = 1; q < queues; ++q)
            pool[size_t(q)]->waitUntilIdle(); // while queue 0 still waits
        release.set_value();
        pool[0]->async([&] { pool[0]->flush(); }); // from its own job: returns at once
    }
    for (const Seen &s : seen) {
        EXPECT_EQ(s.ran, producers * perProducer);
        EXPECT_EQ(s.overlaps.load(), 0);
        EXPECT_EQ(s.outOfOrder.load(), 0);
        EXPECT_EQ(s.elsewhere.load(), 0);
    }
}

TEST(SerialQueueTest, APooledQueueMayBeLetGoFromOneOfItsJobs)
{
    auto queue = std::make_shared<SerialQueue>("test.pooled-release", SerialQueue::SharedPool{});
    std::promise<void> lastRan;
    std::promise<void> lastQueued;
    auto *raw = queue.get();
    raw->async([owner = std::move(queue), queued = lastQueued.get_future().share()]() mutable {
        queued.wait();
        owner.reset(); // the destructor runs here, on a pool thread, and must not wait
    });
    raw->async([&] { lastRan.set_value(); });
    lastQueued.set_value();
    EXPECT_EQ(lastRan.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

    // The same from a job run in place: what it queued still runs.
    auto inPlace = std::make_shared<SerialQueue>("test.pooled-release-inline", SerialQueue::SharedPool{});
    std::promise<void> afterRan;
    auto *held = inPlace.get();
    EXPECT_TRUE(held->runNowIfIdle([&] {
        held->async([&] { afterRan.set_value(); });
        inPlace.reset();
    }));
    EXPECT_EQ(afterRan.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}
