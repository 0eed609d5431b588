/*
 * Tests the queue's promises: jobs run one at a time in the order given, on a single thread that
 * is not the caller's; flush() returns after earlier jobs have finished; and destruction runs what
 * is still queued. Short sleeps inside jobs make sure there is something left to wait for.
 */
#include "platform/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using vazu::platform::SerialQueue;

TEST(SerialQueueTest, RunsJobsInOrderOnOneThreadAndFlushWaitsForThem)
{
    SerialQueue queue("com.zendarlowe.test");
    EXPECT_EQ(queue.label(), "com.zendarlowe.test");
    std::vector<int> order;
    std::thread::id worker;
    bool oneThread = true;
    for (int i = 0; i < 200; ++i) {
        // The job shares order, worker and oneThread without a lock. That works because jobs run
        // one after another and the test reads the results only after flush().
        queue.async([&, i] {
            if (i == 0) {
                worker = std::this_thread::get_id();
                // The pause lets later jobs pile up, so flush() meets a queue that still has work.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            oneThread = oneThread && std::this_thread::get_id() == worker;
            order.push_back(i);
        });
    }
    queue.flush();
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[static_cast<size_t>(i)], i);
    EXPECT_TRUE(oneThread);
    EXPECT_NE(worker, std::this_thread::get_id());
}

TEST(SerialQueueTest, DestructionRunsWhatIsQueuedAndFlushInsideAJobReturns)
{
    std::atomic<int> ran { 0 };
    {
        // The block ends while the first job is probably still asleep, leaving the destructor to
        // finish both; the counter is declared outside because it must outlive the queue.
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
    std::atomic<int> done { 0 };
    std::vector<std::thread> threads;
    std::atomic<bool> allSaw { true };
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                // The job writes to this local of the loop body, so flush() must not return before
                // the job has run.
                std::atomic<bool> mine { false };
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
    // Four threads with 50 jobs each make 200.
    EXPECT_EQ(done.load(), 200);
}
