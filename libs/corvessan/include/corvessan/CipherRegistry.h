#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <optional>

namespace corvessan {

// The process-wide table of cipher identifiers:
// 1 "AES-256-GCM", 2 "ChaCha20-Poly1305".
class CipherRegistry {
public:
    CipherRegistry() = delete;

    // The identifier text of a cipher id, or nothing for an unknown id.
    static std::optional<QString> identifier(std::uint16_t cipherId);

    // A copy of the whole table.
    static std::map<std::uint16_t, QString> registered();
};

} // namespace corvessan
