/*
 * Holds the two AEAD ciphers, the key derivation and the digests to published test vectors, then
 * probes their limits. The cipher tests mostly go through makeCipher with id 1 or 2, so the same
 * checks run on both algorithms. A sealed box is the 12-byte nonce, the ciphertext and the 16-byte
 * tag in that order, which makes it 28 bytes longer than its plaintext. Calls that can fail return
 * a result that is tested with ok() before its value or its error is read.
 */
#include "TestBytes.h"

#include "corvessan/AESGCMCipher.h"
#include "corvessan/ChaChaPolyCipher.h"
#include "corvessan/CipherRegistry.h"
#include "corvessan/KeyDerivation.h"
#include "corvessan/PairingHandshake.h"
#include "corvessan/PairingToken.h"

#include <gtest/gtest.h>

#include <memory>

using namespace corvessan;

namespace {

// Picks the cipher by id and hands it out through the common interface. An id other than the AES
// one selects ChaCha20-Poly1305, so callers pass only 1 or 2. A key that create refuses gives a
// null pointer.
std::unique_ptr<CipherSuite> makeCipher(std::uint16_t id, const QByteArray &key)
{
    if (id == AESGCMCipher::kCipherId) {
        auto made = AESGCMCipher::create(key);
        return made.ok() ? std::make_unique<AESGCMCipher>(*made) : nullptr;
    }
    auto made = ChaChaPolyCipher::create(key);
    return made.ok() ? std::make_unique<ChaChaPolyCipher>(*made) : nullptr;
}

// One known answer. The ciphertext stands here without nonce and tag; the test joins the three
// into the box that seal should produce.
struct AeadVector {
    const char *name;
    std::uint16_t cipherId;
    QByteArray key, nonce, aad, plaintext, ciphertext, tag;
};

std::vector<AeadVector> aeadVectors()
{
    const QByteArray gcmKey = hex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
    const QByteArray gcmText = hex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
                                   "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255");
    // GCM encrypts in counter mode, so the first 60 bytes of this text also serve the case with
    // additional data, where the last block is only 12 bytes long. The tag still differs, as it
    // covers the additional data and the lengths.
    const QByteArray gcmCipher = hex("522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
                                     "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad");
    return {
        // The GCM test vectors of the original GCM submission (256-bit key cases).
        {"gcm-13 empty",
         1,
         QByteArray(32, '\0'),
         QByteArray(12, '\0'),
         {},
         {},
         {},
         hex("530f8afbc74536b9a963b4f1c4cb738b")},
        {"gcm-14 one block",
         1,
         QByteArray(32, '\0'),
         QByteArray(12, '\0'),
         {},
         QByteArray(16, '\0'),
         hex("cea7403d4d606b6e074ec5d3baf39d18"),
         hex("d0d1c8a799996bf0265b98b5d48ab919")},
        {"gcm-15 four blocks",
         1,
         gcmKey,
         hex("cafebabefacedbaddecaf888"),
         {},
         gcmText,
         gcmCipher,
         hex("b094dac5d93471bdec1a502270e3cc6c")},
        {"gcm-16 with aad", 1, gcmKey, hex("cafebabefacedbaddecaf888"), hex("feedfacedeadbeeffeedfacedeadbeefabaddad2"),
         gcmText.left(60), gcmCipher.left(60), hex("76fc6ece0f4e1768cddf8853bb2d551b")},
        // RFC 8439, 2.8.2.
        {"rfc8439 2.8.2", 2, hex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f"),
         hex("070000004041424344454647"), hex("50515253c0c1c2c3c4c5c6c7"),
         QByteArray("Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, "
                    "sunscreen would be it."),
         hex("d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b"
             "1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc"
             "3ff4def08e4b7a9de576d26586cec64b6116"),
         hex("1ae10b594f09e26a7e902ecbd0600691")},
    };
}

} // namespace

