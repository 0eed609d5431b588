#pragma once

// ProcessReactor: the thread that watches the child processes of the
// program (all but those bound to the main loop): pipe ends, process
// descriptors (pidfd) and timers, all in one epoll set, so no run blocks a
// thread of its own while it waits.
//
//     auto &reactor = vazu::ProcessReactor::shared();
//     reactor.post([] { ... });                       // runs on the reactor
//     auto id = reactor.addTimer(0.1, [] { ... });    // once, 0.1 s from now
//     reactor.cancelTimer(id);
//
// Handlers and timers run on the reactor thread, one at a time; see
// Reactor for the rules. A timer added from another thread wakes the
// reactor only when it is due before the reactor would wake anyway (a run's
// limit, added and cancelled by every run, usually is not).

#include "execution/Reactor.h"
#include "base/TimerQueue.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace vazu {

class ProcessReactor final : public Reactor {
public:
    static ProcessReactor &shared();

    ProcessReactor();
    ~ProcessReactor() override;
    ProcessReactor(const ProcessReactor &) = delete;
    ProcessReactor &operator=(const ProcessReactor &) = delete;

    void post(std::function<void()> job) override;
    bool watch(int fd, std::uint32_t events, FdHandler handler) override;
    void unwatch(int fd) override;
    std::uint64_t addTimer(double seconds, std::function<void()> job) override;
    void cancelTimer(std::uint64_t id) override;
    bool isCurrent() const override;

private:
    void run();
    void wake();
    int nextTimeoutMs();
    void runDueTimers();
    void runPosted();

    int epoll_ = -1;
    int wakeFd_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> wakePending_{false}; // wakeFd_ written, not yet read
    // Until when (TimerQueue::nowNs) the reactor sleeps: the minimum while
    // it is awake (a timer added then may be missed by the wait it is about
    // to start), the maximum when no timer wakes it.
    std::atomic<std::int64_t> sleepsUntilNs_{std::numeric_limits<std::int64_t>::min()};

    std::mutex mutex_; // guards posted_
    std::vector<std::function<void()>> posted_;
    base::TimerQueue timers_;

    // Reactor thread only.
    std::unordered_map<std::uint64_t, std::shared_ptr<FdHandler>> handlers_;
    std::unordered_map<int, std::uint64_t> tokens_;
    std::uint64_t nextToken_ = 1;

    std::thread thread_;
};

} // namespace vazu
