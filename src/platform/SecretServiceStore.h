#pragma once

// SecretServiceStore: the SecretStore of the session's Secret Service
// (org.freedesktop.secrets, through libsecret, loaded on first use), e.g.
// the login keyring of gnome-keyring. Items carry the attributes "service"
// and "account" and are written to the default collection; a write replaces
// the item with the same attributes in one step. Without libsecret every
// operation fails.
//
// A locked keyring is unlocked through the Secret Service's own prompt where
// the desktop offers one; when it stays locked, or no Secret Service
// answers, the operation fails. Nothing is ever kept anywhere else.
//
// The calls are synchronous and may be made from any thread.

#include "platform/SecretStore.h"

namespace vazu::platform {

class SecretServiceStore final : public SecretStore {
public:
    // The one instance the application uses.
    static SecretServiceStore &instance();

    Result<std::optional<QByteArray>> read(const QString &service, const QString &account) override;
    Result<void> write(const QString &service, const QString &account, const QByteArray &data) override;
    Result<void> remove(const QString &service, const QString &account) override;
};

} // namespace vazu::platform
