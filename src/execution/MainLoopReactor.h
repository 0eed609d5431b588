#pragma once

// MainLoopReactor: a Reactor on the Qt main event loop. Pipe ends and
// process descriptors are watched in an epoll set of its own, which one
// socket notifier watches for the main loop (a run's watches then cost no
// notifier of their own, and none of the event dispatcher's wake-ups that
// come with making and dropping one); timers with one precise QTimer armed
// for the earliest deadline.
//
//     ChildProcess::Options options;
//     options.reactor = &vazu::MainLoopReactor::shared();
//
// Meant for the runs whose result goes to the main thread in any case (the
// runner, the session's one-shot road and persistent shell): their output and their end are
// read where the result is wanted, so the end of a run wakes one thread,
// not the reactor thread and then the main thread. Their handlers wait for
// the main loop, as any work of the main thread does.
//
// The persistent shell's output is read here too: its reply then wakes the
// main thread alone. ChildProcess::waitForExit asks the process descriptor,
// so it holds for a child bound here while the main loop waits.

#include "execution/Reactor.h"
#include "base/TimerQueue.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <unordered_map>

class QSocketNotifier;

namespace vazu {

class MainLoopReactor final : public QObject, public Reactor {
    Q_OBJECT
public:
    // The program's one instance, on the thread of the QCoreApplication,
    // which must exist. It lives for the whole program.
    static MainLoopReactor &shared();

    void post(std::function<void()> job) override;
    bool watch(int fd, std::uint32_t events, FdHandler handler) override;
    void unwatch(int fd) override;
    std::uint64_t addTimer(double seconds, std::function<void()> job) override;
    void cancelTimer(std::uint64_t id) override;
    bool isCurrent() const override;

private:
    MainLoopReactor();
    void rearm();
    void runDueTimers();
    void dispatch();

    base::TimerQueue timers_;
    QTimer timer_; // main thread only, as everything below
    int epoll_ = -1;
    QSocketNotifier *notifier_ = nullptr; // made with the first watch, on the main thread
    // Events carry a token, not the descriptor: a descriptor closed and
    // reused within one round must not reach the new watcher.
    std::unordered_map<std::uint64_t, std::shared_ptr<FdHandler>> handlers_;
    std::unordered_map<int, std::uint64_t> tokens_;
    std::uint64_t nextToken_ = 1;
};

} // namespace vazu
