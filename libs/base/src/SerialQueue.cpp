#include "base/SerialQueue.h"

#include <condition_variable>
#include <algorithm>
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

// Jobs a pooled queue runs before it lets the other pooled queues have a turn.
constexpr int kPoolTurn = 64;

// The threads that run the pooled queues: started as they are needed, up to
// a bound, and kept for the life of the process (never destroyed, so that no
// static destruction races a thread).
class WorkerPool {
public:
    static WorkerPool &shared()
    {
        static WorkerPool *const pool = new WorkerPool;
        return *pool;
    }

    void submit(std::function<void()> task)
    {
        bool start = false;
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
            // Enough waiting threads for every waiting task: wake one;
            // otherwise add a thread while under the bound.
            if (idle_ >= tasks_.size())
                wake_.notify_one();
            else if (started_ < limit_) {
                ++started_;
                start = true;
            }
        }
        if (start)
            std::thread([this] { work(); }).detach();
    }

private:
    WorkerPool() : limit_(std::max(4u, std::thread::hardware_concurrency())) {}

    void work()
    {
        pthread_setname_np(pthread_self(), "base.pool");
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            wake_.wait(lock, [&] { return !tasks_.empty(); });
            --idle_;
            std::function<void()> task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
            task = nullptr;
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    size_t idle_ = 0; // threads waiting for a task
    unsigned started_ = 0;
    const unsigned limit_;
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
    // A pooled queue has no worker: a drain task on the pool runs its jobs,
    // and `scheduled` says one is on its way or running.
    bool pooled = false;
    bool scheduled = false;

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
    // Runs the first waiting job outside the lock (held on entry and exit).
    void runFirstJob(std::unique_lock<std::mutex> &lock)
    {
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
    void run(Priority priority);
    void drain(const std::shared_ptr<State> &self);
    static void schedule(std::shared_ptr<State> state)
    {
        WorkerPool::shared().submit([state = std::move(state)] { state->drain(state); });
    }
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

SerialQueue::SerialQueue(QString label, SharedPool) : label_(std::move(label)), state_(std::make_shared<State>())
{
    state_->pooled = true;
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    if (state_->pooled) {
        // Released by one of its own jobs: the drain task holds the state
        // and finishes alone. Otherwise wait for what is queued to run.
        if (!isCurrent())
            waitUntilIdle();
        return;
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
    bool schedule = false;
    {
        std::lock_guard lock(state_->mutex);
        state_->jobs.push_back(std::move(job));
        ++state_->queued;
        if (state_->pooled) {
            // An inline job that runs schedules what it leaves when it ends.
            schedule = !state_->scheduled && !state_->running;
            if (schedule)
                state_->scheduled = true;
        } else {
            wake = state_->workerWaiting && !state_->running;
            if (wake)
                state_->workerWaiting = false; // one wake-up per batch of jobs
        }
    }
    if (wake)
        state_->wake.notify_one();
    if (schedule)
        State::schedule(state_);
}

bool SerialQueue::runNowIfIdle(const std::function<void()> &job)
{
    // Held here: the job may let the queue itself go (its last owner
    // released inside it), and what follows still needs the state.
    const std::shared_ptr<State> held = state_;
    State &state = *held;
    {
        std::lock_guard lock(state.mutex);
        if (state.running || state.scheduled || !state.jobs.empty() || state.stopping)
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
    bool schedule = false;
    {
        std::lock_guard lock(state.mutex);
        state.finishLocked();
        if (state.pooled) {
            schedule = !state.jobs.empty() && !state.scheduled;
            if (schedule)
                state.scheduled = true;
        } else {
            more = !state.jobs.empty() && state.workerWaiting;
            if (more)
                state.workerWaiting = false;
        }
    }
    if (more)
        state.wake.notify_one(); // jobs the inline one queued
    if (schedule)
        State::schedule(held);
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

void SerialQueue::State::drain(const std::shared_ptr<State> &self)
{
    const CurrentQueue current(this);
    std::unique_lock lock(mutex);
    for (int turn = 0;; ++turn) {
        if (jobs.empty() || running) {
            scheduled = false;
            return;
        }
        if (turn == kPoolTurn) {
            // Still scheduled: back of the pool's line, behind other queues.
            lock.unlock();
            schedule(self);
            return;
        }
        runFirstJob(lock);
    }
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
        runFirstJob(lock);
    }
}

} // namespace base
