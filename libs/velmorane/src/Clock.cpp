#include "velmorane/Clock.h"

#include "base/TimerThread.h"

#include <algorithm>
#include <chrono>

namespace velmorane {

namespace {

// The steady clock, with base's timer thread for the timers.
class SystemClock final : public Clock {
public:
    class Timer final : public ClockTimer {
    public:
        explicit Timer(base::TimerQueue::Handle handle) : handle_(std::move(handle)) {}
        void cancel() override { handle_.cancel(); }

    private:
        base::TimerQueue::Handle handle_;
    };

    double now() const override
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    std::shared_ptr<ClockTimer> schedule(double delay, double period, double, std::function<void()> tick) override
    {
        // An endless delay or period means the cap (never, in practice),
        // where the queue would read a delay that is not finite as zero.
        return std::make_shared<Timer>(timers_.add(std::min(delay, 1e9), std::move(tick), std::min(period, 1e9)));
    }

private:
    base::TimerThread timers_;
};

} // namespace

std::shared_ptr<Clock> Clock::system()
{
    static const std::shared_ptr<SystemClock> clock = std::make_shared<SystemClock>();
    return clock;
}

} // namespace velmorane
