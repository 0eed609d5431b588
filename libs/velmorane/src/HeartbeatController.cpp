#include "velmorane/HeartbeatController.h"

#include "EventThread.h"

#include <algorithm>
#include <cmath>

namespace velmorane {

HeartbeatController::HeartbeatController(double interval, double timeout, std::shared_ptr<Clock> clock)
    : clock_(clock ? std::move(clock) : Clock::system()), interval_(interval), timeout_(timeout),
      thread_(std::make_unique<detail::EventThread>(QStringLiteral("com.velmorane.heartbeat")))
{
}

HeartbeatController::~HeartbeatController()
{
    stop();
    thread_->stop();
}

double HeartbeatController::interval() const
{
    std::lock_guard lock(lock_);
    return interval_;
}

void HeartbeatController::setInterval(double seconds)
{
    std::lock_guard lock(lock_);
    interval_ = seconds;
}

double HeartbeatController::timeout() const
{
    std::lock_guard lock(lock_);
    return timeout_;
}

void HeartbeatController::setTimeout(double seconds)
{
    std::lock_guard lock(lock_);
    timeout_ = seconds;
}

void HeartbeatController::setOnSendPing(Callback callback)
{
    std::lock_guard lock(lock_);
    onSendPing_ = std::move(callback);
}

void HeartbeatController::setOnTimeout(Callback callback)
{
    std::lock_guard lock(lock_);
    onTimeout_ = std::move(callback);
}

double HeartbeatController::pingLeeway(double interval)
{
    const double ms = std::trunc(1000.0 * std::min(0.05, interval / 10.0));
    return std::max(1.0, ms) / 1000.0;
}

double HeartbeatController::checkPeriod(double timeout)
{
    return std::max(0.01, std::min(0.5, timeout / 2.0));
}

void HeartbeatController::start()
{
    double interval;
    double timeout;
    {
        std::lock_guard lock(lock_);
        if (!isRunning_) {
            isRunning_ = true;
            pingSentAt_.reset();
            hasPendingPing_ = false;
        }
        interval = interval_;
        timeout = timeout_;
        activeTimeout_ = timeout;
    }
    auto poster = thread_->poster();
    Clock *clock = clock_.get();
    auto ping = clock_->schedule(interval, interval, pingLeeway(interval), [poster, clock, this] {
        const double firedAt = clock->now();
        poster->post([this, firedAt] { pingTick(firedAt); });
    });
    const double period = checkPeriod(timeout);
    auto check = clock_->schedule(period, period, 0.005, [poster, clock, this] {
        const double firedAt = clock->now();
        poster->post([this, firedAt] { timeoutTick(firedAt); });
    });
    std::shared_ptr<ClockTimer> oldPing;
    std::shared_ptr<ClockTimer> oldCheck;
    {
        std::lock_guard lock(lock_);
        oldPing = std::exchange(pingTimer_, ping);
        oldCheck = std::exchange(timeoutTimer_, check);
    }
    // A second start replaces the timers; the first pair must not keep ticking.
    if (oldPing)
        oldPing->cancel();
    if (oldCheck)
        oldCheck->cancel();
}

void HeartbeatController::stop()
{
    std::shared_ptr<ClockTimer> ping;
    std::shared_ptr<ClockTimer> check;
    {
        std::lock_guard lock(lock_);
        ping = std::move(pingTimer_);
        check = std::move(timeoutTimer_);
        pingTimer_.reset();
        timeoutTimer_.reset();
        isRunning_ = false;
        hasPendingPing_ = false;
        pingSentAt_.reset();
    }
    if (ping)
        ping->cancel();
    if (check)
        check->cancel();
}

void HeartbeatController::receivedPong()
{
    std::lock_guard lock(lock_);
    hasPendingPing_ = false;
    pingSentAt_.reset();
}

void HeartbeatController::pingTick(double firedAt)
{
    Callback callback;
    {
        std::lock_guard lock(lock_);
        if (!isRunning_)
            return;
        hasPendingPing_ = true;
        pingSentAt_ = firedAt;
        callback = onSendPing_;
    }
    if (callback)
        callback();
}

void HeartbeatController::timeoutTick(double firedAt)
{
    Callback callback;
    {
        std::lock_guard lock(lock_);
        if (!isRunning_ || !hasPendingPing_ || !pingSentAt_ || firedAt - *pingSentAt_ < activeTimeout_)
            return;
        hasPendingPing_ = false;
        pingSentAt_.reset();
        callback = onTimeout_;
    }
    if (callback)
        callback();
}

} // namespace velmorane
