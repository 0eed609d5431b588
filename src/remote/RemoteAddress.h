#pragma once

// Host texts as users type them and discovery reports them.
//
//     parseHostPort(" mac1.local:52731 ");   // "mac1.local"
//     urlHost("fe80::1");                     // "[fe80::1]"
//     isValidHost("my_mac");                  // true
//
// The hexadecimal helpers of the remote code are corvessan's hexByteStrings
// and dataFromHex (corvessan/HexText.h). Pure functions; any thread.

#include <QString>

namespace vazu::remote {

// The host part of "host", "host:port" or "[v6]:port": trimmed; what is
// inside the first brackets; the part before a single ":" that is followed
// by a whole signed decimal number; otherwise the trimmed text.
QString parseHostPort(const QString &text);

// parseHostPort's result, in brackets when it is an IPv6 address.
QString urlHost(const QString &text);

// 1 to 253 characters; dot-separated labels of 1 to 63 letters, digits, "-"
// and "_" (Unicode letters and digits too), not starting or ending with "-".
bool isValidHostName(const QString &text);

// An IPv4 or IPv6 address literal, or a valid host name. Not trimmed.
bool isValidHost(const QString &text);

} // namespace vazu::remote
