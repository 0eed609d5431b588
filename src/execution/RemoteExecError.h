#pragma once

// RemoteExecError: why a run on a remote host failed.
//
//   connection(text)             connecting, agreeing on the session key or
//                                using the channel failed before anything of
//                                the command was sent (and any error that is
//                                not a RemoteExecError); the only case the
//                                remote road retries, so a command reaches
//                                the host at most once
//   commandFailed(code, text)    the command ended with a non-zero status
//   server(text)                 no token, the host reported an error, or no
//                                result in time
//   other(domain, code, text)    an error of the protocol's own layers passed
//                                on unchanged (a message that does not
//                                decode, a send that failed); never retried
//
// Its description is the text. toError() gives the form the launcher shows:
// domain "RemoteExecError" (other: its own domain), the exit code for
// commandFailed (other: its code; else 0), the text.

#include "execution/ExecutionError.h"

#include <QString>

namespace vazu {

struct RemoteExecError {
    enum class Case { connection, commandFailed, server, other };

    Case kind = Case::connection;
    qint32 exitCode = 0; // commandFailed and other only
    QString text;
    QString domain; // other only

    static RemoteExecError connection(QString text) { return {Case::connection, 0, std::move(text), {}}; }
    static RemoteExecError commandFailed(qint32 code, QString text)
    {
        return {Case::commandFailed, code, std::move(text), {}};
    }
    static RemoteExecError server(QString text) { return {Case::server, 0, std::move(text), {}}; }
    static RemoteExecError other(QString domain, qint32 code, QString text)
    {
        return {Case::other, code, std::move(text), std::move(domain)};
    }

    const QString &localizedDescription() const { return text; }

    ExecutionError toError() const
    {
        if (kind == Case::other)
            return ExecutionError{domain, exitCode, text};
        return ExecutionError{QStringLiteral("RemoteExecError"), kind == Case::commandFailed ? exitCode : 0, text};
    }

    friend bool operator==(const RemoteExecError &, const RemoteExecError &) = default;
};

} // namespace vazu
