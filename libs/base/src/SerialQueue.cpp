#include "base/SerialQueue.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace base {

namespace {

// The queue whose job runs on this thread, if any: isCurrent() without the lock.
thread_local const void *t_currentQueue = nullptr;

struct CurrentQueue {
    const void *previous;
    explicit CurrentQueue(const void *queue) : previous(std::exchange(t_currentQueue, queue)) {}
    ~CurrentQueue() { t_currentQueue = previous; }
};

} // namespace

struct SerialQueue::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done; // flush(): a job finished
    std::condition_variable idle; // waitUntilIdle(): nothing left
    std::deque<std::function<void()>> jobs;
    std::uint64_t queued = 0;
    std::uint64_t finished = 0;
    bool running = false;   // a job runs, on the worker or inline
    std::thread::id runner; // the thread it runs on
    bool stopping = false;
    // Waiters are woken only when they may go on: a waiter woken after every
    // job of a long run would take the CPU from the jobs.
    int flushWaiters = 0;
    int idleWaiters = 0;
    // The worker waits for jobs: only then does a new job need a wake-up, so
    // a burst of jobs queued while it runs costs no system call.
    bool workerWaiting = false;

    bool isCurrentLocked() const { return running && runner == std::this_thread::get_id(); }
    // Counts a finished job; the waiters to wake, in the lock.
    void finishLocked()
    {
        running = false;
        runner = {};
        ++finished;
        if (flushWaiters > 0)
            done.notify_all();
        if (idleWaiters > 0 && finished == queued)
            idle.notify_all();
    }
    void run(Priority priority);
};

SerialQueue::SerialQueue(QString label, Priority priority) : label_(std::move(label)), state_(std::make_shared<State>())
{
    // The worker keeps the state alive, so that it may outlive the queue.
    worker_ = std::thread([state = state_, priority] { state->run(priority); });
    // Thread names are cut at 15 bytes; the tail of the label says the most.
    QByteArray name = label_.toUtf8();
    if (name.size() > 15)
        name = name.right(15);
    pthread_setname_np(worker_.native_handle(), name.constData());
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    if (worker_.joinable()) {
        if (std::this_thread::get_id() == worker_.get_id())
            worker_.detach(); // released by one of its own jobs: finishes alone
        else
            worker_.join();
    }
}

void SerialQueue::async(std::function<void()> job)
{
    bool wake = false;
    {
        std::lock_guard lock(state_->mutex);
        state_->jobs.push_back(std::move(job));
        ++state_->queued;
        wake = state_->workerWaiting && !state_->running;
        if (wake)
            state_->workerWaiting = false; // one wake-up per batch of jobs
    }
    if (wake)
        state_->wake.notify_one();
}

bool SerialQueue::runNowIfIdle(const std::function<void()> &job)
{
    State &state = *state_;
    {
        std::lock_guard lock(state.mutex);
        if (state.running || !state.jobs.empty() || state.stopping)
            return false;
        state.running = true;
        state.runner = std::this_thread::get_id();
        ++state.queued;
    }
    {
        const CurrentQueue current(&state);
        job();
    }
    bool more = false;
    {
        std::lock_guard lock(state.mutex);
        state.finishLocked();
        more = !state.jobs.empty() && state.workerWaiting;
        if (more)
            state.workerWaiting = false;
    }
    if (more)
        state.wake.notify_one(); // jobs the inline one queued
    return true;
}

void SerialQueue::flush()
{
    std::unique_lock lock(state_->mutex);
    if (state_->isCurrentLocked())
        return;
    const std::uint64_t target = state_->queued;
    ++state_->flushWaiters;
    state_->done.wait(lock, [&] { return state_->finished >= target; });
    --state_->flushWaiters;
}

void SerialQueue::waitUntilIdle()
{
    std::unique_lock lock(state_->mutex);
    if (state_->isCurrentLocked())
        return;
    ++state_->idleWaiters;
    state_->idle.wait(lock, [&] { return state_->finished == state_->queued; });
    --state_->idleWaiters;
}

bool SerialQueue::isCurrent() const
{
    return t_currentQueue == state_.get();
}

void SerialQueue::State::run(Priority priority)
{
    if (priority == Priority::background) {
        // Linux keeps a nice value per thread; failing to lower it is harmless.
        (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
    }
    const CurrentQueue current(this);
    std::unique_lock lock(mutex);
    for (;;) {
        while (!((stopping || !jobs.empty()) && !running)) {
            workerWaiting = true;
            wake.wait(lock);
        }
        workerWaiting = false;
        if (jobs.empty())
            return; // stopping, and everything has run
        std::function<void()> job = std::move(jobs.front());
        jobs.pop_front();
        running = true;
        runner = std::this_thread::get_id();
        lock.unlock();
        job();
        job = nullptr; // its captures go before the job counts as finished
        lock.lock();
        finishLocked();
    }
}

} // namespace base
