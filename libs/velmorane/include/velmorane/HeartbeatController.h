#pragma once

// HeartbeatController: keeps a connection's liveness in view. It asks its
// owner to send a ping every `interval` seconds and reports when no pong was
// reported within `timeout` seconds of the last ping. It sends nothing
// itself: the owner wires onSendPing to its transport, calls receivedPong()
// for each pong and decides what a time-out means.
//
//     velmorane::HeartbeatController heartbeat(30, 10);
//     heartbeat.setOnSendPing([&] { transport->send(ping, {}); });
//     heartbeat.setOnTimeout([&] { transport->close(); });
//     heartbeat.start();
//     ... heartbeat.receivedPong();
//
// With an interval of 30 s and a time-out of 10 s the ping timer allows a
// 50 ms leeway and pongs are checked every 0.5 s, so a missing pong is
// reported between 10 and about 10.5 s after its ping; the controller keeps
// running after a time-out. `interval` and `timeout` are read by start().
// Starting again while running replaces the timers (the old ones stop).
//
// Both callbacks run on the controller's own thread ("com.velmorane.heartbeat");
// start(), stop() and receivedPong() may be called from any thread. Releasing
// the controller stops it.

#include "velmorane/Clock.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace velmorane {

namespace detail {
class EventThread;
}

class HeartbeatController {
public:
    using Callback = std::function<void()>;

    HeartbeatController(double interval, double timeout, std::shared_ptr<Clock> clock = Clock::system());
    ~HeartbeatController();
    HeartbeatController(const HeartbeatController &) = delete;
    HeartbeatController &operator=(const HeartbeatController &) = delete;

    double interval() const;
    void setInterval(double seconds);
    double timeout() const;
    void setTimeout(double seconds);

    void setOnSendPing(Callback callback);
    void setOnTimeout(Callback callback);

    void start();
    void stop();
    void receivedPong();

    // The ping timer's leeway: max(1 ms, trunc(1000 * min(0.05, interval / 10)) ms), in seconds.
    static double pingLeeway(double interval);
    // The pong check period: max(0.01, min(0.5, timeout / 2)) seconds.
    static double checkPeriod(double timeout);

private:
    void pingTick(double firedAt);
    void timeoutTick(double firedAt);

    const std::shared_ptr<Clock> clock_;
    mutable std::mutex lock_;
    double interval_;
    double timeout_;
    double activeTimeout_ = 0;
    Callback onSendPing_;
    Callback onTimeout_;
    std::shared_ptr<ClockTimer> pingTimer_;
    std::shared_ptr<ClockTimer> timeoutTimer_;
    bool isRunning_ = false;
    std::optional<double> pingSentAt_;
    bool hasPendingPing_ = false;
    std::unique_ptr<detail::EventThread> thread_;
};

} // namespace velmorane
