#pragma once

// TimerQueue: timers ordered by deadline on the steady clock (a reactor's
// timers, the timer thread under the link library's clock). Any thread may
// add and cancel; the thread that owns the queue takes the due jobs one at a
// time and runs them outside the queue's lock, so a job may add or cancel
// timers itself.
//
//     const auto once = queue.add(1.5, [] { ... });         // in 1.5 s
//     const auto ticker = queue.add(30, [] { ... }, 30);    // every 30 s
//     queue.cancel(once.id);
//     TimerQueue::Handle handle = queue.handle(ticker.id);  // for another owner
//     handle.cancel();
//
// A repeating timer goes back on the queue, one period after the deadline it
// had, when its job is taken, before the job runs: a cancel from the job
// itself (or from any thread while it runs) ends it, and a late owner gets
// the missed ticks back to back. The job is one object for all its ticks.
//
// A Handle is a copyable cancel right that holds the queue weakly: it may
// outlive the queue (its cancel then does nothing) and may be used from any
// thread. Dropping a Handle cancels nothing. Jobs must not throw.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace base {

class TimerQueue {
    struct State;

public:
    class Handle {
    public:
        Handle() = default;
        // Stops further runs of the timer; a job already taken still runs.
        // Idempotent; nothing once the queue is gone.
        void cancel() const;

    private:
        friend class TimerQueue;
        Handle(std::weak_ptr<State> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}
        std::weak_ptr<State> state_;
        std::uint64_t id_ = 0;
    };

    struct Added {
        std::uint64_t id;
        bool isEarliest; // its deadline is now the first one
    };

    TimerQueue();
    ~TimerQueue();
    TimerQueue(const TimerQueue &) = delete;
    TimerQueue &operator=(const TimerQueue &) = delete;

    // Runs `job` `seconds` from now, then every `period` seconds when
    // `period` is above zero. `seconds` below zero or not finite count as
    // zero; a `period` that is not finite counts as zero (once). Both are
    // capped at 1e9 s; a period is at least one nanosecond.
    Added add(double seconds, std::function<void()> job, double period = 0);
    void cancel(std::uint64_t id);
    Handle handle(std::uint64_t id) const;

    // The first deadline (nowNs() scale), nothing when the queue is empty.
    std::optional<std::int64_t> nextDeadlineNs() const;

    // Milliseconds until the first deadline (rounded up, at most a minute),
    // 0 when one is due, nothing when the queue is empty.
    std::optional<int> msUntilNext() const;

    // The first job whose deadline has passed, taken off the queue (a
    // repeating one is put back for its next deadline); an empty function
    // when none is due.
    std::function<void()> takeDue();

    static std::int64_t nowNs();

private:
    std::shared_ptr<State> state_; // held weakly by the handles
};

} // namespace base
