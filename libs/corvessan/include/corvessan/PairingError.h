#pragma once

#include <QString>

namespace corvessan {

// Errors of pairing, each with a fixed English message.
enum class PairingError {
    InvalidCode,     // "Invalid pairing code."
    CodeExpired,     // "Pairing code expired."
    TooManyAttempts, // "Too many failed attempts."
    ProofMismatch,   // "Pairing proof mismatch."
    TokenInvalid,    // "Token is invalid."
    TokenRevoked,    // "Token has been revoked."
};

QString errorDescription(PairingError error);

} // namespace corvessan
