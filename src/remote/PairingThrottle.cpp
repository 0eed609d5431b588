#include "remote/PairingThrottle.h"

#include <algorithm>
#include <chrono>

namespace vazu::remote {

namespace {

double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

constexpr int maxTrackedAddresses = 4096;

} // namespace

PairingThrottle::PairingThrottle(Clock clock) : clock_(clock ? std::move(clock) : Clock(steadySeconds))
{
}

bool PairingThrottle::allowHello(const QString &address)
{
    const double now = clock_();
    std::lock_guard guard(lock_);
    if (lockedLocked(hostWide_, now))
        return false;
    Counter &counter = perAddress_[address];
    if (lockedLocked(counter, now))
        return false;
    while (!counter.hellos.empty() && counter.hellos.front() <= now - 60)
        counter.hellos.pop_front();
    if (int(counter.hellos.size()) >= maxHellosPerMinute)
        return false;
    counter.hellos.push_back(now);
    return true;
}

bool PairingThrottle::allowVerify(const QString &address)
{
    const double now = clock_();
    std::lock_guard guard(lock_);
    if (lockedLocked(hostWide_, now))
        return false;
    auto found = perAddress_.constFind(address);
    return found == perAddress_.constEnd() || !lockedLocked(*found, now);
}

PairingThrottle::Failure PairingThrottle::recordFailure(const QString &address)
{
    const double now = clock_();
    std::lock_guard guard(lock_);
    const Failure id = ++lastFailure_;
    fail(hostWide_, now, id);
    if (perAddress_.size() >= maxTrackedAddresses && !perAddress_.contains(address))
        forgetStale(now);
    fail(perAddress_[address], now, id);
    return id;
}

void PairingThrottle::withdrawFailure(const QString &address, Failure failure)
{
    std::lock_guard guard(lock_);
    unfail(hostWide_, failure);
    auto found = perAddress_.find(address);
    if (found != perAddress_.end())
        unfail(*found, failure);
}

void PairingThrottle::unfail(Counter &counter, Failure id)
{
    auto found = std::find_if(counter.failures.begin(), counter.failures.end(),
                              [id](const Stamp &stamp) { return stamp.id == id; });
    if (found != counter.failures.end())
        counter.failures.erase(found);
}

double PairingThrottle::lockRemaining(const QString &address) const
{
    const double now = clock_();
    std::lock_guard guard(lock_);
    double until = hostWide_.lockedUntil;
    auto found = perAddress_.constFind(address);
    if (found != perAddress_.constEnd())
        until = std::max(until, found->lockedUntil);
    return std::max(0.0, until - now);
}

void PairingThrottle::fail(Counter &counter, double now, Failure id)
{
    while (!counter.failures.empty() && counter.failures.front().at <= now - failureWindow)
        counter.failures.pop_front();
    counter.failures.push_back({now, id});
    if (int(counter.failures.size()) < maxFailures)
        return;
    counter.failures.clear();
    // A long quiet spell after the last lock starts the doubling afresh.
    const bool fresh = counter.lastLock == 0 || now - counter.lockedUntil > lockMemory;
    counter.lastLock = fresh ? firstLock : std::min(longestLock, counter.lastLock * 2);
    counter.lockedUntil = now + counter.lastLock;
}

void PairingThrottle::forgetStale(double now)
{
    for (auto it = perAddress_.begin(); it != perAddress_.end();) {
        const bool recent = !it->failures.empty() && it->failures.back().at > now - failureWindow;
        if (!recent && now >= it->lockedUntil + lockMemory)
            it = perAddress_.erase(it);
        else
            ++it;
    }
}

} // namespace vazu::remote
