#include "base/TimerThread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace base {

struct TimerThread::State {
    void run()
    {
        std::unique_lock lock(mutex);
        while (!stopping) {
            changed = false;
            lock.unlock();
            while (!stopping) {
                auto job = queue.takeDue();
                if (!job)
                    break;
                job();
            }
            const auto deadline = queue.nextDeadlineNs();
            lock.lock();
            // An earlier deadline added since nextDeadlineNs() has set `changed`.
            const auto woken = [this] { return stopping || changed; };
            if (!deadline)
                wake.wait(lock, woken);
            else
                wake.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(*deadline)),
                                woken);
        }
    }

    TimerQueue queue;
    std::mutex mutex;
    std::condition_variable wake;
    bool changed = false;
    std::atomic<bool> stopping = false; // written under the mutex
};

TimerThread::TimerThread() : state_(std::make_shared<State>())
{
    worker_ = std::thread([state = state_] { state->run(); });
}

TimerThread::~TimerThread()
{
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    if (worker_.get_id() == std::this_thread::get_id())
        worker_.detach(); // released by one of its own jobs: the thread holds the state and ends after it
    else
        worker_.join();
}

TimerQueue::Handle TimerThread::add(double seconds, std::function<void()> job, double period)
{
    // The job may run, and release the last owner of this object, before
    // add() returns: from here on only the state is touched.
    const std::shared_ptr<State> state = state_;
    const auto added = state->queue.add(seconds, std::move(job), period);
    if (added.isEarliest) {
        {
            std::lock_guard lock(state->mutex);
            state->changed = true;
        }
        state->wake.notify_all();
    }
    return state->queue.handle(added.id);
}

} // namespace base
