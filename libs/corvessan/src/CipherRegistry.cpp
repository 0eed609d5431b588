/*
 * Maps cipher numbers to identifiers in one process-wide table that starts out with two ciphers.
 * Both lookups copy their answer while holding the table's lock, so a caller keeps no reference
 * into the table after the lock is released.
 */
#include "corvessan/CipherRegistry.h"

#include "corvessan/AESGCMCipher.h"
#include "corvessan/ChaChaPolyCipher.h"

#include <mutex>

namespace corvessan {

namespace {

struct Registry {
    std::mutex lock;
    std::map<std::uint16_t, QString> table{
        {AESGCMCipher::kCipherId, QString::fromLatin1(AESGCMCipher::kIdentifier)},
        {ChaChaPolyCipher::kCipherId, QString::fromLatin1(ChaChaPolyCipher::kIdentifier)},
    };
};

Registry &registry()
{
    static Registry instance; // created once, on first use, thread-safely
    return instance;
}

} // namespace

std::optional<QString> CipherRegistry::identifier(std::uint16_t cipherId)
{
    Registry &r = registry();
    std::lock_guard guard(r.lock);
    // find() leaves the table unchanged for an unknown number, where operator[] would insert an
    // empty name.
    const auto it = r.table.find(cipherId);
    if (it == r.table.end())
        return std::nullopt;
    return it->second;
}

std::map<std::uint16_t, QString> CipherRegistry::registered()
{
    Registry &r = registry();
    std::lock_guard guard(r.lock);
    return r.table;
}

} // namespace corvessan
