#pragma once

// Error: the error value of the network link library.
//
// An error is either one of the library's own ConnectionError cases or a
// plain error object with a domain, an integer code and a localized
// description (socket errors, HTTP statuses, POSIX errors of DNS-SD, errors
// of a caller's ConnectionTransform):
//
//     velmorane::Error e = velmorane::Error::posix(ETIMEDOUT);
//     e.domain();                 // "POSIX"
//     e.code();                   // ETIMEDOUT (110 on Linux)
//     e.localizedDescription();   // "Connection timed out"
//
//     velmorane::Error c = velmorane::ConnectionError::timeout();
//     if (auto ce = c.connectionError(); ce && ce->kind() == ConnectionError::Kind::timeout) ...

#include "velmorane/ConnectionError.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace velmorane {

class Error {
public:
    // A plain error object.
    Error(QString domain, qint64 code, QString localizedDescription);
    // One of the library's ConnectionError cases.
    Error(const ConnectionError &error);

    // A POSIX error of this platform (Linux errno values), described in English.
    static Error posix(int errnum);

    // "Velmorane.ConnectionError" for a ConnectionError, else the object's domain.
    QString domain() const;
    // The ConnectionError's case number, else the object's code.
    qint64 code() const;
    QString localizedDescription() const;

    // The seconds a server asked to wait before trying again (an HTTP
    // "Retry-After" of delta-seconds), when it said so.
    const std::optional<qint64> &retryAfterSeconds() const { return retryAfter_; }
    Error &setRetryAfterSeconds(std::optional<qint64> seconds)
    {
        retryAfter_ = seconds;
        return *this;
    }

    // The ConnectionError this error is, when it is one.
    const std::optional<ConnectionError> &connectionError() const { return connection_; }
    bool isConnectionError(ConnectionError::Kind kind) const;

    bool operator==(const Error &other) const;

    static constexpr const char *connectionErrorDomain = "Velmorane.ConnectionError";
    static constexpr const char *posixDomain = "POSIX";

private:
    QString domain_;
    qint64 code_ = 0;
    QString description_;
    std::optional<ConnectionError> connection_;
    std::optional<qint64> retryAfter_;
};

} // namespace velmorane
