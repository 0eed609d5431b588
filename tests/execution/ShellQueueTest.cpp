#include "execution/ShellQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

using namespace vazu;

TEST(ShellQueue, RunsNowOnlyWhenNothingRunsOrWaits)
{
    ShellQueue queue("test.shell-queue");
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

TEST(ShellQueue, StepsFromManyThreadsNeverOverlapAndAllRun)
{
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> ran{0};
    {
        ShellQueue queue("test.shell-queue");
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
