#pragma once

// SecretStore: the user's secret items, each named by a service and an
// account, holding opaque bytes (the Linux counterpart of a generic-password
// Keychain item).
//
//     vazu::platform::SecretStore &secrets = vazu::platform::SecretServiceStore::instance();
//     auto token = secrets.read("com.zendarlowe.remote", "192.168.1.20#52731");
//     if (!token)            // the Secret Service failed: locked, absent, refused
//         ...;
//     else if (!*token)      // it answered: there is no such item
//         ...;
//     else
//         use(**token);
//
// A read tells "no item" apart from a failure of the store, so that callers
// never mistake a locked or missing keyring for an empty one (and then save
// over the real data). There is no plaintext fallback: when the Secret
// Service is not there, every operation fails.
//
// Implementations: SecretServiceStore (libsecret, the session's Secret
// Service) and InMemorySecretStore (tests). Both may be used from any thread.

#include "platform/Result.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace vazu::platform {

class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The item's data; std::nullopt when no item has this service and
    // account; an Error when the store could not answer.
    virtual Result<std::optional<QByteArray>> read(const QString &service, const QString &account) = 0;

    // Stores `data` as the item of this service and account, replacing an
    // existing one in the same step: when it fails, the old item is intact.
    virtual Result<void> write(const QString &service, const QString &account, const QByteArray &data) = 0;

    // Deletes the item of this service and account. A missing item is no
    // error.
    virtual Result<void> remove(const QString &service, const QString &account) = 0;
};

} // namespace vazu::platform
