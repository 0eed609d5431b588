#pragma once

// TimerQueue: one-shot timers ordered by deadline on the steady clock (a
// reactor's timers, the link library's clock). Any thread may add and
// cancel; the thread that owns the queue takes the due jobs one at a time
// and runs them outside the queue's lock, so a job may add or cancel timers
// itself.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace base {

class TimerQueue {
public:
    struct Added {
        std::uint64_t id;
        bool isEarliest; // its deadline is now the first one
    };

    // `seconds` below zero or not finite count as zero.
    Added add(double seconds, std::function<void()> job);
    void cancel(std::uint64_t id);

    // Milliseconds until the first deadline (rounded up, at most a minute),
    // 0 when one is due, nothing when the queue is empty.
    std::optional<int> msUntilNext() const;

    // The first job whose deadline has passed, taken off the queue; an
    // empty function when none is due.
    std::function<void()> takeDue();

    static std::int64_t nowNs();

private:
    struct Timer {
        std::uint64_t id;
        std::function<void()> job;
    };
    mutable std::mutex mutex_;
    std::multimap<std::int64_t, Timer> timers_; // by deadline in ns
    std::unordered_map<std::uint64_t, std::int64_t> index_;
    std::uint64_t nextId_ = 1;
};

} // namespace base
