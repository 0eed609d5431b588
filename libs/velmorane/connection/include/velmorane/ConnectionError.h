#pragma once

// ConnectionError: the errors a transport reports, each with a fixed English
// text (errorDescription, which is also the error's localized description):
//
//     sendFailed(E)     "Send failed: " + E's localized description
//     receiveFailed(E)  "Receive failed: " + E's localized description
//     invalidURL        "Invalid connection URL."
//     notConnected      "Connection is not established."
//     timeout           "Connection timed out."
//     closed            "Connection closed."
//
// ConnectionError converts implicitly to velmorane::Error (see Error.h).

#include <QString>

#include <memory>

namespace velmorane {

class Error;

class ConnectionError {
public:
    enum class Kind { sendFailed, receiveFailed, invalidURL, notConnected, timeout, closed };

    static ConnectionError sendFailed(const Error &underlying);
    static ConnectionError receiveFailed(const Error &underlying);
    static ConnectionError invalidURL() { return ConnectionError(Kind::invalidURL); }
    static ConnectionError notConnected() { return ConnectionError(Kind::notConnected); }
    static ConnectionError timeout() { return ConnectionError(Kind::timeout); }
    static ConnectionError closed() { return ConnectionError(Kind::closed); }

    Kind kind() const { return kind_; }
    // The wrapped error of sendFailed and receiveFailed; null for the others.
    const Error *underlying() const { return underlying_.get(); }

    QString errorDescription() const;

    // Same case and, for the wrapping cases, an equal underlying error.
    bool operator==(const ConnectionError &other) const;

private:
    explicit ConnectionError(Kind kind) : kind_(kind) {}
    ConnectionError(Kind kind, const Error &underlying);

    Kind kind_;
    std::shared_ptr<const Error> underlying_;
};

} // namespace velmorane
