/*
 * Tests how frames are encrypted and how repeated ones are turned away. A sealed frame is the
 * 12-byte header, a 12-byte nonce, the ciphertext and a 16-byte tag, with the first 8 header bytes
 * authenticated as well. Known ciphertexts and an independent OpenSSL run check the bytes, and the
 * frames are then decoded and opened again. Further tests cover nonces, also across a fork, and
 * the size limit. The replay guard is tested by itself: it tracks the highest sequence number and
 * which numbers in a window below it were seen.
 */
#include "TestBytes.h"

#include "corvessan/AESGCMCipher.h"
#include "corvessan/ChaChaPolyCipher.h"
#include "corvessan/FrameCodec.h"
#include "corvessan/FrameSealer.h"
#include "corvessan/ReplayGuard.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace corvessan;

namespace {

// The tag of a one-shot AEAD run straight through OpenSSL, as an oracle
// that shares nothing with the library's context reuse.
QByteArray oracleTag(const char *cipherName, const QByteArray &key, const QByteArray &nonce, const QByteArray &aad,
                     const QByteArray &plaintext)
{
    EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, cipherName, nullptr);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    QByteArray out(plaintext.size() + 16, '\0');
    QByteArray tag(16, '\0');
    int n = 0;
    EXPECT_EQ(EVP_EncryptInit_ex2(ctx, cipher, reinterpret_cast<const unsigned char *>(key.constData()),
                                  reinterpret_cast<const unsigned char *>(nonce.constData()), nullptr),
              1);
    // A null output buffer tells OpenSSL that the input is additional authenticated data. It has
    // to go in before any plaintext.
    EXPECT_EQ(
        EVP_EncryptUpdate(ctx, nullptr, &n, reinterpret_cast<const unsigned char *>(aad.constData()), int(aad.size())),
        1);
    EXPECT_EQ(EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &n,
                                reinterpret_cast<const unsigned char *>(plaintext.constData()), int(plaintext.size())),
              1);
    EXPECT_EQ(EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()) + n, &n), 1);
    // The tag exists only once the final call has run.
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, tag.data()), 1);
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    return tag;
}

// Builds a cipher from a key that it must accept, since the result of create is dereferenced
// directly. The const base pointer lets one sealer type work with either cipher.
template <class Cipher>
std::shared_ptr<const CipherSuite> shared(const QByteArray &key)
{
    return std::make_shared<Cipher>(*Cipher::create(key));
}

} // namespace

TEST(FrameSealer, SealedFramesByteForByte)
{
    struct Case {
        const char *name;
        std::shared_ptr<const CipherSuite> cipher;
        const char *openSslName;
        QByteArray key, nonce, plaintext, ciphertext;
        std::uint16_t cipherId;
        FrameType type;
        std::uint32_t seq;
        QByteArray header;
    };
    const QByteArray chachaKey = hex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
    const QByteArray gcmKey = hex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
    // The length at the end of each header counts nonce, ciphertext and tag: 12 + 114 + 16 = 142
    // (8e) for the first case and 12 + 64 + 16 = 92 (5c) for the second.
    const Case cases[] = {
        {"chacha", shared<ChaChaPolyCipher>(chachaKey), "ChaCha20-Poly1305", chachaKey, hex("070000004041424344454647"),
         "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen would "
         "be it.",
         hex("d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b"
             "1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc"
             "3ff4def08e4b7a9de576d26586cec64b6116"),
         2, FrameType::Output, 0x01020304, hex("01 05 0002 01020304 0000008e")},
        {"aes-gcm", shared<AESGCMCipher>(gcmKey), "AES-256-GCM", gcmKey, hex("cafebabefacedbaddecaf888"),
         hex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
             "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255"),
         hex("522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
             "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad"),
         1, FrameType::Exec, 0, hex("01 01 0001 00000000 0000005c")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const FrameSealer sealer(c.cipher, c.cipherId);
        // Choosing the nonce makes the output repeatable, so the whole frame can be compared.
        auto frame = sealer.sealWithNonce(c.type, c.seq, c.plaintext, c.nonce);
        ASSERT_TRUE(frame.ok());
        // The tag is computed here because it depends on the frame's own header. left(8) leaves
        // out the length field, as the sealer does.
        const QByteArray tag = oracleTag(c.openSslName, c.key, c.nonce, c.header.left(8), c.plaintext);
        EXPECT_EQ(*frame, c.header + c.nonce + c.ciphertext + tag);

        // And it opens again through the decoder.
        FrameCodec codec(c.cipherId);
        auto frames = codec.decode(*frame);
        ASSERT_TRUE(frames.ok());
        ASSERT_EQ(frames->size(), 1u);
        QByteArray plaintext;
        ASSERT_TRUE(sealer.open(frames->front(), plaintext).ok());
        EXPECT_EQ(plaintext, c.plaintext);
    }
}

