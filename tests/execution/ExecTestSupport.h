#pragma once

// Helpers of the execution tests: waiting on the main event loop for a
// completion, fake programs in the test's HOME, process-group checks.

#include "execution/ExecResult.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QThread>

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <functional>
#include <optional>

namespace vazu::test {

// Spins the main event loop until `done` holds or `seconds` pass.
inline bool spinUntil(const std::function<bool()> &done, double seconds = 10.0)
{
    QDeadlineTimer deadline(static_cast<qint64>(seconds * 1000));
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Collects exactly one completion and counts any further ones.
template <typename T>
struct Capture {
    std::optional<ExecResult<T>> result;
    int calls = 0;
    std::function<void(ExecResult<T>)> callback()
    {
        return [this](ExecResult<T> r) {
            ++calls;
            if (!result)
                result.emplace(std::move(r));
        };
    }
    bool wait(double seconds = 10.0)
    {
        return spinUntil([this] { return result.has_value(); }, seconds);
    }
};

// Writes an executable script and returns its path.
inline QString writeScript(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// True once no process is left in the group `pgid`.
inline bool groupGone(pid_t pgid, double seconds = 5.0)
{
    return spinUntil([pgid] { return ::kill(-pgid, 0) != 0 && errno == ESRCH; }, seconds);
}

// Reads a pid that a command wrote into `path`.
inline pid_t readPid(const QString &path, double seconds = 5.0)
{
    pid_t pid = 0;
    spinUntil(
        [&] {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                return false;
            pid = file.readAll().trimmed().toInt();
            return pid > 0;
        },
        seconds);
    return pid;
}

// The helpers below never run the event loop: they stand for a main thread
// that is busy, or a program that no longer runs one.

// Reads a pid that a command wrote into `path`; 0 if none came in `seconds`.
inline pid_t readPidWithoutTheLoop(const QString &path, double seconds = 5.0)
{
    QDeadlineTimer deadline(static_cast<qint64>(seconds * 1000));
    while (!deadline.hasExpired()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const pid_t pid = file.readAll().trimmed().toInt();
            if (pid > 0)
                return pid;
        }
        QThread::msleep(5);
    }
    return 0;
}

// Waits until the child `pid` of this process has ended, without reaping
// it, and returns how: its exit code or the signal's number; nothing if it
// still runs after `seconds`. `known` tells an end that whoever reaped the
// child recorded (a child on the reactor thread is reaped there at once).
inline std::optional<int> endWithoutTheLoop(pid_t pid, double seconds = 5.0,
                                            const std::function<std::optional<int>()> &known = {})
{
    QDeadlineTimer deadline(static_cast<qint64>(seconds * 1000));
    while (!deadline.hasExpired()) {
        if (known) {
            if (auto status = known())
                return status;
        }
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            return info.si_status;
        QThread::msleep(5);
    }
    return std::nullopt;
}

} // namespace vazu::test
