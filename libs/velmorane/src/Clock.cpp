#include "velmorane/Clock.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace velmorane {

namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

// One thread that sleeps until the earliest due timer.
class SystemClock final : public Clock, public std::enable_shared_from_this<SystemClock> {
public:
    struct Entry;

    class Timer final : public ClockTimer {
    public:
        Timer(std::weak_ptr<SystemClock> clock, std::uint64_t id) : clock_(std::move(clock)), id_(id) {}
        void cancel() override
        {
            if (auto clock = clock_.lock())
                clock->cancel(id_);
        }

    private:
        std::weak_ptr<SystemClock> clock_;
        std::uint64_t id_;
    };

    SystemClock() : worker_([this] { run(); }) {}

    ~SystemClock() override
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        worker_.join();
    }

    double now() const override
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    std::shared_ptr<ClockTimer> schedule(double delay, double period, double, std::function<void()> tick) override
    {
        const auto due = std::chrono::steady_clock::now() + toDuration(delay);
        std::uint64_t id;
        {
            std::lock_guard lock(mutex_);
            id = ++lastId_;
            timers_.emplace(id, Pending{due, period, std::make_shared<std::function<void()>>(std::move(tick))});
        }
        wake_.notify_all();
        return std::make_shared<Timer>(weak_from_this(), id);
    }

private:
    struct Pending {
        SteadyTime due;
        double period;
        std::shared_ptr<std::function<void()>> tick;
    };

    static std::chrono::steady_clock::duration toDuration(double seconds)
    {
        seconds = std::clamp(seconds, 0.0, 1.0e9);
        return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    }

    void cancel(std::uint64_t id)
    {
        std::lock_guard lock(mutex_);
        timers_.erase(id);
    }

    void run()
    {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            auto next = std::min_element(timers_.begin(), timers_.end(),
                                         [](const auto &a, const auto &b) { return a.second.due < b.second.due; });
            if (next == timers_.end()) {
                wake_.wait(lock);
                continue;
            }
            if (const SteadyTime due = next->second.due; due > std::chrono::steady_clock::now()) {
                wake_.wait_until(lock, due); // the entry may go while we wait
                continue;
            }
            auto tick = next->second.tick;
            if (next->second.period > 0)
                next->second.due += toDuration(next->second.period);
            else
                timers_.erase(next);
            lock.unlock();
            (*tick)();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<std::uint64_t, Pending> timers_;
    std::uint64_t lastId_ = 0;
    bool stopping_ = false;
    std::thread worker_;
};

} // namespace

std::shared_ptr<Clock> Clock::system()
{
    static const std::shared_ptr<SystemClock> clock = std::make_shared<SystemClock>();
    return clock;
}

} // namespace velmorane
