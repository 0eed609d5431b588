/*
 * Checks the key agreement behind Cpace, first piece by piece against fixed vectors and then as a
 * run between two sides. Each side derives a generator from the password, ci and sid, publishes a
 * share, and multiplies the peer's share by its own scalar. The resulting point is hashed with the
 * sid, both shares and both names into an intermediate key, from which a MAC key and a
 * confirmation tag follow. A wrong password raises no error along the way: it shows only when the
 * tags are compared.
 */
#include "corvessan/Cpace.h"

#include "TestBytes.h"

#include <gtest/gtest.h>

using corvessan::Cpace;

namespace {

// The draft's vectors for Ristretto255 with SHA-512 (G_Coffee25519).
struct Vectors {
    QByteArray prs = hex("50617373776F7264");
    QByteArray ci = hex("0B415F696E69746961746F720B425F726573706F6E646572");
    QByteArray sid = hex("7E4B4791D6A8EF019B936C79FB7F2C57");
    QByteArray g = hex("222B6B195FE84B1652BADB6F6A3AE3D24341E7306967F0B8115B40D5698C7E56");
    QByteArray ya = hex("DA3D23700A9E5699258AEF94DC060DFDA5EBB61F02A5EA77FAD53F4FF0976D08");
    QByteArray adA = hex("414461");
    QByteArray Ya = hex("D6BAC480F2C386C394EFC7C47ADB9925DCD2630B64F240C50F8D0EEC482B9157");
    QByteArray yb = hex("D2316B454718C35362D83D69DF6320F38578ED5984651435E2949762D900B80D");
    QByteArray adB = hex("414462");
    QByteArray Yb = hex("3EA7E0B19560D7C0B0F5734F63B955286DFA8232B5EBE63324E2D9E7433F7258");
    QByteArray K = hex("80B69A8A76457AB6A4D7F887A4BF6B55A2F80AC19C333F917A05FC9887C8B40F");
    QByteArray isk = hex("B69EFFBF61B51D56401C0F65601ABE428DE8206FEAAF0E32198896DCAE7B35CD"
                         "2B38950A39DFD5D4A79164614C2984F7DAA460B588C1E80C3FA2068AF7900447");
};

} // namespace

TEST(Cpace, StringFunctionsMatchTheDraft)
{
    EXPECT_EQ(Cpace::prependLen(""), hex("00"));
    EXPECT_EQ(Cpace::prependLen("1234"), hex("0431323334"));
    // range127 gets bytes 0 to 126 and range128 at first only byte 127; prepending the former
    // completes 0 to 127. The two lengths sit on either side of the largest value that fits one
    // length byte.
    QByteArray range127, range128;
    for (int i = 0; i < 128; ++i)
        (i < 127 ? range127 : range128).append(char(i));
    range128.prepend(range127);
    EXPECT_EQ(Cpace::prependLen(range127).left(2), hex("7f00"));
    EXPECT_EQ(Cpace::prependLen(range127).size(), 128);
    // 128 needs two length bytes, seven bits each with the low group first: 80 (low bits 0, more
    // follows), then 01. The third byte, 00, is already data, so the total is 2 + 128 = 130.
    EXPECT_EQ(Cpace::prependLen(range128).left(3), hex("800100"));
    EXPECT_EQ(Cpace::prependLen(range128).size(), 130);
    // An empty item still contributes its 00 length, so lists that differ only in empty items stay
    // distinct.
    EXPECT_EQ(Cpace::lvCat({"1234", "5", "", "678"}), hex("043132333401350003363738"));
    // DSI, PRS and the padding fill the first 128-byte block exactly.
    const QByteArray generatorString = Cpace::generatorString("Password", "CI", "sid");
    EXPECT_EQ(generatorString.size(), 128 + 3 + 4);
    // After the full block come the length 2 with "CI" and the length 3 with "sid", which makes
    // the 3 + 4 extra bytes.
    EXPECT_EQ(generatorString.right(7), hex("024349") + hex("03736964"));
}

