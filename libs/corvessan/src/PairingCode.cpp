/*
 * Keeps one short-lived numeric code and judges guesses at it. Drawing a code also stamps its
 * creation time and clears the failure count, the lock and the consumed flag; verify() then moves
 * that state on until the code is used up or regenerate() starts afresh. After construction the
 * public methods take lock_, and they read the time through clock_, so a clock passed in governs
 * expiry and locks alike.
 */
#include "corvessan/PairingCode.h"

#include "CryptoPrimitives.h"

#include <algorithm>

namespace corvessan {

namespace {

TimePoint systemNow()
{
    return std::chrono::system_clock::now();
}

std::uint32_t secureWord()
{
    std::uint32_t word;
    detail::fillRandom(&word, sizeof word);
    return word;
}

} // namespace

PairingCode::PairingCode(double validity, double lockDuration, Clock clock, RandomSource random)
    : clock_(clock ? std::move(clock) : Clock(systemNow)),
      random_(random ? std::move(random) : RandomSource(secureWord)), validity_(validity), lockDuration_(lockDuration)
{
    makeCode();
}

// Redraws the top 967296 words, which would otherwise make low codes slightly likelier. A word of
// 4293000042 leaves 42, padded with leading zeros to codeLength.
QString PairingCode::draw(const RandomSource &random)
{
    constexpr std::uint64_t range = 1000000;
    // 4294000000: the words below it fall evenly on 0 to 999999.
    constexpr std::uint64_t limit = (std::uint64_t(1) << 32) / range * range;
    std::uint64_t word;
    do {
        word = random();
    } while (word >= limit);
    return QStringLiteral("%1").arg(word % range, codeLength, 10, QLatin1Char('0'));
}

// The caller holds lock_, except in the constructor, where no other thread can reach the object
// yet.
void PairingCode::makeCode()
{
    code_ = draw(random_);
    createdAt_ = clock_();
    failedAttempts_ = 0;
    lockedUntil_.reset();
    consumed_ = false;
}

double PairingCode::elapsed(TimePoint now) const
{
    return std::chrono::duration<double>(now - createdAt_).count();
}

QString PairingCode::code() const
{
    std::lock_guard guard(lock_);
    return code_;
}

void PairingCode::regenerate()
{
    std::lock_guard guard(lock_);
    makeCode();
}

bool PairingCode::isExpired() const
{
    std::lock_guard guard(lock_);
    return elapsed(clock_()) > validity_;
}

bool PairingCode::isLocked() const
{
    std::lock_guard guard(lock_);
    return lockedUntil_ && clock_() < *lockedUntil_;
}

double PairingCode::lockRemaining() const
{
    std::lock_guard guard(lock_);
    if (!lockedUntil_)
        return 0;
    return std::max(0.0, std::chrono::duration<double>(*lockedUntil_ - clock_()).count());
}

bool PairingCode::isConsumed() const
{
    std::lock_guard guard(lock_);
    return consumed_;
}

double PairingCode::remainingTime() const
{
    std::lock_guard guard(lock_);
    const double left = validity_ - elapsed(clock_());
    return left < 0 ? 0 : left;
}

Result<void, PairingError> PairingCode::verify(const QString &candidate)
{
    std::lock_guard guard(lock_);
    const TimePoint now = clock_();
    if (consumed_)
        return PairingError::CodeExpired;
    if (elapsed(now) > validity_)
        return PairingError::CodeExpired;
    // Refused before the comparison: a guess during a lock is not counted, and even the right code
    // fails.
    if (lockedUntil_ && now < *lockedUntil_)
        return PairingError::TooManyAttempts;
    lockedUntil_.reset();

    if (detail::constantTimeEquals(candidate.toUtf8(), code_.toUtf8())) {
        consumed_ = true;
        return {};
    }
    ++failedAttempts_;
    if (failedAttempts_ >= maxAttemptsBeforeInvalidate) {
        consumed_ = true;
        return PairingError::TooManyAttempts;
    }
    // The count outlives a lock, so a limit of 3 would lock at failures 3 and 6, if the code lasts
    // that long. The guess that sets the lock still gets InvalidCode; the next one gets
    // TooManyAttempts.
    if (failedAttempts_ % maxAttemptsBeforeLock == 0)
        lockedUntil_ =
            now + std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(lockDuration_));
    return PairingError::InvalidCode;
}

} // namespace corvessan
