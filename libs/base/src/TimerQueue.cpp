/*
 * Keeps jobs ordered by steady-clock deadline and hands them out one at a time, starting no thread
 * of its own. A caller files jobs with add(), sleeps for as long as nextDeadlineNs() or
 * msUntilNext() says, then calls takeDue() until it returns an empty function. Jobs run in the
 * caller, outside the mutex, so they may add or cancel timers themselves.
 */
#include "base/TimerQueue.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace base {

struct TimerQueue::State {
    struct Timer {
        std::uint64_t id;
        std::int64_t periodNs; // 0: once
        std::function<void()> job;
    };

    void cancel(std::uint64_t id)
    {
        // Declared before the lock, so it is destroyed after it: a capture's destructor may call
        // back into this queue, and the mutex is not recursive.
        std::function<void()> dropped; // destroyed outside the lock
        std::lock_guard lock(mutex);
        auto at = index.find(id);
        if (at == index.end())
            return;
        // Timers may share a deadline, so the id picks the right one among the equal keys.
        auto [first, last] = timers.equal_range(at->second);
        for (auto it = first; it != last; ++it) {
            if (it->second.id == id) {
                dropped = std::move(it->second.job);
                timers.erase(it);
                break;
            }
        }
        index.erase(at);
    }

    mutable std::mutex mutex;
    std::multimap<std::int64_t, Timer> timers; // by deadline in ns
    // The deadline each pending id is filed under. It must equal the timer's key in the map, or
    // cancel() searches the wrong range.
    std::unordered_map<std::uint64_t, std::int64_t> index;
    std::uint64_t nextId = 1;
};

namespace {

std::int64_t toNs(double seconds)
{
    // NaN, infinite and negative delays mean due at once.
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    // The cap gives at most 1e18 ns, which fits in 64 bits with room to add the current time.
    return static_cast<std::int64_t>(std::min(seconds, 1e9) * 1e9);
}

} // namespace

// Does nothing once the state is gone, so a handle may outlive its queue.
void TimerQueue::Handle::cancel() const
{
    if (auto state = state_.lock())
        state->cancel(id_);
}

TimerQueue::TimerQueue() : state_(std::make_shared<State>())
{
}

TimerQueue::~TimerQueue() = default;

std::int64_t TimerQueue::nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TimerQueue::Added TimerQueue::add(double seconds, std::function<void()> job, double period)
{
    // A positive period below one nanosecond becomes 1, since 0 would turn the timer into a
    // one-shot.
    const std::int64_t periodNs = std::isfinite(period) && period > 0 ? std::max<std::int64_t>(toNs(period), 1) : 0;
    if (periodNs > 0 && job) {
        // Every tick runs the same object, so state a job keeps lasts.
        job = [shared = std::make_shared<std::function<void()>>(std::move(job))] { (*shared)(); };
    }
    const std::int64_t deadline = nowNs() + toNs(seconds);
    std::lock_guard lock(state_->mutex);
    const std::uint64_t id = state_->nextId++;
    auto at = state_->timers.emplace(deadline, State::Timer{id, periodNs, std::move(job)});
    state_->index[id] = deadline;
    // Equal deadlines go in behind the existing ones, so a tie does not count as earliest: a
    // waiter already wakes at that time.
    return {id, at == state_->timers.begin()};
}

void TimerQueue::cancel(std::uint64_t id)
{
    state_->cancel(id);
}

TimerQueue::Handle TimerQueue::handle(std::uint64_t id) const
{
    return Handle(state_, id);
}

std::optional<std::int64_t> TimerQueue::nextDeadlineNs() const
{
    std::lock_guard lock(state_->mutex);
    if (state_->timers.empty())
        return std::nullopt;
    return state_->timers.begin()->first;
}

std::optional<int> TimerQueue::msUntilNext() const
{
    const auto deadline = nextDeadlineNs();
    if (!deadline)
        return std::nullopt;
    const std::int64_t wait = *deadline - nowNs();
    if (wait <= 0)
        return 0;
    // Rounds up, so 1 ns left gives 1 ms and 1500000 ns gives 2; rounding down would give 0 and
    // make the caller spin until the deadline.
    return static_cast<int>(std::min<std::int64_t>((wait + 999999) / 1000000, 60000));
}

std::function<void()> TimerQueue::takeDue()
{
    std::lock_guard lock(state_->mutex);
    auto &timers = state_->timers;
    if (timers.empty() || timers.begin()->first > nowNs())
        return {};
    auto it = timers.begin();
    std::function<void()> job;
    if (it->second.periodNs > 0) {
        // Back on the queue before the job runs, so that the job (or anyone
        // while it runs) can cancel it.
        job = it->second.job;
        auto node = timers.extract(it);
        // Counts from the old deadline, not from now, so ticks do not drift. With a 10 ms period,
        // a tick due at 100 ms but taken at 135 is refiled at 110, and missed ticks come out one
        // per call.
        node.key() += node.mapped().periodNs;
        state_->index[node.mapped().id] = node.key();
        timers.insert(std::move(node));
    } else {
        job = std::move(it->second.job);
        state_->index.erase(it->second.id);
        timers.erase(it);
    }
    if (!job)
        return [] {}; // a timer without a job is still due: the caller goes on
    return job;
}

} // namespace base
