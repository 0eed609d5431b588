#pragma once

// EventThread: a serial context of its own for one library object: a thread
// running a Qt event loop, and a context object living there that Qt objects
// of that thread are parented to.
//
//     EventThread thread("com.velmorane.httpserver");
//     thread.post([this] { ... });                 // runs later, in order
//     thread.runSync([this] { socket = new QTcpSocket(thread.context()); });
//     thread.stop([this] { ... tear down ... });   // last job, then joined
//
// post() is safe from any thread and does nothing once stop() has begun.
// stop() runs its clean-up job on the thread, deletes the context object
// (and so every child) as the loop ends, and joins the thread. Called from
// the thread itself (an owner released inside its own callback) it cannot
// join: the thread is then left to finish and is reaped by a helper.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

class QThread;

namespace velmorane::detail {

class EventThread {
public:
    explicit EventThread(const QString &label);
    ~EventThread();
    EventThread(const EventThread &) = delete;
    EventThread &operator=(const EventThread &) = delete;

    // Queues a job on the thread; dropped once stop() has begun.
    void post(std::function<void()> job) const;
    // Runs a job on the thread and waits for it (runs it at once when called
    // on the thread). Does nothing once stop() has begun.
    void runSync(const std::function<void()> &job) const;
    bool isCurrent() const;
    QObject *context() const { return context_; }
    QThread *thread() const { return thread_; }

    // A handle that posts to this thread and outlives it harmlessly, for
    // timers of other threads (a Clock) that must reach this thread.
    class Poster {
    public:
        void post(std::function<void()> job);
        void close();

    private:
        friend class EventThread;
        std::mutex mutex_;
        QObject *context_ = nullptr;
        bool open_ = true;
    };
    std::shared_ptr<Poster> poster() const { return poster_; }

    // Runs `cleanup` as the thread's last job, then ends and joins it.
    // Idempotent.
    void stop(const std::function<void()> &cleanup = {});

private:
    QThread *thread_ = nullptr;
    QObject *context_ = nullptr;
    std::shared_ptr<Poster> poster_;
    bool stopped_ = false;
};

} // namespace velmorane::detail