TEST(Cipher, PublishedVectorsSealAndOpen)
{
    for (const AeadVector &v : aeadVectors()) {
        SCOPED_TRACE(v.name);
        auto cipher = makeCipher(v.cipherId, v.key);
        ASSERT_TRUE(cipher);
        // For the one-block case this is 12 + 16 + 16 = 44 bytes. Comparing the whole box pins the
        // layout as well as the cipher output.
        const QByteArray box = v.nonce + v.ciphertext + v.tag;
        // Twice on one cipher value: its reused contexts must not carry state.
        for (int round = 0; round < 2; ++round) {
            auto sealed = cipher->seal(v.plaintext, v.nonce, v.aad);
            ASSERT_TRUE(sealed.ok());
            EXPECT_EQ(*sealed, box);
            // An empty nonce is passed, so open has to take the real one from the front of the
            // box.
            auto opened = cipher->open(box, QByteArray(), v.aad);
            ASSERT_TRUE(opened.ok());
            EXPECT_EQ(*opened, v.plaintext);
        }
    }
}

TEST(Cipher, IdentifiersAndRegistry)
{
    auto aes = AESGCMCipher::create(QByteArray(32, 'k'));
    auto chacha = ChaChaPolyCipher::create(QByteArray(32, 'k'));
    ASSERT_TRUE(aes.ok() && chacha.ok());
    EXPECT_EQ(aes->identifier(), "AES-256-GCM");
    // The numeric ids are checked as literals: a renumbering would otherwise go unnoticed, since
    // makeCipher compares with the constant itself.
    EXPECT_EQ(aes->cipherId(), 1);
    EXPECT_EQ(chacha->identifier(), "ChaCha20-Poly1305");
    EXPECT_EQ(chacha->cipherId(), 2);
    EXPECT_EQ(aes->keyLength(), 32);

    EXPECT_EQ(CipherRegistry::identifier(1), QString("AES-256-GCM"));
    EXPECT_EQ(CipherRegistry::identifier(2), QString("ChaCha20-Poly1305"));
    // 0 and 3 lie just outside the registered range and must give no name, not a default one.
    EXPECT_FALSE(CipherRegistry::identifier(0));
    EXPECT_FALSE(CipherRegistry::identifier(3));
    EXPECT_EQ(CipherRegistry::registered().size(), 2u);
}

TEST(Cipher, RefusesWrongKeyAndNonceLengths)
{
    // An empty key and one byte to either side of the required 32: keys are refused, not padded or
    // cut.
    for (int length : {0, 31, 33}) {
        auto aes = AESGCMCipher::create(QByteArray(length, 'k'));
        auto chacha = ChaChaPolyCipher::create(QByteArray(length, 'k'));
        ASSERT_FALSE(aes.ok());
        ASSERT_FALSE(chacha.ok());
        // The error carries the expected length first and the given one second; the message below
        // prints them in that order.
        EXPECT_EQ(aes.error(), CryptoError::invalidKeyLength(32, length));
        EXPECT_EQ(chacha.error(), CryptoError::invalidKeyLength(32, length));
    }
    EXPECT_EQ(CryptoError::invalidKeyLength(32, 31).errorDescription(), "Invalid key length: expected 32, got 31");

    for (std::uint16_t id : {1, 2}) {
        auto cipher = makeCipher(id, QByteArray(32, 'k'));
        // Empty text is tried too, so a shortcut for empty input cannot skip the nonce check.
        for (const QByteArray &text : {QByteArray(), QByteArray("some text")}) {
            auto sealed = cipher->seal(text, QByteArray(8, 'n'), {});
            ASSERT_FALSE(sealed.ok());
            EXPECT_EQ(sealed.error(), CryptoError::invalidNonceLength(12, 8));
            EXPECT_EQ(sealed.error().errorDescription(), "Invalid nonce length: expected 12, got 8");
        }
    }
}

TEST(Cipher, BoxesAndTheirLimits)
{
    for (std::uint16_t id : {1, 2}) {
        SCOPED_TRACE(id);
        auto cipher = makeCipher(id, QByteArray(32, 'k'));
        const QByteArray nonce = KeyDerivation::randomBytes(12);

        auto empty = cipher->seal({}, nonce, "aad");
        ASSERT_TRUE(empty.ok());
        // With no plaintext the box is just nonce and tag, 12 + 16 = 28 bytes, the smallest that
        // can be opened.
        EXPECT_EQ(empty->size(), 28);
        auto openedEmpty = cipher->open(*empty, {}, "aad");
        ASSERT_TRUE(openedEmpty.ok());
        EXPECT_TRUE(openedEmpty->isEmpty());

        // One byte below that minimum there is no room for both nonce and tag. This must come back
        // as an ordinary OpenFailed error.
        auto shortBox = cipher->open(empty->left(27), {}, "aad");
        ASSERT_FALSE(shortBox.ok());
        EXPECT_EQ(shortBox.error().kind, CryptoError::Kind::OpenFailed);
        EXPECT_TRUE(shortBox.error().errorDescription().startsWith("Decryption failed: "));

        // The nonce argument of open does not matter: the box carries its own.
        auto box = cipher->seal("hello", nonce, "header");
        ASSERT_TRUE(box.ok());
        EXPECT_EQ(box->size(), 5 + 28);
        EXPECT_EQ(box->left(12), nonce);
        // Even lengths that seal would refuse, 0 and 3, are accepted here because the argument is
        // ignored.
        for (const QByteArray &other : {QByteArray(), QByteArray(12, '\x01'), QByteArray(3, 'x')}) {
            auto opened = cipher->open(*box, other, "header");
            ASSERT_TRUE(opened.ok());
            EXPECT_EQ(*opened, "hello");
        }
    }
}

