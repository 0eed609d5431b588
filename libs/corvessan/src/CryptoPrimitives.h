#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace corvessan::detail {

// Fills count bytes from the system's secure random generator. Aborts the
// process if the generator fails: a nonce, code or token must never be left
// unfilled or predictable.
void fillRandom(void *out, qsizetype count);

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
