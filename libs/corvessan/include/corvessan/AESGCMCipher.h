#pragma once

#include "corvessan/EvpAeadCipher.h"

namespace corvessan {

// AES-256 in Galois/Counter Mode (NIST SP 800-38D) with a 256-bit key; cipher identifier 1.
// A value type: copies share the same immutable key.
class AESGCMCipher final : public EvpAeadSuite<AESGCMCipher, EvpAeadCipher::Algorithm::Aes256Gcm, 1> {
public:
    static constexpr const char *kIdentifier = "AES-256-GCM";

private:
    friend class EvpAeadCipher;
    using EvpAeadSuite::EvpAeadSuite;
};

} // namespace corvessan