TEST(Cipher, AnyChangedByteFailsToOpen)
{
    for (std::uint16_t id : {1, 2}) {
        SCOPED_TRACE(id);
        auto cipher = makeCipher(id, QByteArray(32, 'k'));
        const QByteArray aad = "01020304";
        auto box = cipher->seal("sixteen byte msg", KeyDerivation::randomBytes(12), aad);
        ASSERT_TRUE(box.ok());
        // The box is 44 bytes: 0 to 11 are the nonce, 12 to 27 the ciphertext and 28 to 43 the
        // tag. A change in any of the three parts has to be noticed.
        for (qsizetype i = 0; i < box->size(); ++i) {
            QByteArray changed = *box;
            // XOR with a non-zero mask is sure to change the byte, where writing a fixed value
            // might not. The cast is needed because ^ promotes to int.
            changed[i] = char(changed[i] ^ 0x01);
            auto opened = cipher->open(changed, {}, aad);
            ASSERT_FALSE(opened.ok()) << "box byte " << i;
            EXPECT_EQ(opened.error().kind, CryptoError::Kind::OpenFailed);
        }
        // The additional data is not stored in the box, so the reader must supply the same bytes;
        // a single flipped bit is enough to fail.
        for (qsizetype i = 0; i < aad.size(); ++i) {
            QByteArray changed = aad;
            changed[i] = char(changed[i] ^ 0x80);
            EXPECT_FALSE(cipher->open(*box, {}, changed).ok()) << "aad byte " << i;
        }
        // Appending leaves every earlier byte as it was, so this shows that the length is
        // authenticated too.
        EXPECT_FALSE(cipher->open(*box, {}, aad + "x").ok());
        // Still usable after all those failures.
        EXPECT_TRUE(cipher->open(*box, {}, aad).ok());

        // 'K' and 'k' differ in one bit, so each key byte is only slightly off.
        auto otherKey = makeCipher(id, QByteArray(32, 'K'));
        EXPECT_FALSE(otherKey->open(*box, {}, aad).ok());
        // Both ciphers share key length and box layout, so only the tag check can tell that the
        // box came from the other one.
        auto otherCipher = makeCipher(id == 1 ? 2 : 1, QByteArray(32, 'k'));
        EXPECT_FALSE(otherCipher->open(*box, {}, aad).ok());
    }
}

TEST(KeyDerivation, Rfc5869Vectors)
{
    struct Case {
        const char *name;
        QByteArray ikm, salt, info;
        int length;
        QByteArray okm;
    } cases[] = {
        {"case 1", repeated('\x0b', 22), hex("000102030405060708090a0b0c"), hex("f0f1f2f3f4f5f6f7f8f9"), 42,
         hex("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865")},
        {"case 2",
         hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f"
             "303132333435363738393a3b3c3d3e3f404142434445464748494a4b4c4d4e4f"),
         hex("606162636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f808182838485868788898a8b8c8d8e8f"
             "909192939495969798999a9b9c9d9e9fa0a1a2a3a4a5a6a7a8a9aaabacadaeaf"),
         hex("b0b1b2b3b4b5b6b7b8b9babbbcbdbebfc0c1c2c3c4c5c6c7c8c9cacbcccdcecfd0d1d2d3d4d5d6d7d8d9dadbdcdddedf"
             "e0e1e2e3e4e5e6e7e8e9eaebecedeeeff0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"),
         82,
         hex("b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09"
             "da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87")},
        {"case 3",
         repeated('\x0b', 22),
         {},
         {},
         42,
         hex("8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8")},
    };
    // SHA-256 yields 32 bytes a round, so 42 bytes take one full block and 10 bytes of a second,
    // and 82 take two full blocks and 18 bytes of a third. This covers both the chaining and the
    // cut at the end. Case 3 runs with neither salt nor info.
    for (const Case &c : cases) {
        auto okm = KeyDerivation::deriveKey(c.ikm, c.salt, c.info, c.length);
        ASSERT_TRUE(okm.ok()) << c.name;
        EXPECT_EQ(*okm, c.okm) << c.name;
    }
}

