#pragma once

// Reactor: where a child process is watched. A child is bound to one
// reactor for its whole life; its pipe ends, its process descriptor and its
// timers are watched there, and every handler of it runs on the reactor's
// thread, one at a time. Two kinds exist:
//
//   ProcessReactor   a thread of its own with one epoll set, shared by all
//                    children that do not ask for another (the default);
//   MainLoopReactor  the Qt main event loop, for runs whose result the main
//                    thread waits for anyway: the end of such a run then
//                    wakes one thread instead of two.
//
// Watches are added and removed on the reactor's thread only (from a
// handler, a timer or a posted job); posting and timers work from any
// thread. Handlers and timers must never block.

#include <cstdint>
#include <functional>

namespace vazu {

class Reactor {
public:
    using FdHandler = std::function<void(std::uint32_t events)>;

    virtual ~Reactor() = default;

    // Queues `job` to run on the reactor's thread; always queued, also when
    // called there, so a caller never re-enters its own handler.
    virtual void post(std::function<void()> job) = 0;

    // Runs `job` at once when called on the reactor's thread, else posts it.
    // For steps that call no handler and only need the reactor's thread.
    void runOrPost(std::function<void()> job)
    {
        if (isCurrent())
            job();
        else
            post(std::move(job));
    }

    // Reactor thread only. Level-triggered; `events` are EPOLLIN etc. (the
    // main loop watches for reading only). The handler gets the events epoll
    // reported, EPOLLHUP and EPOLLERR among them. False when `fd` is watched
    // already or cannot be watched.
    virtual bool watch(int fd, std::uint32_t events, FdHandler handler) = 0;
    virtual void unwatch(int fd) = 0;

    // Any thread. A timer runs once; cancelling one that ran does nothing.
    virtual std::uint64_t addTimer(double seconds, std::function<void()> job) = 0;
    virtual void cancelTimer(std::uint64_t id) = 0;

    virtual bool isCurrent() const = 0;
};

} // namespace vazu
