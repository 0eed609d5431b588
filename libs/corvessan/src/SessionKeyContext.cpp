#include "corvessan/SessionKeyContext.h"

#include "corvessan/KeyDerivation.h"

namespace corvessan {

QByteArray SessionKeyContext::deriveSessionKey(QByteArrayView sharedSecret) const
{
    const QByteArray salt = clientNonce + serverNonce;
    // 32 bytes is always within HKDF's limits.
    return KeyDerivation::deriveKey(sharedSecret, salt, QByteArrayView(sessionLabel), 32).value();
}

} // namespace corvessan
