#pragma once

#include "corvessan/EvpAeadCipher.h"

namespace corvessan {

// ChaCha20-Poly1305 (RFC 8439) with a 256-bit key; cipher identifier 2.
// A value type: copies share the same immutable key.
class ChaChaPolyCipher final : public EvpAeadSuite<ChaChaPolyCipher, EvpAeadCipher::Algorithm::ChaCha20Poly1305, 2> {
public:
    static constexpr const char *kIdentifier = "ChaCha20-Poly1305";

private:
    friend class EvpAeadCipher;
    using EvpAeadSuite::EvpAeadSuite;
};

} // namespace corvessan
