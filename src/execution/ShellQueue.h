#pragma once

// ShellQueue: the serial queue of one persistent shell. Its steps run one
// at a time, in the order they were queued, as on any serial queue:
//
//     auto queue = std::make_shared<vazu::ShellQueue>("com.zendarlowe.persistent-shell");
//     queue->async([] { ... });            // on the queue's own thread
//     if (!queue->runNowIfIdle(step))      // here and now, if nothing else runs
//         queue->async(step);
//     queue->flush();                      // every step queued before has run
//
// runNowIfIdle() runs a step on the calling thread when no step is running
// and none is waiting; the step then still runs alone and in order, only
// without waking the queue's thread for it (a thread wake-up costs tens of
// microseconds, which a shell round trip pays several times). It is for
// short steps that never block: a step that may wait goes through async().
// A step run this way may queue further steps; they run after it.
//
// The destructor runs what is still queued, then joins the thread. flush()
// from a step of this queue returns at once.

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vazu {

class ShellQueue {
public:
    explicit ShellQueue(const QString &label);
    ~ShellQueue();
    ShellQueue(const ShellQueue &) = delete;
    ShellQueue &operator=(const ShellQueue &) = delete;

    void async(std::function<void()> job);
    // True when `job` ran; false (and `job` untouched) when the queue was busy.
    bool runNowIfIdle(const std::function<void()> &job);
    void flush();
    // True while a step of this queue runs on the calling thread.
    bool isCurrent() const;

private:
    void run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<std::function<void()>> jobs_;
    std::uint64_t queued_ = 0;
    std::uint64_t finished_ = 0;
    bool running_ = false; // a step runs, on the thread or inline
    std::thread::id runner_; // the thread it runs on
    bool stopping_ = false;
    std::thread worker_;
};

} // namespace vazu
