/*
 * Runs jobs one at a time on a single worker thread, in the order async() took them. The mutex
 * guards the job list, the stop flag and two counters: async() raises queued_, run() raises
 * finished_ after a job, and flush() compares the two. Stopping does not drop jobs, since run()
 * leaves its loop only when the list is empty.
 */
#include "platform/SerialQueue.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace vazu::platform {

SerialQueue::SerialQueue(QString label, Priority priority)
    : label_(std::move(label))
{
    worker_ = std::thread([this, priority] { run(priority); });
    // Thread names are cut at 15 bytes; the tail of the label says the most.
    QByteArray name = label_.toUtf8();
    if (name.size() > 15)
        name = name.right(15);
    pthread_setname_np(worker_.native_handle(), name.constData());
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) {
        if (isCurrent())
            worker_.detach();
        else
            worker_.join();
    }
}

void SerialQueue::async(std::function<void()> job)
{
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        ++queued_;
    }
    wake_.notify_one();
}

void SerialQueue::flush()
{
    // A job that waited here for itself would never finish.
    if (isCurrent())
        return;
    std::unique_lock lock(mutex_);
    // Later jobs are not waited for: with queued_ at 5 and finished_ at 3, two more jobs end the
    // wait.
    const std::uint64_t target = queued_;
    done_.wait(lock, [&] { return finished_ >= target; });
}

bool SerialQueue::isCurrent() const
{
    return std::this_thread::get_id() == worker_.get_id();
}

void SerialQueue::run(Priority priority)
{
    if (priority == Priority::background) {
        // Linux keeps a nice value per thread; failing to lower it is harmless.
        (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
    }
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty())
            return; // stopping, and everything has run
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        // Destroys the job's captures while unlocked, as their destructors may call async().
        job = nullptr;
        lock.lock();
        ++finished_;
        done_.notify_all();
    }
}

} // namespace vazu::platform
