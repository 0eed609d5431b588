#pragma once

// RemotePairingClient: pairs this machine with a host by the code the host
// shows. requestCode() sends "/pair/hello": the host draws a code and shows
// it to its user, and answers its identifier and a salt. verify() pairs
// with the code the user typed:
//   - with a host that offers "pairVersion": 2 by CPace (PairingV2):
//     "/pair/verify" with our share, the host's tag checked (a wrong code
//     ends here, at once), then "/pair/confirm" with ours. The token is
//     derived on both ends and never travels; the host is marked for the
//     protected sign-in only (KeychainHelper::setSignInPinned).
//   - with any other host (a first-version host, or a relay that removed
//     the key; see offersProtectedPairing()) only after
//     allowUnprotectedPairing(): the first version's proof, the token
//     answered in clear, and the host's mark cleared.
//
//     auto pairing = std::make_shared<RemotePairingClient>(host, 52732);
//     pairing->requestCode([](std::optional<QString> error) { ... ask for the code ... });
//     pairing->verify(code, "Laptop", [](RemotePairingClient::Result r) { ... });
//
// On success the token is saved in the Keychain under the host's identifier
// and the connection manager's cached key for the host is dropped. cancel()
// drops a hello's answer; a verify already sent runs to its end, saves what
// it brings and calls its completion, even once the caller has gone, since
// the host has recorded this client by then. The client keeps itself alive
// for that.
// Main thread: calls and completions (each completion runs at most once).

#include "corvessan/PairingHandshake.h"
#include "stores/RemoteHost.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace velmorane {
class Error;
class HTTPPairingClient;
} // namespace velmorane

namespace vazu {
class KeychainHelper;
}

namespace vazu::remote {

class RemoteConnectionManager;

class RemotePairingClient : public std::enable_shared_from_this<RemotePairingClient> {
public:
    struct Paired {
        QString token;
        QString serverId;
        std::optional<QString> serverName;
        bool protectedPairing = false; // paired by CPace
    };
    using Result = std::variant<Paired, QString>;

    // What a failed request met, for a sheet that words it for people; the
    // completion's text stays the error's own description (for the log).
    struct Failure {
        enum class Kind { other, noAnswer, wrongCode, tooManyTries };
        Kind kind = Kind::other;
        // tooManyTries: the seconds the host asked to wait, when it said.
        std::optional<qint64> waitSeconds;
    };
    static Failure classify(const velmorane::Error &error);

    // `pairingPort`: the host's pairing port (52732 for every real host).
    // Null stores: the shared ones.
    RemotePairingClient(RemoteHost host, quint16 pairingPort, KeychainHelper *keychain = nullptr,
                        RemoteConnectionManager *manager = nullptr);
    ~RemotePairingClient();

    // Nothing on success, else the error text.
    void requestCode(std::function<void(std::optional<QString>)> done);
    // After a successful requestCode(): whether the host offered the
    // protected pairing.
    bool offersProtectedPairing() const { return v2_; }
    // The user agreed to pair the older way with a host that does not offer
    // the protected pairing.
    void allowUnprotectedPairing() { unprotectedAllowed_ = true; }
    // After a successful requestCode().
    void verify(const QString &code, const QString &deviceName, std::function<void(Result)> done);
    // Drops a hello's answer still on its way.
    void cancel() { cancelled_ = true; }
    // The failure of the latest request that failed (set before its
    // completion runs).
    const Failure &lastFailure() const { return lastFailure_; }

    static QString wrongCodeText();
    static QString unprotectedRefusedText();

private:
    void verifyV1(const QString &code, const QString &deviceName, std::function<void(Result)> done);
    void verifyV2(const QString &code, const QString &deviceName, std::function<void(Result)> done);
    // Saves the token, sets or clears the host's mark, drops the cached key.
    Result save(const QString &token, bool protectedPairing);

    RemoteHost host_;
    std::shared_ptr<velmorane::HTTPPairingClient> client_;
    KeychainHelper *keychain_;
    RemoteConnectionManager *manager_;
    std::optional<corvessan::PairingHandshake::HelloResponse> hello_;
    bool v2_ = false;
    bool unprotectedAllowed_ = false;
    bool cancelled_ = false;
    Failure lastFailure_;
};

} // namespace vazu::remote
