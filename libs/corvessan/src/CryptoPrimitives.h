#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace corvessan::detail {

// Fills count bytes from the system's secure random generator. Aborts the
// process if the generator fails: a nonce, code or token must never be left
// unfilled or predictable.
void fillRandom(void *out, qsizetype count);

// Fills a 12-byte nonce from the same generator. A call to the generator
// costs far more than 12 bytes of its output, so each thread draws a block of
// random bytes at a time and hands out every byte once; a forked child
// forgets the block it inherited, so parent and child never share a nonce.
void fillNonce(void *out);

// HMAC-SHA256 (RFC 2104) of data under key: 32 bytes.
QByteArray hmacSha256(QByteArrayView key, QByteArrayView data);

// SHA-256 of data: 32 bytes.
QByteArray sha256(QByteArrayView data);

// Equal length, then an or over the exclusive-or of every byte pair without
// stopping early. Two empty inputs are equal.
bool constantTimeEquals(QByteArrayView a, QByteArrayView b);

// Two lower-case hexadecimal digits per byte, no separator.
QString hexLower(QByteArrayView bytes);

// The text of the most recent OpenSSL error of this thread (and clears the
// queue), or fallback when there is none.
QString takeOpenSslError(const char *fallback);

} // namespace corvessan::detail
