#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace corvessan {

// Bytes as lower-case hexadecimal text and back, the form in which nonces,
// proofs, token hashes and handshake fields travel.
//
//     hexString(QByteArray("\x00\x0f\xab", 3));   // "000fab"
//     dataFromHex("0g41");                         // one byte, 0x41
//
// Pure functions; any thread.

// One text per byte, each two lower-case digits ("%02x"); an empty buffer
// gives an empty list. Joined with no separator it is hexString().
QStringList hexByteStrings(QByteArrayView bytes);

// Two lower-case hexadecimal digits per byte, no separator.
QString hexString(QByteArrayView bytes);

// Reads the text two characters at a time: a pair that is a hexadecimal
// number (either case) gives one byte, any other pair gives nothing, and a
// last single character is ignored. Never fails: malformed text gives a
// shorter buffer.
QByteArray dataFromHex(const QString &text);

} // namespace corvessan
