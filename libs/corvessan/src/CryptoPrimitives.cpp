/*
 * Wraps OpenSSL's random generator, SHA-256 and HMAC, and adds a byte comparison and two text
 * helpers. A failing generator or digest ends the process, so those functions have no error result
 * to check. fillNonce draws on fillRandom through a per-thread block, which needs no lock; only
 * the fork handler is registered once for the whole process.
 */
#include "CryptoPrimitives.h"

#include "corvessan/HexText.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <pthread.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace corvessan::detail {

namespace {

const unsigned char kEmpty[1] = {0};

// An empty view may hold a null pointer, so OpenSSL gets the address of a real byte with length 0
// instead.
const unsigned char *bytes(QByteArrayView view)
{
    return view.isEmpty() ? kEmpty : reinterpret_cast<const unsigned char *>(view.data());
}

} // namespace

void fillRandom(void *out, qsizetype count)
{
    auto *p = static_cast<unsigned char *>(out);
    while (count > 0) {
        // RAND_bytes takes an int length: 3,000,000,000 bytes go as 2,147,483,647 and then
        // 852,516,353.
        const int step = count > INT_MAX ? INT_MAX : int(count);
        if (RAND_bytes(p, step) != 1) {
            std::fputs("corvessan: the secure random generator failed\n", stderr);
            std::abort();
        }
        p += step;
        count -= step;
    }
}

namespace {

constexpr qsizetype kNonceSize = 12;
// A whole number of nonces (128, or 1536 bytes), so the block runs out at exactly 0 with no short
// remainder.
constexpr qsizetype kNonceBlock = 128 * kNonceSize;
thread_local unsigned char t_nonceBlock[kNonceBlock];
thread_local qsizetype t_nonceLeft = 0;
std::once_flag g_forkHandler;

void forgetNonceBlock()
{
    // Runs in the child, on the thread that forked: the only thread there.
    t_nonceLeft = 0;
}

} // namespace

void fillNonce(void *out)
{
    std::call_once(g_forkHandler, [] { pthread_atfork(nullptr, nullptr, forgetNonceBlock); });
    if (t_nonceLeft < kNonceSize) {
        fillRandom(t_nonceBlock, kNonceBlock);
        t_nonceLeft = kNonceBlock;
    }
    // The unused part is the end of the block. Right after a refill t_nonceLeft is 1536 and the
    // offset is 0; the next call has 1524 left and reads at offset 12.
    unsigned char *next = t_nonceBlock + (kNonceBlock - t_nonceLeft);
    std::memcpy(out, next, size_t(kNonceSize));
    std::memset(next, 0, size_t(kNonceSize)); // handed out once
    t_nonceLeft -= kNonceSize;
}

QByteArray hmacSha256(QByteArrayView key, QByteArrayView data)
{
    QByteArray out(32, Qt::Uninitialized);
    size_t written = 0;
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, bytes(key), size_t(key.size()), bytes(data),
                   size_t(data.size()), reinterpret_cast<unsigned char *>(out.data()), size_t(out.size()), &written)
        || written != 32) {
        // Only a broken OpenSSL installation gets here.
        std::fputs("corvessan: HMAC-SHA256 is not available\n", stderr);
        std::abort();
    }
    return out;
}

QByteArray sha256(QByteArrayView data)
{
    QByteArray out(32, Qt::Uninitialized);
    unsigned int written = 0;
    if (!EVP_Digest(bytes(data), size_t(data.size()), reinterpret_cast<unsigned char *>(out.data()), &written,
                    EVP_sha256(), nullptr)
        || written != 32) {
        std::fputs("corvessan: SHA-256 is not available\n", stderr);
        std::abort();
    }
    return out;
}

bool constantTimeEquals(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    // Reading through volatile keeps the compiler from ending the loop once diff is nonzero.
    const auto *pa = reinterpret_cast<const volatile unsigned char *>(a.data());
    const auto *pb = reinterpret_cast<const volatile unsigned char *>(b.data());
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(pa[i] ^ pb[i]);
    return diff == 0;
}

QString hexLower(QByteArrayView bytes)
{
    return hexString(bytes);
}

QString takeOpenSslError(const char *fallback)
{
    const unsigned long code = ERR_get_error();
    // Drops whatever else is queued, so that a later failure on this thread does not report an old
    // error.
    ERR_clear_error();
    if (code == 0)
        return QString::fromLatin1(fallback);
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return QString::fromLatin1(text);
}

} // namespace corvessan::detail
