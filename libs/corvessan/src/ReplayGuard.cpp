#include "corvessan/ReplayGuard.h"

#include <algorithm>

namespace corvessan {

ReplayGuard::ReplayGuard(std::uint32_t windowSize)
    : m_windowSize(windowSize), m_slots(std::uint64_t(windowSize) + 1), m_seen(size_t((m_slots + 63) / 64), 0)
{
}

bool ReplayGuard::test(std::uint32_t seq) const
{
    const size_t s = slot(seq);
    return (m_seen[s / 64] >> (s % 64)) & 1u;
}

void ReplayGuard::set(std::uint32_t seq)
{
    const size_t s = slot(seq);
    m_seen[s / 64] |= std::uint64_t(1) << (s % 64);
}

void ReplayGuard::clear(std::uint32_t seq)
{
    const size_t s = slot(seq);
    m_seen[s / 64] &= ~(std::uint64_t(1) << (s % 64));
}

bool ReplayGuard::wouldAcceptLocked(std::uint32_t seq) const
{
    if (seq > m_highestSeq)
        return true; // above everything seen
    if (std::uint64_t(m_highestSeq) - seq > m_windowSize)
        return false; // too old
    return !test(seq);
}

bool ReplayGuard::wouldAccept(std::uint32_t seq) const
{
    std::lock_guard guard(m_lock);
    return wouldAcceptLocked(seq);
}

bool ReplayGuard::accept(std::uint32_t seq)
{
    std::lock_guard guard(m_lock);
    if (!wouldAcceptLocked(seq))
        return false;
    if (seq > m_highestSeq) {
        // The numbers entering the window take the slots of those leaving it.
        const std::uint64_t advance = std::uint64_t(seq) - m_highestSeq;
        if (advance >= m_slots) {
            std::fill(m_seen.begin(), m_seen.end(), 0);
        } else {
            for (std::uint64_t n = std::uint64_t(m_highestSeq) + 1; n <= seq; ++n)
                clear(std::uint32_t(n));
        }
        m_highestSeq = seq;
    }
    set(seq);
    return true;
}

void ReplayGuard::reset()
{
    std::lock_guard guard(m_lock);
    m_highestSeq = 0;
    std::fill(m_seen.begin(), m_seen.end(), 0);
}

std::uint32_t ReplayGuard::highestSeq() const
{
    std::lock_guard guard(m_lock);
    return m_highestSeq;
}

} // namespace corvessan
