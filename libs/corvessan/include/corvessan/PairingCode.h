#pragma once

#include "corvessan/PairingError.h"
#include "corvessan/Result.h"
#include "corvessan/TimePoint.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace corvessan {

// The six-digit code a host shows to its user to pair a new client.
//
// A code is valid for `validity` seconds after it was made (a guess at
// exactly that age is still compared). Wrong guesses 1 to 4 fail with
// InvalidCode; the fifth fails with InvalidCode and locks the code for
// `lockDuration` seconds, during which every guess, right or wrong, fails
// with TooManyAttempts without being compared or counted; after it guesses 6
// to 9 fail with InvalidCode again, and the tenth wrong guess fails with
// TooManyAttempts and uses the code up. A right guess also uses it up: a code
// verifies once. A used-up or expired code fails with CodeExpired.
// regenerate() starts afresh from any state.
//
// Thread-safe: one object is shared by the host's pairing handlers.
class PairingCode {
public:
    using Clock = std::function<TimePoint()>;
    // Uniformly random 32-bit words.
    using RandomSource = std::function<std::uint32_t()>;

    static constexpr int codeLength = 6;
    static constexpr int maxAttemptsBeforeLock = 5;
    static constexpr int maxAttemptsBeforeInvalidate = 10;

    // validity and lockDuration in seconds (the host uses 600 and 60). The
    // clock defaults to the system clock and the random source to the
    // system's secure generator; tests inject their own. Both are called
    // under the object's lock and must not call back into it.
    PairingCode(double validity, double lockDuration, Clock clock = {}, RandomSource random = {});

    PairingCode(const PairingCode &) = delete;
    PairingCode &operator=(const PairingCode &) = delete;

    QString code() const;
    void regenerate();
    bool isExpired() const;
    bool isLocked() const;
    // Seconds until the lock ends; 0 when the code is not locked.
    double lockRemaining() const;
    bool isConsumed() const;
    // Seconds of validity left; 0 once expired.
    double remainingTime() const;
    double validity() const { return validity_; }
    double lockDuration() const { return lockDuration_; }

    // Fails with InvalidCode, CodeExpired or TooManyAttempts as above. The
    // candidate is compared in constant time.
    Result<void, PairingError> verify(const QString &candidate);

    // Six digits, zero-padded, drawn uniformly from 0 to 999999 without
    // modulo bias: words at or above the largest multiple of 1000000 that
    // fits 32 bits are drawn again.
    static QString draw(const RandomSource &random);

private:
    void makeCode(); // under the lock
    double elapsed(TimePoint now) const;

    const Clock clock_;
    const RandomSource random_;
    const double validity_;
    const double lockDuration_;

    mutable std::mutex lock_;
    QString code_;
    TimePoint createdAt_;
    int failedAttempts_ = 0;
    std::optional<TimePoint> lockedUntil_;
    bool consumed_ = false;
};

} // namespace corvessan
