/*
 * Provides the steps of the CPace password-authenticated key exchange on ristretto255 and SHA-512,
 * using libsodium. Both sides derive the same generator from prs, ci and sid, and start()
 * multiplies it by a random scalar to make a share. scalarMult() of one's own scalar and the
 * peer's share gives the k that intermediateKey() hashes with both shares; macKey() and
 * confirmationTag() turn the result into tags for tagMatches(). Nothing is kept between calls, so
 * the caller carries scalar, shares and keys.
 */
#include "corvessan/Cpace.h"

#include <sodium.h>

#include <algorithm>

#include <cstdlib>

namespace corvessan {

namespace {

void ensureSodium()
{
    // sodium_init is thread-safe and idempotent; it fails only when the
    // system's random source cannot be opened, and then nothing here may run.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        std::abort();
}

// Hashes the parts as one stream: {"ab", "c"} and {"a", "bc"} give the same digest, so field
// boundaries count only where lvCat() has written lengths.
QByteArray sha512(std::initializer_list<QByteArrayView> parts)
{
    crypto_hash_sha512_state state;
    crypto_hash_sha512_init(&state);
    for (QByteArrayView part : parts)
        crypto_hash_sha512_update(&state, reinterpret_cast<const unsigned char *>(part.data()),
                                  static_cast<unsigned long long>(part.size()));
    QByteArray out(crypto_hash_sha512_BYTES, Qt::Uninitialized);
    crypto_hash_sha512_final(&state, reinterpret_cast<unsigned char *>(out.data()));
    return out;
}

const unsigned char *bytes(QByteArrayView view)
{
    return reinterpret_cast<const unsigned char *>(view.data());
}

} // namespace

QByteArray Cpace::prependLen(QByteArrayView data)
{
    QByteArray out;
    qsizetype length = data.size();
    // Writes the length in 7-bit groups, lowest first, with the top bit set while more follow: 300
    // becomes 0xAC 0x02. The do-while gives empty data its single zero byte.
    do {
        const int low = int(length & 0x7f);
        length >>= 7;
        out.append(char(length ? low | 0x80 : low));
    } while (length);
    out.append(data.data(), data.size());
    return out;
}

QByteArray Cpace::lvCat(std::initializer_list<QByteArrayView> parts)
{
    QByteArray out;
    for (QByteArrayView part : parts)
        out += prependLen(part);
    return out;
}

QByteArray Cpace::generatorString(QByteArrayView prs, QByteArrayView ci, QByteArrayView sid)
{
    const QByteArrayView label(dsi, sizeof(dsi) - 1);
    // The 1 counts the length byte lvCat() puts before the padding, so label, prs and padding
    // together fill the first hash block. A long prs can use more than hashBlockSize; the max
    // below then leaves the padding empty instead of negative.
    const qsizetype used = 1 + prependLen(prs).size() + prependLen(label).size();
    const QByteArray padding(std::max<qsizetype>(0, hashBlockSize - used), '\0');
    return lvCat({label, prs, padding, ci, sid});
}

QByteArray Cpace::generator(QByteArrayView prs, QByteArrayView ci, QByteArrayView sid)
{
    ensureSodium();
    // The mapping to a point reads a fixed 64 bytes, which is exactly one SHA-512 digest.
    static_assert(crypto_core_ristretto255_HASHBYTES == 64);
    const QByteArray hash = sha512({generatorString(prs, ci, sid)});
    QByteArray point(pointSize, Qt::Uninitialized);
    crypto_core_ristretto255_from_hash(reinterpret_cast<unsigned char *>(point.data()), bytes(hash));
    return point;
}

QByteArray Cpace::sampleScalar()
{
    ensureSodium();
    QByteArray scalar(scalarSize, Qt::Uninitialized);
    crypto_core_ristretto255_scalar_random(reinterpret_cast<unsigned char *>(scalar.data()));
    return scalar;
}

std::optional<QByteArray> Cpace::scalarMult(QByteArrayView scalar, QByteArrayView point)
{
    ensureSodium();
    // libsodium takes bare pointers and reads fixed sizes, so a shorter view would be read past
    // its end.
    if (scalar.size() != scalarSize || point.size() != pointSize)
        return std::nullopt;
    QByteArray out(pointSize, Qt::Uninitialized);
    // Fails for an encoding that is no point and for an identity result.
    if (crypto_scalarmult_ristretto255(reinterpret_cast<unsigned char *>(out.data()), bytes(scalar), bytes(point)) != 0)
        return std::nullopt;
    return out;
}

std::optional<Cpace::Share> Cpace::startWith(QByteArrayView scalar, QByteArrayView prs, QByteArrayView ci,
                                             QByteArrayView sid)
{
    // The caller chooses the scalar here, so this can fail where start() would draw again: a wrong
    // length or a zero scalar gives nothing.
    auto share = scalarMult(scalar, generator(prs, ci, sid));
    if (!share)
        return std::nullopt;
    return Share{scalar.toByteArray(), *share};
}

Cpace::Share Cpace::start(QByteArrayView prs, QByteArrayView ci, QByteArrayView sid)
{
    const QByteArray g = generator(prs, ci, sid);
    for (;;) {
        // A non-zero scalar times a point of prime order is never the
        // identity; the loop only guards the impossible.
        const QByteArray scalar = sampleScalar();
        if (auto share = scalarMult(scalar, g))
            return Share{scalar, *share};
    }
}

QByteArray Cpace::intermediateKey(QByteArrayView sid, QByteArrayView k, QByteArrayView ya, QByteArrayView adA,
                                  QByteArrayView yb, QByteArrayView adB)
{
    const QByteArray label = QByteArray(dsi) + "_ISK";
    // The order of the shares enters the hash: both sides must agree which share is ya and which
    // is yb, whichever is their own, or their keys differ.
    return sha512({lvCat({label, sid, k}), lvCat({ya, adA}), lvCat({yb, adB})});
}

QByteArray Cpace::macKey(QByteArrayView sid, QByteArrayView isk)
{
    return sha512({QByteArrayView("CPaceMac"), sid, isk});
}

QByteArray Cpace::confirmationTag(QByteArrayView macKey, QByteArrayView share, QByteArrayView ad)
{
    ensureSodium();
    // The length prefixes keep share and ad apart, so bytes moved from one to the other change the
    // tag.
    const QByteArray message = lvCat({share, ad});
    crypto_auth_hmacsha512_state state;
    crypto_auth_hmacsha512_init(&state, bytes(macKey), size_t(macKey.size()));
    crypto_auth_hmacsha512_update(&state, bytes(message), static_cast<unsigned long long>(message.size()));
    QByteArray out(crypto_auth_hmacsha512_BYTES, Qt::Uninitialized);
    crypto_auth_hmacsha512_final(&state, reinterpret_cast<unsigned char *>(out.data()));
    return out;
}

bool Cpace::tagMatches(QByteArrayView expected, QByteArrayView received)
{
    // sodium_memcmp reads the same count from both sides, so the sizes must match first. Empty
    // tags are refused because comparing zero bytes would count as equal.
    return expected.size() == received.size() && !expected.isEmpty()
           && sodium_memcmp(expected.data(), received.data(), size_t(expected.size())) == 0;
}

} // namespace corvessan
