#pragma once

// KeychainHelper: the access tokens this machine received when it paired
// with remote hosts, one secret item per host. Every item has the service
// "com.zendarlowe.remote" and, as account, the remote host identifier
// ("192.168.1.20#52731", see RemoteHost::id()); its data is the token's
// UTF-8 text.
//
//     auto &keychain = vazu::KeychainHelper::shared();
//     keychain.saveToken(token, host.id());
//     if (auto token = keychain.readToken(host.id())) ...
//     keychain.deleteToken(host.id());
//
// Beside a host's token, a second item marks a host pinned to the protected
// sign-in (it paired by CPace, or once signed in with "authVersion" 2): the
// account is the identifier followed by "#authVersion", the data "2".
// First-version readers look items up by the host's identifier and never
// see it. deleteToken() removes the mark too.
//
// readToken() answers nothing for every failure, as its callers only need a
// token or none. Callers that must not mistake a locked or absent keyring
// for a missing item (the account migration) use lookupToken(), which keeps
// the two apart. saveToken() replaces the item in one step: when the store
// refuses the new token the old one is still there. Results of saveToken()
// and deleteToken() may be ignored.
//
// Main thread; the object holds no mutable state.

#include "platform/Result.h"
#include "platform/SecretStore.h"

#include <QString>

#include <optional>

namespace vazu {

class KeychainHelper final {
public:
    // Over the session's Secret Service, with the service above.
    static KeychainHelper &shared();

    explicit KeychainHelper(platform::SecretStore &store, QString service = QStringLiteral("com.zendarlowe.remote"));

    const QString &service() const { return service_; }

    // The token stored for `account`, or nothing (no item, a failure of the
    // store, data that is not UTF-8).
    std::optional<QString> readToken(const QString &account) const;

    // The same, telling a failure of the store (an Error) from no usable
    // token (nothing: no item, or data that is not UTF-8).
    platform::Result<std::optional<QString>> lookupToken(const QString &account) const;

    platform::Result<void> saveToken(const QString &token, const QString &account) const;

    // A missing item is no error; the host's sign-in mark goes with it.
    platform::Result<void> deleteToken(const QString &account) const;

    // Whether the host of `account` is pinned to the protected sign-in. A
    // store that cannot tell answers true: the safe side, a command then
    // fails instead of sending the token's hash.
    bool isSignInPinned(const QString &account) const;
    platform::Result<void> setSignInPinned(const QString &account, bool pinned) const;
    static QString signInMarkAccount(const QString &account) { return account + QStringLiteral("#authVersion"); }

private:
    platform::SecretStore &store_;
    QString service_;
};

} // namespace vazu
