/*
 * Runs steps one at a time by passing a single token, running_, between the worker thread and
 * inline callers; the mutex guards the bookkeeping and is released while a step executes. wake_
 * tells the worker of new steps or the stop, and done_ tells flush() that finished_ has moved.
 */
#include "execution/ShellQueue.h"

#include <pthread.h>

namespace vazu {

ShellQueue::ShellQueue(const QString &label)
{
    worker_ = std::thread([this] { run(); });
    // Thread names are cut at 15 bytes; the tail of the label says the most.
    QByteArray name = label.toUtf8();
    if (name.size() > 15)
        name = name.right(15);
    pthread_setname_np(worker_.native_handle(), name.constData());
}

ShellQueue::~ShellQueue()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) {
        if (std::this_thread::get_id() == worker_.get_id())
            worker_.detach();
        else
            worker_.join();
    }
}

void ShellQueue::async(std::function<void()> job)
{
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        ++queued_;
    }
    wake_.notify_one();
}

bool ShellQueue::runNowIfIdle(const std::function<void()> &job)
{
    {
        std::lock_guard lock(mutex_);
        if (running_ || !jobs_.empty() || stopping_)
            return false;
        // Claimed under the lock that made the test: the worker's wait demands !running_, so it
        // cannot start a step beside this one.
        running_ = true;
        runner_ = std::this_thread::get_id();
        ++queued_;
    }
    job();
    bool more = false;
    {
        std::lock_guard lock(mutex_);
        running_ = false;
        runner_ = {};
        ++finished_;
        more = !jobs_.empty();
    }
    done_.notify_all();
    // The wake-up sent by async() during the inline step may have been spent while running_ was
    // still set.
    if (more)
        wake_.notify_one(); // steps the inline one queued
    return true;
}

void ShellQueue::flush()
{
    std::unique_lock lock(mutex_);
    if (running_ && runner_ == std::this_thread::get_id())
        return;
    // With queued_ at 5 and finished_ at 3 this returns once finished_ reaches 5; steps queued
    // later are not waited for.
    const std::uint64_t target = queued_;
    done_.wait(lock, [&] { return finished_ >= target; });
}

bool ShellQueue::isCurrent() const
{
    std::lock_guard lock(mutex_);
    return running_ && runner_ == std::this_thread::get_id();
}

void ShellQueue::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return (stopping_ || !jobs_.empty()) && !running_; });
        if (jobs_.empty())
            return; // stopping, and everything has run
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        running_ = true;
        runner_ = std::this_thread::get_id();
        lock.unlock();
        job();
        // Destroys the captures while the mutex is free, as their destructors may call into this
        // queue.
        job = nullptr;
        lock.lock();
        running_ = false;
        runner_ = {};
        ++finished_;
        done_.notify_all();
    }
}

} // namespace vazu
