#pragma once

// Clock: the time source and timers of the library's objects, injectable so
// that schedules (reconnect delays, connect time-outs, heartbeats) can be
// driven by a test clock.
//
//     auto timer = clock->schedule(1.5, 0, 0.005, [] { ... });   // once, in 1.5 s
//     auto ticker = clock->schedule(30, 30, 0.05, [] { ... });   // every 30 s
//     timer->cancel();
//
// Ticks may run on any thread (the system clock has one thread of its own);
// objects hop to their own thread from there. A tick must not block.

#include <functional>
#include <memory>

namespace velmorane {

class ClockTimer {
public:
    virtual ~ClockTimer() = default;
    // Stops further ticks; a tick already running finishes. Idempotent.
    virtual void cancel() = 0;
};

class Clock {
public:
    virtual ~Clock() = default;

    // Seconds on a monotonic scale with an arbitrary origin.
    virtual double now() const = 0;

    // Calls `tick` once `delay` seconds from now, then every `period`
    // seconds when `period` is above zero. `leeway` is the lateness the
    // caller allows (seconds).
    virtual std::shared_ptr<ClockTimer> schedule(double delay, double period, double leeway,
                                                 std::function<void()> tick) = 0;

    // The process's real clock: steady time, timers on one base::TimerThread.
    static std::shared_ptr<Clock> system();
};

} // namespace velmorane
