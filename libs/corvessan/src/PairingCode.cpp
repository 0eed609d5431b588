#include "corvessan/PairingCode.h"

#include "CryptoPrimitives.h"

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
    : m_clock(clock ? std::move(clock) : Clock(systemNow))
    , m_random(random ? std::move(random) : RandomSource(secureWord))
    , m_validity(validity)
    , m_lockDuration(lockDuration)
{
    makeCode();
}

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

void PairingCode::makeCode()
{
    m_code = draw(m_random);
    m_createdAt = m_clock();
    m_failedAttempts = 0;
    m_lockedUntil.reset();
    m_consumed = false;
}

double PairingCode::elapsed(TimePoint now) const
{
    return std::chrono::duration<double>(now - m_createdAt).count();
}

QString PairingCode::code() const
{
    std::lock_guard guard(m_lock);
    return m_code;
}

void PairingCode::regenerate()
{
    std::lock_guard guard(m_lock);
    makeCode();
}

bool PairingCode::isExpired() const
{
    std::lock_guard guard(m_lock);
    return elapsed(m_clock()) > m_validity;
}

bool PairingCode::isLocked() const
{
    std::lock_guard guard(m_lock);
    return m_lockedUntil && m_clock() < *m_lockedUntil;
}

bool PairingCode::isConsumed() const
{
    std::lock_guard guard(m_lock);
    return m_consumed;
}

double PairingCode::remainingTime() const
{
    std::lock_guard guard(m_lock);
    const double left = m_validity - elapsed(m_clock());
    return left < 0 ? 0 : left;
}

Result<void, PairingError> PairingCode::verify(const QString &candidate)
{
    std::lock_guard guard(m_lock);
    const TimePoint now = m_clock();
    if (m_consumed)
        return PairingError::CodeExpired;
    if (elapsed(now) > m_validity)
        return PairingError::CodeExpired;
    if (m_lockedUntil && now < *m_lockedUntil)
        return PairingError::TooManyAttempts;
    m_lockedUntil.reset();

    if (detail::constantTimeEquals(candidate.toUtf8(), m_code.toUtf8())) {
        m_consumed = true;
        return {};
    }
    ++m_failedAttempts;
    if (m_failedAttempts >= maxAttemptsBeforeInvalidate) {
        m_consumed = true;
        return PairingError::TooManyAttempts;
    }
    if (m_failedAttempts % maxAttemptsBeforeLock == 0)
        m_lockedUntil = now + std::chrono::duration_cast<TimePoint::duration>(
                                  std::chrono::duration<double>(m_lockDuration));
    return PairingError::InvalidCode;
}

} // namespace corvessan