TEST(KeyDerivation, LengthsInputsAndLimits)
{
    const QByteArray ikm = "secret", salt = "salt", info = "info";
    // HKDF numbers its blocks with a single byte starting at 1, so SHA-256 can give at most 255 *
    // 32 = 8160 bytes.
    for (qsizetype length : {1, 32, 8160}) {
        auto key = KeyDerivation::deriveKey(ikm, salt, info, length);
        ASSERT_TRUE(key.ok()) << length;
        EXPECT_EQ(key->size(), length);
    }
    // The same inputs must give the same key, or two sides could not derive it separately. The
    // next two lines change only the salt and only the info, and each must lead to another key.
    EXPECT_EQ(*KeyDerivation::deriveKey(ikm, salt, info, 32), *KeyDerivation::deriveKey(ikm, salt, info, 32));
    EXPECT_NE(*KeyDerivation::deriveKey(ikm, "salt2", info, 32), *KeyDerivation::deriveKey(ikm, salt, info, 32));
    EXPECT_NE(*KeyDerivation::deriveKey(ikm, salt, "info2", 32), *KeyDerivation::deriveKey(ikm, salt, info, 32));
    EXPECT_TRUE(KeyDerivation::deriveKey({}, {}, {}, 32).ok()); // empty key material is allowed

    // Zero, a negative length and one byte past the limit are refused, and the error names the
    // length asked for.
    for (qsizetype length : {qsizetype(0), qsizetype(-1), qsizetype(8161)}) {
        auto refused = KeyDerivation::deriveKey(ikm, salt, info, length);
        ASSERT_FALSE(refused.ok()) << length;
        EXPECT_EQ(refused.error(), CryptoError::invalidOutputLength(length));
    }
}

TEST(KeyDerivation, RandomBytesAndSequenceNonces)
{
    EXPECT_TRUE(KeyDerivation::randomBytes(0).isEmpty());
    EXPECT_EQ(KeyDerivation::randomBytes(32).size(), 32);
    // Two equal draws of 32 random bytes are too unlikely to make this check flaky.
    EXPECT_NE(KeyDerivation::randomBytes(32), KeyDerivation::randomBytes(32));

    // The sequence number fills the first four bytes, most significant first, and the other eight
    // stay zero: 0x01020304 becomes 01 02 03 04 and then zeros. Different 32-bit numbers thus give
    // different nonces, up to 0xFFFFFFFF, the largest that fits.
    EXPECT_EQ(KeyDerivation::nonce(0), QByteArray(12, '\0'));
    EXPECT_EQ(KeyDerivation::nonce(0x01020304), hex("01020304 0000000000000000"));
    EXPECT_EQ(KeyDerivation::nonce(0xFFFFFFFF), hex("ffffffff 0000000000000000"));
}

TEST(Digests, HmacSha256Rfc4231AndSha256)
{
    // The proof is HMAC-SHA256 of the nonce under the pair key.
    struct Case {
        QByteArray key, data, mac;
    } cases[] = {
        {repeated('\x0b', 20), "Hi There", hex("b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7")},
        {"Jefe", "what do ya want for nothing?",
         hex("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843")},
        {repeated('\xaa', 131), "Test Using Larger Than Block-Size Key - Hash Key First",
         hex("60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54")},
    };
    // SHA-256 works on 64-byte blocks. The 20-byte and 4-byte keys are padded up to one, while the
    // 131-byte key is hashed first, so both ways of preparing a key are exercised.
    for (const Case &c : cases)
        EXPECT_EQ(PairingHandshake::computeProof(c.key, c.data), c.mac);

    // A token's hash is SHA-256 of its text in lower-case hex.
    EXPECT_EQ(PairingToken::hashOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(PairingToken::hashOf(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}
