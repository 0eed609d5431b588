#pragma once

// HTTPPairingClient: the client side of the pairing exchange. It sends JSON
// requests to a host's pairing port and hands back the body of a 2xx reply.
//
//     velmorane::HTTPPairingClient client(config);   // config.pairingBaseURL() is the host
//     client.hello([](velmorane::Result<QByteArray> body) { ... });             // GET /pair/hello
//     client.verify(requestJSON, [](velmorane::Result<QByteArray> body) { ... }); // POST /pair/verify
//
// Every request carries "Content-Type: application/json" (extra headers may
// replace it) and times out after config.connectTimeout seconds. A status
// outside 200-299 fails with sendFailed around an error of the domain
// "Velmorane.HTTPPairing" whose code is the status and whose description is
// "HTTP " and the status, carrying the reply's "Retry-After" seconds when it
// has them (the body is dropped); transport failures fail with
// sendFailed around the session's error; hello() and verify() without a
// pairing base URL fail with invalidURL before sending anything.
//
// Completions run on the session's thread.

#include "velmorane/ConnectionConfig.h"
#include "velmorane/HTTPSession.h"
#include "velmorane/Result.h"

#include <QByteArray>
#include <QMap>
#include <QUrl>

#include <functional>
#include <memory>

namespace velmorane {

class HTTPPairingClient {
public:
    using Completion = std::function<void(Result<QByteArray>)>;
    using Headers = QMap<QString, QString>;

    static constexpr const char *errorDomain = "Velmorane.HTTPPairing";

    // Without a session the client makes one of its own.
    explicit HTTPPairingClient(ConnectionConfig config, std::shared_ptr<HTTPSession> session = {});

    const ConnectionConfig &config() const { return config_; }

    void hello(Completion done) const;
    void verify(const QByteArray &body, Completion done) const;
    void get(const QUrl &url, const Headers &headers, Completion done) const;
    void post(const QUrl &url, const Headers &headers, const QByteArray &body, Completion done) const;

private:
    void failInvalidURL(Completion done) const;
    void request(const QByteArray &method, const QUrl &url, const Headers &headers,
                 const std::optional<QByteArray> &body, Completion done) const;

    ConnectionConfig config_;
    std::shared_ptr<HTTPSession> session_;
};

} // namespace velmorane
