#include "base/TimerQueue.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace base {

std::int64_t TimerQueue::nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TimerQueue::Added TimerQueue::add(double seconds, std::function<void()> job)
{
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    if (seconds > 1e9)
        seconds = 1e9;
    const std::int64_t deadline = nowNs() + static_cast<std::int64_t>(seconds * 1e9);
    std::lock_guard lock(mutex_);
    const std::uint64_t id = nextId_++;
    auto at = timers_.emplace(deadline, Timer{id, std::move(job)});
    index_[id] = deadline;
    return {id, at == timers_.begin()};
}

void TimerQueue::cancel(std::uint64_t id)
{
    std::function<void()> dropped; // destroyed outside the lock
    std::lock_guard lock(mutex_);
    auto at = index_.find(id);
    if (at == index_.end())
        return;
    auto [first, last] = timers_.equal_range(at->second);
    for (auto it = first; it != last; ++it) {
        if (it->second.id == id) {
            dropped = std::move(it->second.job);
            timers_.erase(it);
            break;
        }
    }
    index_.erase(at);
}

std::optional<int> TimerQueue::msUntilNext() const
{
    std::lock_guard lock(mutex_);
    if (timers_.empty())
        return std::nullopt;
    const std::int64_t wait = timers_.begin()->first - nowNs();
    if (wait <= 0)
        return 0;
    return static_cast<int>(std::min<std::int64_t>((wait + 999999) / 1000000, 60000));
}

std::function<void()> TimerQueue::takeDue()
{
    std::lock_guard lock(mutex_);
    if (timers_.empty() || timers_.begin()->first > nowNs())
        return {};
    auto it = timers_.begin();
    auto job = std::move(it->second.job);
    index_.erase(it->second.id);
    timers_.erase(it);
    if (!job)
        return [] {}; // a timer without a job is still due: the caller goes on
    return job;
}

} // namespace base
