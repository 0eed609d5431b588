#include "corvessan/PairingCode.h"

#include <gtest/gtest.h>

#include <deque>
#include <set>

using namespace corvessan;
using namespace std::chrono;

namespace {

// A clock that moves only when the test says so.
struct FakeClock {
    TimePoint now = TimePoint(seconds(1766745600));
    void advance(double s) { now += duration_cast<TimePoint::duration>(duration<double>(s)); }
    PairingCode::Clock clock()
    {
        return [this] { return now; };
    }
};

QString wrongFor(const QString &code)
{
    return code == "000000" ? QStringLiteral("000001") : QStringLiteral("000000");
}

} // namespace

TEST(PairingCode, CodesAreSixDigitsDrawnWithoutBias)
{
    std::set<QString> seen;
    for (int i = 0; i < 200; ++i) {
        PairingCode code(600, 60);
        const QString text = code.code();
        ASSERT_EQ(text.size(), 6);
        for (QChar c : text)
            ASSERT_TRUE(c.isDigit()) << text.toStdString();
        seen.insert(text);
    }
    EXPECT_GT(seen.size(), 190u);

    // Words at or above 4294000000 would favour low codes: they are drawn again.
    std::deque<std::uint32_t> words{4294967295u, 4294000000u, 42};
    auto scripted = [&] {
        const std::uint32_t w = words.front();
        words.pop_front();
        return w;
    };
    EXPECT_EQ(PairingCode::draw(scripted), "000042");
    EXPECT_TRUE(words.empty());
    words = {4293999999u};
    EXPECT_EQ(PairingCode::draw(scripted), "999999");
}

TEST(PairingCode, RightCodeVerifiesOnce)
{
    FakeClock clock;
    PairingCode code(600, 60, clock.clock());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(code.verify(wrongFor(code.code())).error(), PairingError::InvalidCode);
    EXPECT_TRUE(code.verify(code.code()).ok());
    EXPECT_TRUE(code.isConsumed());
    EXPECT_EQ(code.verify(code.code()).error(), PairingError::CodeExpired);
}

TEST(PairingCode, OtherLengthsAreWrongGuesses)
{
    FakeClock clock;
    PairingCode code(600, 60, clock.clock());
    const QString right = code.code();
    for (const QString &guess : {right.left(5), right + "0", QString(), QString(" ") + right})
        EXPECT_EQ(code.verify(guess).error(), PairingError::InvalidCode) << guess.toStdString();
    EXPECT_TRUE(code.verify(right).ok()); // four wrong guesses, no lock yet
}

TEST(PairingCode, LocksAfterEveryFifthWrongGuessAndBurnsAtTheTenth)
{
    FakeClock clock;
    PairingCode code(600, 60, clock.clock());
    const QString right = code.code();
    const QString wrong = wrongFor(right);

    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(code.verify(wrong).error(), PairingError::InvalidCode) << i;
    EXPECT_TRUE(code.isLocked());
    EXPECT_EQ(code.verify(right).error(), PairingError::TooManyAttempts);
    clock.advance(59.9);
    EXPECT_TRUE(code.isLocked());
    EXPECT_EQ(code.verify(wrong).error(), PairingError::TooManyAttempts); // not counted
    clock.advance(0.1);
    EXPECT_FALSE(code.isLocked());

    for (int i = 6; i <= 9; ++i)
        EXPECT_EQ(code.verify(wrong).error(), PairingError::InvalidCode) << i;
    EXPECT_EQ(code.verify(wrong).error(), PairingError::TooManyAttempts);
    EXPECT_TRUE(code.isConsumed());
    EXPECT_EQ(code.verify(right).error(), PairingError::CodeExpired);

    code.regenerate();
    EXPECT_FALSE(code.isConsumed());
    EXPECT_FALSE(code.isLocked());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(code.verify(wrongFor(code.code())).error(), PairingError::InvalidCode); // count restarted
    EXPECT_TRUE(code.verify(code.code()).ok());
}

TEST(PairingCode, ValidityAndLockAfterTheLock)
{
    FakeClock clock;
    PairingCode code(600, 60, clock.clock());
    const QString right = code.code();
    for (int i = 0; i < 5; ++i)
        (void)code.verify(wrongFor(right));
    EXPECT_TRUE(code.verify(right).error() == PairingError::TooManyAttempts);
    clock.advance(60);
    EXPECT_TRUE(code.verify(right).ok()); // right code after the lock ran out

    PairingCode timed(600, 60, clock.clock());
    EXPECT_DOUBLE_EQ(timed.remainingTime(), 600);
    clock.advance(600);
    EXPECT_FALSE(timed.isExpired());
    EXPECT_EQ(timed.verify(wrongFor(timed.code())).error(), PairingError::InvalidCode); // still compared
    clock.advance(0.001);
    EXPECT_TRUE(timed.isExpired());
    EXPECT_EQ(timed.remainingTime(), 0);
    EXPECT_EQ(timed.verify(timed.code()).error(), PairingError::CodeExpired);

    // Expiry wins over a running lock.
    PairingCode locked(30, 60, clock.clock());
    for (int i = 0; i < 5; ++i)
        (void)locked.verify(wrongFor(locked.code()));
    clock.advance(31);
    EXPECT_TRUE(locked.isLocked());
    EXPECT_EQ(locked.verify(locked.code()).error(), PairingError::CodeExpired);
}

TEST(PairingCode, ErrorMessages)
{
    EXPECT_EQ(errorDescription(PairingError::InvalidCode), "Invalid pairing code.");
    EXPECT_EQ(errorDescription(PairingError::CodeExpired), "Pairing code expired.");
    EXPECT_EQ(errorDescription(PairingError::TooManyAttempts), "Too many failed attempts.");
    EXPECT_EQ(errorDescription(PairingError::ProofMismatch), "Pairing proof mismatch.");
    EXPECT_EQ(errorDescription(PairingError::TokenInvalid), "Token is invalid.");
    EXPECT_EQ(errorDescription(PairingError::TokenRevoked), "Token has been revoked.");
}
