/*
 * Remembers accepted sequence numbers as one bit each, in a window that ends at the highest.
 * accept() checks, moves the window and marks under one lock; wouldAccept() only asks, so its
 * answer may be outdated once another thread has called accept().
 */
#include "corvessan/ReplayGuard.h"

#include <algorithm>

namespace corvessan {

// highestSeq_ needs a slot besides the windowSize numbers below it: a window of 64 takes 65 slots
// in two words. The 64-bit sum keeps the largest window from wrapping to zero slots.
ReplayGuard::ReplayGuard(std::uint32_t windowSize)
    : windowSize_(windowSize), slots_(std::uint64_t(windowSize) + 1), seen_(size_t((slots_ + 63) / 64), 0)
{
}

bool ReplayGuard::test(std::uint32_t seq) const
{
    const size_t s = slot(seq);
    return (seen_[s / 64] >> (s % 64)) & 1u;
}

void ReplayGuard::set(std::uint32_t seq)
{
    const size_t s = slot(seq);
    seen_[s / 64] |= std::uint64_t(1) << (s % 64);
}

void ReplayGuard::clear(std::uint32_t seq)
{
    const size_t s = slot(seq);
    seen_[s / 64] &= ~(std::uint64_t(1) << (s % 64));
}

bool ReplayGuard::wouldAcceptLocked(std::uint32_t seq) const
{
    if (seq > highestSeq_)
        return true; // above everything seen
    // With a highest of 100 and a window of 64, 36 is still judged by its bit and 35 is refused.
    if (std::uint64_t(highestSeq_) - seq > windowSize_)
        return false; // too old
    return !test(seq);
}

bool ReplayGuard::wouldAccept(std::uint32_t seq) const
{
    std::lock_guard guard(lock_);
    return wouldAcceptLocked(seq);
}

bool ReplayGuard::accept(std::uint32_t seq)
{
    std::lock_guard guard(lock_);
    if (!wouldAcceptLocked(seq))
        return false;
    if (seq > highestSeq_) {
        // The numbers entering the window take the slots of those leaving it.
        const std::uint64_t advance = std::uint64_t(seq) - highestSeq_;
        if (advance >= slots_) {
            std::fill(seen_.begin(), seen_.end(), 0);
        } else {
            // A 32-bit n would wrap after 4294967295 and never pass a seq of that value.
            for (std::uint64_t n = std::uint64_t(highestSeq_) + 1; n <= seq; ++n)
                clear(std::uint32_t(n));
        }
        highestSeq_ = seq;
    }
    set(seq);
    return true;
}

void ReplayGuard::reset()
{
    std::lock_guard guard(lock_);
    highestSeq_ = 0;
    std::fill(seen_.begin(), seen_.end(), 0);
}

std::uint32_t ReplayGuard::highestSeq() const
{
    std::lock_guard guard(lock_);
    return highestSeq_;
}

} // namespace corvessan
