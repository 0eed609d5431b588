#pragma once

// RemotePairingClient: pairs this machine with a host by the code the host
// shows. requestCode() sends "/pair/hello": the host draws a code and shows
// it to its user, and answers its identifier and a salt. verify() sends
// "/pair/verify" with the proof of the code the user typed (HMAC of the
// salt under the pair key) and an ephemeral X25519 key, so that a host that
// understands the key answers the token sealed (PairingTokenSeal); a host
// that does not answers it in clear, which is taken as it stands.
//
//     auto pairing = std::make_shared<RemotePairingClient>(host, 52732);
//     pairing->requestCode([](std::optional<QString> error) { ... ask for the code ... });
//     pairing->verify(code, "Laptop", [](RemotePairingClient::Result r) { ... });
//
// On success the token is saved in the Keychain under the host's identifier
// and the connection manager's cached key for the host is dropped. After
// cancel(), or once the client is destroyed, an answer still on its way is
// dropped: nothing is saved and no completion runs.
// Main thread: calls and completions (each completion runs at most once).

#include "remote/PairingTokenSeal.h"

#include "corvessan/PairingHandshake.h"
#include "stores/RemoteHost.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace velmorane {
class HTTPPairingClient;
}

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
    };
    using Result = std::variant<Paired, QString>;

    // `pairingPort`: the host's pairing port (52732 for every real host).
    // Null stores: the shared ones.
    RemotePairingClient(RemoteHost host, quint16 pairingPort, KeychainHelper *keychain = nullptr,
                        RemoteConnectionManager *manager = nullptr);
    ~RemotePairingClient();

    // Nothing on success, else the error text.
    void requestCode(std::function<void(std::optional<QString>)> done);
    // After a successful requestCode().
    void verify(const QString &code, const QString &deviceName, std::function<void(Result)> done);
    // Drops the requests in flight (their answers save nothing).
    void cancel() { cancelled_ = true; }

private:
    RemoteHost host_;
    std::shared_ptr<velmorane::HTTPPairingClient> client_;
    KeychainHelper *keychain_;
    RemoteConnectionManager *manager_;
    std::optional<corvessan::PairingHandshake::HelloResponse> hello_;
    bool cancelled_ = false;
};

} // namespace vazu::remote
