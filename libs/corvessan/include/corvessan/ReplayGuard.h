#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace corvessan {

// Refuses repeated sequence numbers and numbers that lie more than
// windowSize below the highest number accepted so far.
//
// A number is recorded only by accept(). The secure channel first asks
// wouldAccept() and calls accept() only once the frame has been
// authenticated, so a forged frame can neither use up a sequence number nor
// move the window.
//
// The window is a bitmap of windowSize + 1 bits (the channel's 1024 takes
// 129 bytes). Thread-safe.
class ReplayGuard {
public:
    explicit ReplayGuard(std::uint32_t windowSize);

    ReplayGuard(const ReplayGuard &) = delete;
    ReplayGuard &operator=(const ReplayGuard &) = delete;

    std::uint32_t windowSize() const { return windowSize_; }

    // Whether accept(seq) would accept seq now; records nothing.
    bool wouldAccept(std::uint32_t seq) const;

    // Accepts and records seq, or refuses it: refused when seq was accepted
    // before and is still inside the window, or when it lies more than
    // windowSize below the highest accepted number. A number above the
    // highest becomes the highest.
    bool accept(std::uint32_t seq);

    // Back to the start: highest 0, nothing seen.
    void reset();

    std::uint32_t highestSeq() const;

private:
    bool wouldAcceptLocked(std::uint32_t seq) const;
    std::size_t slot(std::uint32_t seq) const { return std::size_t(std::uint64_t(seq) % slots_); }
    bool test(std::uint32_t seq) const;
    void set(std::uint32_t seq);
    void clear(std::uint32_t seq);

    const std::uint32_t windowSize_;
    const std::uint64_t slots_; // windowSize + 1
    mutable std::mutex lock_;
    std::uint32_t highestSeq_ = 0;
    std::vector<std::uint64_t> seen_; // bit per slot: accepted numbers inside the window
};

} // namespace corvessan
