#pragma once

// Helpers of the remote benchmarks: a command run that waits on the event
// loop for its completion (no polling in the timed part), a host in a
// process of its own (remote_bench_host), pairing with it by the code it
// prints, and what a process holds (/proc/PID).

#include "remote/RemotePeers.h"

#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace vazu::remote::bench {

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs one command and sleeps in the event loop until its completion quits
// it. The state outlives a wait that gave up, for a completion that comes
// later.
inline RemoteExecution::Outcome runAndWait(RemoteConnectionManager &manager, const QString &command,
                                           const RemoteHost &target, double timeout = 10)
{
    struct Wait {
        std::optional<RemoteExecution::Outcome> outcome;
        QEventLoop loop;
    };
    auto wait = std::make_shared<Wait>();
    RemoteExecutor::execute(manager, command, target, RemoteCommandKind::command, timeout,
                            [wait](RemoteExecution::Outcome outcome) {
                                wait->outcome = std::move(outcome);
                                wait->loop.quit();
                            });
    if (!wait->outcome) {
        QTimer::singleShot(int(timeout * 1000) + 8000, &wait->loop, &QEventLoop::quit);
        wait->loop.exec();
    }
    if (!wait->outcome)
        return RemoteExecError::connection(QStringLiteral("bench: no outcome"));
    return *wait->outcome;
}

inline bool succeeded(const RemoteExecution::Outcome &outcome)
{
    return std::holds_alternative<QString>(outcome);
}

// What a process holds: open descriptors, threads, resident memory.
struct Holdings {
    int fds = 0;
    int threads = 0;
    qint64 rssKiB = 0;
};

inline int entriesOf(const QByteArray &folder)
{
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return -1;
    int count = 0;
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    ::closedir(dir);
    return count;
}

inline Holdings holdingsOf(qint64 pid)
{
    const QByteArray proc = "/proc/" + QByteArray::number(pid);
    Holdings holdings;
    // Reading our own folder holds one more descriptor while it reads.
    const int reading = pid == QCoreApplication::applicationPid() ? 1 : 0;
    holdings.fds = entriesOf(proc + "/fd") - reading;
    holdings.threads = entriesOf(proc + "/task");
    QFile status(QString::fromLatin1(proc + "/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                holdings.rssKiB = line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return holdings;
}

// Children of any thread of a process.
inline bool hasChildren(qint64 pid)
{
    const QByteArray tasks = "/proc/" + QByteArray::number(pid) + "/task";
    DIR *dir = ::opendir(tasks.constData());
    if (!dir)
        return false;
    bool found = false;
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        QFile children(QString::fromLatin1(tasks + "/" + entry->d_name + "/children"));
        if (children.open(QIODevice::ReadOnly) && !children.readAll().trimmed().isEmpty())
            found = true;
    }
    ::closedir(dir);
    return found;
}

// remote_bench_host, started and read line by line (its log lines come
// between the ones read here); it ends when its standard input closes.
class HostProcess {
public:
    // pairedClients: clients the host pairs itself; their tokens in tokens.
    explicit HostProcess(int pairedClients = 0)
    {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(VAZU_BENCH_HOST), {QStringLiteral("--clients"), QString::number(pairedClients)});
        if (!process_.waitForStarted(10000))
            return;
        // Its log lines come first on the same output.
        test::waitFor([&] {
            while (process_.canReadLine()) {
                const QList<QByteArray> words = process_.readLine().trimmed().split(' ');
                if (words.size() == 2 && words[0] == "token")
                    tokens.push_back(QString::fromLatin1(words[1]));
                if (words.size() == 3 && words[0] == "ports") {
                    port = quint16(words[1].toUInt());
                    pairingPort = quint16(words[2].toUInt());
                    return true;
                }
            }
            return process_.state() != QProcess::Running;
        });
    }
    ~HostProcess() { stop(); }

    // Closes its input and waits for it to end (killed after 10 s).
    void stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.closeWriteChannel();
        if (!process_.waitForFinished(10000))
            process_.kill();
        process_.waitForFinished(5000);
    }
    HostProcess(const HostProcess &) = delete;
    HostProcess &operator=(const HostProcess &) = delete;

    bool ok() const { return port != 0 && pairingPort != 0; }
    qint64 pid() const { return process_.processId(); }
    RemoteHost target() const { return RemoteHost{QStringLiteral("bench-host"), QStringLiteral("127.0.0.1"), port}; }

    // The last code printed so far, read without waiting.
    std::optional<QString> takeCode()
    {
        std::optional<QString> code;
        while (process_.canReadLine()) {
            const QByteArray line = process_.readLine().trimmed();
            if (line.startsWith("code "))
                code = QString::fromLatin1(line.mid(5));
        }
        return code;
    }

    // Pairs the client by the code the host prints; the token, or nothing.
    std::optional<QString> pair(test::ClientSide &client)
    {
        auto pairing = std::make_shared<RemotePairingClient>(target(), pairingPort, &client.keychain, &client.manager);
        std::optional<std::optional<QString>> asked;
        std::optional<QString> code;
        pairing->requestCode([&](std::optional<QString> error) { asked = error; });
        if (!test::waitFor([&] {
                if (!code)
                    code = takeCode();
                return asked && (code || asked->has_value());
            })
            || asked->has_value()) {
            return std::nullopt;
        }
        std::optional<RemotePairingClient::Result> result;
        pairing->verify(*code, QStringLiteral("Bench"), [&](RemotePairingClient::Result r) { result = r; });
        if (!test::waitFor([&] { return result.has_value(); }))
            return std::nullopt;
        if (const auto *paired = std::get_if<RemotePairingClient::Paired>(&*result))
            return paired->token;
        return std::nullopt;
    }

    quint16 port = 0;
    quint16 pairingPort = 0;
    std::vector<QString> tokens;

private:
    QProcess process_;
};

} // namespace vazu::remote::bench
