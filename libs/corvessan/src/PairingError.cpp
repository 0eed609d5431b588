/*
 * Maps each pairing error to a fixed English sentence. The switch has no default, so compilers
 * that warn about unhandled enumerators can point out a new one; a value outside the enumerators
 * gives a null string.
 */
#include "corvessan/PairingError.h"

namespace corvessan {

QString errorDescription(PairingError error)
{
    switch (error) {
    case PairingError::InvalidCode:
        return QStringLiteral("Invalid pairing code.");
    case PairingError::CodeExpired:
        return QStringLiteral("Pairing code expired.");
    case PairingError::TooManyAttempts:
        return QStringLiteral("Too many failed attempts.");
    case PairingError::ProofMismatch:
        return QStringLiteral("Pairing proof mismatch.");
    case PairingError::TokenInvalid:
        return QStringLiteral("Token is invalid.");
    case PairingError::TokenRevoked:
        return QStringLiteral("Token has been revoked.");
    }
    return {};
}

} // namespace corvessan
