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
// Several objects can share one thread (EventLoop): each then has its own
// context object and poster on it, and the thread ends with its last user.
// The WebSocket listener and every connection it accepts share one loop, so
// that a thousand connections cost no thread each.
//
//     auto loop = std::make_shared<EventLoop>("com.velmorane.wslistener");
//     EventThread a(loop), b(loop);                // both run on one thread
//
// post() is safe from any thread and does nothing once stop() has begun.
// stop() runs its clean-up job on the thread, cuts the signals of the
// context's children to it, drops the jobs still queued for it and deletes
// the context object (and so every child). Called from the thread itself (an
// owner released inside its own callback) it cannot wait: the context is
// then deleted when control returns to the loop, and a thread of its own is
// left to finish and is reaped by a helper.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

class QThread;

namespace velmorane::detail {

// A thread running a Qt event loop, shared by the EventThreads made on it.
// Released last on the thread itself, it quits and a helper reaps it.
class EventLoop {
public:
    explicit EventLoop(const QString &label);
    ~EventLoop();
    EventLoop(const EventLoop &) = delete;
    EventLoop &operator=(const EventLoop &) = delete;

    QThread *thread() const { return thread_; }
    bool isCurrent() const;
    // Lives on the thread for the loop's whole life; runs the jobs that
    // outlive one context (its deletion).
    QObject *dispatcher() const { return dispatcher_; }

private:
    QThread *thread_ = nullptr;
    QObject *dispatcher_ = nullptr;
};

class EventThread {
public:
    // A thread of its own, named `label`.
    explicit EventThread(const QString &label);
    // A context on a shared loop.
    explicit EventThread(std::shared_ptr<EventLoop> loop);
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
    // Absent once stop() has run.
    const std::shared_ptr<EventLoop> &loop() const { return loop_; }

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

    // Runs `cleanup` as the context's last job, then deletes the context and
    // lets go of the loop (which ends with its last user). Idempotent.
    void stop(const std::function<void()> &cleanup = {});

private:
    std::shared_ptr<EventLoop> loop_;
    QThread *thread_ = nullptr; // compared only, once stop() has run
    QObject *context_ = nullptr;
    std::shared_ptr<Poster> poster_;
    bool stopped_ = false;
};

} // namespace velmorane::detail