TEST(Cpace, RistrettoRunReproducesTheDraftsVectors)
{
    const Vectors v;
    EXPECT_EQ(Cpace::generator(v.prs, v.ci, v.sid), v.g);
    // startWith takes the scalar from the caller, which makes the shares repeatable and comparable
    // with the vectors.
    const auto a = Cpace::startWith(v.ya, v.prs, v.ci, v.sid);
    const auto b = Cpace::startWith(v.yb, v.prs, v.ci, v.sid);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->share, v.Ya);
    EXPECT_EQ(b->share, v.Yb);
    // Both directions must meet in the same point, because multiplying by ya and then yb equals
    // multiplying by yb and then ya.
    EXPECT_EQ(Cpace::sharedPoint(v.ya, v.Yb), v.K);
    EXPECT_EQ(Cpace::sharedPoint(v.yb, v.Ya), v.K);
    EXPECT_EQ(Cpace::intermediateKey(v.sid, v.K, v.Ya, v.adA, v.Yb, v.adB), v.isk);
}

TEST(Cpace, PointsThatDoNotDecodeOrGiveTheIdentityAreRefused)
{
    const QByteArray s = hex("7CD0E075FA7955BA52C02759A6C90DBBFC10E6D40AEA8D283E407D88CF538A05");
    // A product that works comes first, so the refusals below are due to the points and not to the
    // scalar.
    EXPECT_EQ(Cpace::scalarMult(s, hex("2C3C6B8C4F3800E7AEF6864025B4ED79BD599117E427C41BD47D93D654B4A51C")),
              hex("7C13645FE790A468F62C39BEB7388E541D8405D1ADE69D1778C5FE3E7F6B600E"));
    // The first entry differs from the accepted point only in its first byte, 2B for 2C. That sets
    // the lowest bit, which ristretto255 does not allow in an encoding. The zero entry does
    // decode, so it has to be refused for its result.
    const QByteArray refused[] = {
        hex("2B3C6B8C4F3800E7AEF6864025B4ED79BD599117E427C41BD47D93D654B4A51C"), // no point
        QByteArray(32, '\0'),                                                    // the identity
        QByteArray(31, '\x01'),                                                  // short
    };
    for (const QByteArray &point : refused)
        EXPECT_FALSE(Cpace::scalarMult(s, point)) << point.toHex().constData();
}

TEST(Cpace, ConfirmationTagsAgreeOnlyWhenTheSecretsDo)
{
    const Vectors v;
    const QByteArray ci = Cpace::lvCat({"vazu-pair-v2", "host"});
    const auto a = Cpace::start("123456", ci, v.sid);
    struct Case {
        const char *responderPrs;
        bool agree;
    } cases[] = {{"123456", true}, {"123457", false}, {"", false}};
    for (const Case &c : cases) {
        const auto b = Cpace::start(c.responderPrs, ci, v.sid);
        const auto kA = Cpace::sharedPoint(a.scalar, b.share);
        const auto kB = Cpace::sharedPoint(b.scalar, a.share);
        // With differing passwords the shares are still valid points, so both products exist; they
        // just are not equal.
        ASSERT_TRUE(kA && kB);
        // Both sides pass a's share and name before b's. With that order fixed, iskA and iskB can
        // differ only through kA and kB.
        const QByteArray iskA = Cpace::intermediateKey(v.sid, *kA, a.share, "laptop", b.share, "host");
        const QByteArray iskB = Cpace::intermediateKey(v.sid, *kB, a.share, "laptop", b.share, "host");
        const QByteArray tbByB = Cpace::confirmationTag(Cpace::macKey(v.sid, iskB), b.share, "host");
        const QByteArray tbExpectedByA = Cpace::confirmationTag(Cpace::macKey(v.sid, iskA), b.share, "host");
        EXPECT_EQ(tbByB.size(), 64);
        EXPECT_EQ(Cpace::tagMatches(tbExpectedByA, tbByB), c.agree) << c.responderPrs;
        // A tag cut to 63 bytes is refused even in the case where the passwords agree.
        EXPECT_FALSE(Cpace::tagMatches(tbExpectedByA, tbByB.left(63)));
        // Two empty tags are equal as byte arrays and must still not count as a match.
        EXPECT_FALSE(Cpace::tagMatches({}, {}));
    }
}
