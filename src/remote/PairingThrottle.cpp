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

void PairingThrottle::recordFailure(const QString &address)
{
    const double now = clock_();
    std::lock_guard guard(lock_);
    fail(hostWide_, now);
    if (perAddress_.size() >= maxTrackedAddresses && !perAddress_.contains(address))
        forgetStale(now);
    fail(perAddress_[address], now);
}

void PairingThrottle::withdrawFailure(const QString &address)
{
    std::lock_guard guard(lock_);
    if (!hostWide_.failures.empty())
        hostWide_.failures.pop_back();
    auto found = perAddress_.find(address);
    if (found != perAddress_.end() && !found->failures.empty())
        found->failures.pop_back();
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

void PairingThrottle::fail(Counter &counter, double now)
{
    while (!counter.failures.empty() && counter.failures.front() <= now - failureWindow)
        counter.failures.pop_front();
    counter.failures.push_back(now);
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
        const bool recent = !it->failures.empty() && it->failures.back() > now - failureWindow;
        if (!recent && now >= it->lockedUntil + lockMemory)
            it = perAddress_.erase(it);
        else
            ++it;
    }
}

} // namespace vazu::remote
