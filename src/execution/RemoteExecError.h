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
//
// Its description is the text. toError() gives the form the launcher shows:
// domain "RemoteExecError", the exit code for commandFailed (else 0), the
// text.

#include "execution/ExecutionError.h"

#include <QString>

namespace vazu {

struct RemoteExecError {
    enum class Case { connection, commandFailed, server };

    Case kind = Case::connection;
    qint32 exitCode = 0; // commandFailed only
    QString text;

    static RemoteExecError connection(QString text) { return {Case::connection, 0, std::move(text)}; }
    static RemoteExecError commandFailed(qint32 code, QString text)
    {
        return {Case::commandFailed, code, std::move(text)};
    }
    static RemoteExecError server(QString text) { return {Case::server, 0, std::move(text)}; }

    const QString &localizedDescription() const { return text; }

    ExecutionError toError() const
    {
        return ExecutionError{QStringLiteral("RemoteExecError"), kind == Case::commandFailed ? exitCode : 0, text};
    }

    friend bool operator==(const RemoteExecError &, const RemoteExecError &) = default;
};

} // namespace vazu
