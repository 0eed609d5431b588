#pragma once

// PairingThrottle: how often a host answers pairing requests. Wrong pairing
// proofs are counted across codes and hellos, host-wide and per client
// address: 10 failures within 10 minutes lock pairing for 60 s (for every
// client when counted host-wide, else for that address), and each further
// lock doubles, up to an hour. The lock length starts again from 60 s once
// an hour has passed without a failure after the last lock. Hellos are also
// limited to 10 a minute per address. With that, guessing one six-digit
// code takes years, not minutes.
//
//     if (!throttle.allowHello(address)) return 429;
//     ...
//     const auto failure = throttle.recordFailure(address);
//     ...
//     throttle.withdrawFailure(address, failure);   // the run proved the code
//
// The clock gives monotonic seconds (the system's steady clock by default;
// tests drive their own). Thread-safe. At most 4096 addresses are tracked;
// beyond that the ones without a recent failure or lock are forgotten.

#include <QHash>
#include <QString>

#include <deque>
#include <functional>
#include <mutex>

namespace vazu::remote {

class PairingThrottle {
public:
    using Clock = std::function<double()>;
    // Names one recorded failure, so that the very one can be taken back.
    using Failure = quint64;

    static constexpr int maxFailures = 10;
    static constexpr double failureWindow = 600;
    static constexpr double firstLock = 60;
    static constexpr double longestLock = 3600;
    static constexpr double lockMemory = 3600;
    static constexpr int maxHellosPerMinute = 10;

    explicit PairingThrottle(Clock clock = {});

    // False while pairing is locked for the address (or host-wide), or when
    // the address sent too many hellos; a refused hello is not counted.
    bool allowHello(const QString &address);
    // False while pairing is locked for the address or host-wide.
    bool allowVerify(const QString &address);
    Failure recordFailure(const QString &address);
    // Takes back `failure` of the address (host-wide too), counted for a run
    // that then proved the code; other failures, whoever's, keep counting.
    // Nothing when it has aged out or a lock has cleared it: a lock it
    // started stays.
    void withdrawFailure(const QString &address, Failure failure);

    // Seconds of lock left for the address (host-wide lock included); 0 when none.
    double lockRemaining(const QString &address) const;

private:
    struct Stamp {
        double at = 0;
        Failure id = 0;
    };
    struct Counter {
        std::deque<Stamp> failures;
        double lockedUntil = 0;
        double lastLock = 0; // seconds of the latest lock
        std::deque<double> hellos;
    };
    bool lockedLocked(const Counter &counter, double now) const { return now < counter.lockedUntil; }
    void fail(Counter &counter, double now, Failure id);
    static void unfail(Counter &counter, Failure id);
    void forgetStale(double now);

    Clock clock_;
    mutable std::mutex lock_;
    Failure lastFailure_ = 0;
    Counter hostWide_;
    QHash<QString, Counter> perAddress_;
};

} // namespace vazu::remote
