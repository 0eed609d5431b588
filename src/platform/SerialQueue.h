#pragma once

// SerialQueue: one worker thread running jobs one after another, in the
// order they were queued (a serial background queue with a label).
//
//     vazu::platform::SerialQueue queue("com.zendarlowe.aliases");
//     queue.async([copy] { write(copy); });
//     queue.flush();   // returns once every job queued before it has run
//
// A queue made with Priority::background runs its worker at a lower
// scheduling priority (nice 10), so that waking it never takes the CPU from
// the thread that queued the job (the stores' saves).
//
// The destructor runs what is still queued, then joins the worker. flush()
// called from a job of the same queue returns at once (it cannot wait for
// itself). Jobs must not throw.

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vazu::platform {

class SerialQueue {
public:
    enum class Priority { normal, background };

    explicit SerialQueue(QString label, Priority priority = Priority::normal);
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    const QString &label() const { return label_; }

    // Queues a job and returns at once.
    void async(std::function<void()> job);

    // Blocks until every job queued before this call has finished.
    void flush();

    // True on the queue's own worker thread.
    bool isCurrent() const;

private:
    void run(Priority priority);

    QString label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<std::function<void()>> jobs_;
    std::uint64_t queued_ = 0;
    std::uint64_t finished_ = 0;
    bool stopping_ = false;
    std::thread worker_;
};

} // namespace vazu::platform
