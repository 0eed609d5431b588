#pragma once

// ProcessReactor: the one thread that watches every child process of the
// program: pipe ends, process descriptors (pidfd) and timers, all in one
// epoll set, so no run blocks a thread of its own while it waits.
//
//     auto &reactor = vazu::ProcessReactor::shared();
//     reactor.post([] { ... });                       // runs on the reactor
//     auto id = reactor.addTimer(0.1, [] { ... });    // once, 0.1 s from now
//     reactor.cancelTimer(id);
//
// Handlers and timers run on the reactor thread, one at a time, and must
// never block. Watches are added and removed on the reactor thread only
// (from a handler, a timer or a posted job); posting and timers work from
// any thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <memory>
#include <unordered_map>
#include <vector>

namespace vazu {

class ProcessReactor {
public:
    using FdHandler = std::function<void(std::uint32_t events)>;

    static ProcessReactor &shared();

    ProcessReactor();
    ~ProcessReactor();
    ProcessReactor(const ProcessReactor &) = delete;
    ProcessReactor &operator=(const ProcessReactor &) = delete;

    // Queues `job` to run on the reactor thread; always queued, also when
    // called there, so a caller never re-enters its own handler.
    void post(std::function<void()> job);

    // Reactor thread only. Level-triggered; `events` are EPOLLIN etc.
    bool watch(int fd, std::uint32_t events, FdHandler handler);
    void unwatch(int fd);

    // Any thread. A timer runs once; cancelling one that ran does nothing.
    std::uint64_t addTimer(double seconds, std::function<void()> job);
    void cancelTimer(std::uint64_t id);

    bool isCurrent() const;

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

    std::mutex mutex_; // guards posted_, timers_, timerIndex_
    std::vector<std::function<void()>> posted_;
    struct Timer {
        std::uint64_t id;
        std::function<void()> job;
    };
    std::multimap<std::int64_t, Timer> timers_; // deadline in ns (steady clock)
    std::unordered_map<std::uint64_t, std::int64_t> timerIndex_;
    std::uint64_t nextTimerId_ = 1;

    // Reactor thread only.
    std::unordered_map<std::uint64_t, std::shared_ptr<FdHandler>> handlers_;
    std::unordered_map<int, std::uint64_t> tokens_;
    std::uint64_t nextToken_ = 1;

    std::thread thread_;
};

} // namespace vazu