TEST(FrameSealer, FreshNonceEveryFrameAndSizeLimit)
{
    const FrameSealer sealer(shared<AESGCMCipher>(QByteArray(32, 'k')), 1);
    auto a = sealer.seal(FrameType::Ping, 7, "same");
    auto b = sealer.seal(FrameType::Ping, 7, "same");
    ASSERT_TRUE(a.ok() && b.ok());
    // Type, number and plaintext are the same in both frames, so the nonce at bytes 12 to 23 has
    // to make the difference.
    EXPECT_NE(a->mid(12, 12), b->mid(12, 12));
    EXPECT_NE(a->mid(12, 12), QByteArray(12, '\0'));
    EXPECT_EQ(a->left(12), b->left(12));

    // The largest plaintext whose frame a peer still accepts, and one more.
    const qsizetype largest = Frame::maxPayloadSize - CipherSuite::boxOverhead;
    // The overhead is 12 + 16 = 28 bytes, so the largest plaintext is 16777216 - 28 = 16777188
    // bytes.
    EXPECT_TRUE(sealer.seal(FrameType::Output, 0, QByteArray(largest, 'x')).ok());
    auto tooLarge = sealer.seal(FrameType::Output, 0, QByteArray(largest + 1, 'x'));
    ASSERT_FALSE(tooLarge.ok());
    // The error reports the size of the sealed payload, not of the plaintext: 16777189 + 28 =
    // 16777217.
    EXPECT_EQ(std::get<FrameError>(tooLarge.error()), FrameError::payloadTooLarge(Frame::maxPayloadSize + 1));
}

TEST(FrameSealer, AForkedChildNeverRepeatsTheParentsNonces)
{
    const FrameSealer sealer(shared<AESGCMCipher>(QByteArray(32, 'k')), 1);
    ASSERT_TRUE(sealer.seal(FrameType::Ping, 0, "warm").ok()); // the thread now holds random bytes

    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    // The child starts with a copy of the parent's memory, including random bytes not yet used. If
    // both went on from that copy, they would seal under the same key and nonce, which breaks
    // AES-GCM.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto frame = sealer.seal(FrameType::Ping, 1, "child");
        const QByteArray nonce = frame.ok() ? frame->mid(12, 12) : QByteArray(12, '\0');
        // _exit ends the child without running the exit handlers or flushing the output buffers it
        // inherited from the test process.
        _exit(write(pipeEnds[1], nonce.constData(), 12) == 12 ? 0 : 1);
    }
    // With its own write end closed, the parent's read sees the end of the pipe if the child dies
    // early, instead of waiting forever.
    close(pipeEnds[1]);
    char childNonce[12];
    ASSERT_EQ(read(pipeEnds[0], childNonce, 12), 12);
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    auto parent = sealer.seal(FrameType::Ping, 1, "parent");
    ASSERT_TRUE(parent.ok());
    // Each side compares its first nonce after the fork, where a shared buffer would give equal
    // values.
    EXPECT_NE(parent->mid(12, 12), QByteArray(childNonce, 12));
}

TEST(ReplayGuard, WindowRules)
{
    ReplayGuard guard(1024);
    // Number 0 is accepted once although highestSeq also starts at 0, so a new guard has to tell
    // "nothing seen" from "0 seen".
    EXPECT_TRUE(guard.accept(0));
    EXPECT_FALSE(guard.accept(0));
    EXPECT_TRUE(guard.accept(3));
    EXPECT_TRUE(guard.accept(2)); // out of order inside the window
    EXPECT_TRUE(guard.accept(2000));
    // The window now reaches down to 2000 - 1024 = 976, that number included; 975 is too old
    // although it never arrived.
    EXPECT_TRUE(guard.wouldAccept(976));
    EXPECT_TRUE(guard.accept(976)); // exactly windowSize below
    EXPECT_FALSE(guard.accept(976));
    EXPECT_FALSE(guard.wouldAccept(975));
    EXPECT_FALSE(guard.accept(975));
    EXPECT_TRUE(guard.accept(2500));
    EXPECT_EQ(guard.highestSeq(), 2500u);
    EXPECT_FALSE(guard.accept(1475));
    // After 2500 the lower edge is 2500 - 1024 = 1476.
    EXPECT_TRUE(guard.accept(1476));
    EXPECT_FALSE(guard.accept(2000)); // still seen, still inside
    EXPECT_TRUE(guard.accept(4294967295u));
    EXPECT_FALSE(guard.accept(4294967295u));
    // The guard does not follow a wrap: after the highest 32-bit number, 0 counts as far too old
    // until reset.
    EXPECT_FALSE(guard.accept(0));

    guard.reset();
    EXPECT_EQ(guard.highestSeq(), 0u);
    EXPECT_TRUE(guard.accept(0));
}

TEST(ReplayGuard, AskingRecordsNothingAndSmallWindows)
{
    ReplayGuard guard(1024);
    EXPECT_TRUE(guard.wouldAccept(4294967295u));
    EXPECT_EQ(guard.highestSeq(), 0u); // a forged high number moved nothing
    // This would fail if the question above had moved the window, as 1 would then lie far below
    // it.
    EXPECT_TRUE(guard.accept(1));

    // Window 0: only numbers above the highest, each once.
    ReplayGuard strict(0);
    EXPECT_TRUE(strict.accept(5));
    EXPECT_FALSE(strict.accept(5));
    EXPECT_FALSE(strict.accept(4));
    EXPECT_TRUE(strict.accept(6));

    // Slots are reused as the window slides: an old number in a reused
    // slot must not block the new one.
    ReplayGuard small(3);
    for (std::uint32_t seq = 0; seq < 40; ++seq)
        ASSERT_TRUE(small.accept(seq)) << seq;
    // With 39 as the highest, 36 is exactly 3 below and refused as seen, while 35 is outside the
    // window.
    EXPECT_FALSE(small.accept(39));
    EXPECT_FALSE(small.accept(36));
    EXPECT_FALSE(small.accept(35));
    EXPECT_TRUE(small.accept(45));
    // The jump to 45 skipped 42, which is 45 - 3 and still unseen, so it is accepted. Marks left
    // by older numbers in reused slots must not count against it. 41 is one step too old.
    EXPECT_TRUE(small.accept(42));
    EXPECT_FALSE(small.accept(41));
}
