#pragma once

// ExecutionError: how every run of a command reports a failure.
//
// An execution error has the domain "Zendarlowe", an integer code and one
// localised description:
//
//   -1   the run cannot start, or the session's shell is not running or ended
//   -2   the session's shell is busy, the run was cancelled, or the sudo
//        password was wrong
//   -3   the command frame cannot be encoded as UTF-8
//   -10  the persistent session needs zsh
//   15   the run's time limit passed
//   else the command's non-zero exit status (a signal's number when a signal
//        ended it)
//
// Codes overlap (status 15 and a time-out): tell them apart by the text.
// Errors of the system itself (a program that cannot be launched, a failed
// write into a pipe) keep their own domain, code and text.
//
//     completion(ExecutionError::make(ExecutionError::Busy, "会话正忙"));
//     ExecutionError::localized(ExecutionError::Timeout, "error.timeout", 10);

#include <QString>

namespace vazu {

struct ExecutionError {
    static constexpr const char *Domain = "Zendarlowe";
    static constexpr const char *PosixDomain = "NSPOSIXErrorDomain";

    enum Code : qint64 {
        NotRunning = -1,
        Busy = -2,
        Encoding = -3,
        ZshRequired = -10,
        Timeout = 15,
    };

    QString domain;
    qint64 code = 0;
    QString description;

    // An execution error with a literal description.
    static ExecutionError make(qint64 code, QString description);
    // An execution error whose description is the text of a localisation key.
    static ExecutionError localized(qint64 code, const QString &key);
    // The same with the key used as a format of one integer.
    static ExecutionError localized(qint64 code, const QString &key, qint64 argument);
    // A system error (errno) with its own text.
    static ExecutionError posix(int error, QString description);

    bool isExecutionError() const { return domain == QLatin1String(Domain); }

    friend bool operator==(const ExecutionError &, const ExecutionError &) = default;
};

} // namespace vazu
