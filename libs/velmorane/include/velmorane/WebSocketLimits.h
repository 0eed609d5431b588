#pragma once

// WebSocketLimits: the bounds both WebSocket transports apply.

#include <QtGlobal>

namespace velmorane::WebSocketLimits {

// The largest incoming message: the largest frame of the remote protocol,
// a 12-byte header and a 16 MiB payload.
inline constexpr quint64 maxMessageSize = 12 + 16 * 1024 * 1024;

// How long an accepted TCP connection may take to finish the WebSocket
// handshake before the listener drops it (milliseconds).
inline constexpr int handshakeTimeoutMs = 5000;

} // namespace velmorane::WebSocketLimits
