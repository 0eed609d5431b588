#pragma once

#include <QString>

namespace vazu {

// The host part of an address text: trimmed; "[v6]" or "[v6]:port" gives
// what is inside the brackets; "host:port" (exactly one ":" followed by a
// decimal number) gives the part before the ":"; anything else the whole
// trimmed text.
QString parseHostPort(const QString &address);

} // namespace vazu
