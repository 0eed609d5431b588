#pragma once

// A host and a client of the remote protocol side by side on loopback, each
// with its own secret store and data folder, for the remote tests.

#include "remote/RemoteConnectionManager.h"
#include "remote/RemoteExecutor.h"
#include "remote/RemoteHostCore.h"
#include "remote/RemotePairingClient.h"
#include "remote/RemoteServerManager.h"

#include "platform/InMemorySecretStore.h"
#include "stores/AliasStore.h"
#include "stores/CommandHistory.h"
#include "stores/KeychainHelper.h"
#include "stores/PairedClientStore.h"
#include "stores/RemoteAccessPolicyStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <memory>

namespace vazu::remote::test {

// Runs the event loop until `done` holds or `ms` have passed.
inline bool waitFor(const std::function<bool()> &done, int ms = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// One HTTP request on a plain blocking socket, as a bare client sends it:
// the answer's status and body. The event loop does not run meanwhile, so
// whatever the host queues for the GUI thread waits.
struct PlainAnswer {
    int status = -1;
    QByteArray body;
};
inline PlainAnswer blockingPost(quint16 port, const char *path, const QByteArray &body)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(QByteArray("POST ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                 + "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    QByteArray answer;
    while (socket.waitForReadyRead(5000))
        answer += socket.readAll();
    answer += socket.readAll();
    const qsizetype end = answer.indexOf("\r\n\r\n");
    return {answer.split(' ').value(1).toInt(), end < 0 ? QByteArray() : answer.mid(end + 4)};
}

struct HostSide {
    QTemporaryDir folder;
    platform::InMemorySecretStore secrets;
    PairedClientStore paired{secrets, folder.path()};
    RemoteAccessPolicyStore policy{folder.path()};
    AliasStore aliases{folder.path()};
    CommandHistory history{folder.path()};
    std::unique_ptr<RemoteServerManager> server;
    QString lastCode;

    explicit HostSide(RemoteServerManager::Options options = {}, quint16 port = 0)
    {
        {
            std::lock_guard guard(policy.lock);
            for (RemoteCapability capability : allRemoteCapabilities())
                policy.allowedCapabilities.insert(capability);
        }
        options.port = port;
        options.pairingPort = 0;
        if (options.address == QHostAddress(QHostAddress::Any))
            options.address = QHostAddress::LocalHost;
        options.advertise = false;
        options.notify = false;
        if (!options.computerName)
            options.computerName = QStringLiteral("TestHost");
        options.pairedClients = &paired;
        options.handlers.policy = &policy;
        options.handlers.aliases = &aliases;
        options.handlers.history = &history;
        options_ = options;
        server = std::make_unique<RemoteServerManager>(options);
        QObject::connect(server.get(), &RemoteServerManager::pairingCodeIssued,
                         [this](const QString &code) { lastCode = code; });
        server->startServer();
    }

    // A restart: a new server on the same port and stores, knowing no session.
    void restart()
    {
        const quint16 port = server->listeningPort();
        server.reset();
        options_.port = port;
        server = std::make_unique<RemoteServerManager>(options_);
        server->startServer();
    }

    RemoteServerManager::Options options_;
};

struct ClientSide {
    platform::InMemorySecretStore secrets;
    KeychainHelper keychain{secrets};
    RemoteConnectionManager manager;

    explicit ClientSide(RemoteConnectionManager::Options options = {})
        : manager([&] {
              options.keychain = &keychain;
              return options;
          }())
    {
    }

    // Pairs by the code the host announces; the error text on failure.
    std::optional<QString> pair(HostSide &host, const RemoteHost &target)
    {
        auto pairing =
            std::make_shared<RemotePairingClient>(target, host.server->pairingListeningPort(), &keychain, &manager);
        host.lastCode.clear();
        std::optional<std::optional<QString>> asked;
        pairing->requestCode([&](std::optional<QString> error) { asked = error; });
        if (!waitFor([&] { return asked.has_value() && (asked->has_value() || !host.lastCode.isEmpty()); }))
            return QStringLiteral("no answer to hello");
        if (*asked)
            return **asked;
        std::optional<RemotePairingClient::Result> result;
        pairing->verify(host.lastCode, QStringLiteral("Laptop"), [&](RemotePairingClient::Result r) { result = r; });
        if (!waitFor([&] { return result.has_value(); }))
            return QStringLiteral("no answer to verify");
        if (auto *error = std::get_if<QString>(&*result))
            return *error;
        return std::nullopt;
    }

    RemoteExecution::Outcome run(const QString &command, const RemoteHost &target,
                                 RemoteCommandKind kind = RemoteCommandKind::command, double timeout = 10)
    {
        std::optional<RemoteExecution::Outcome> outcome;
        RemoteExecutor::execute(manager, command, target, kind, timeout,
                                [&](RemoteExecution::Outcome o) { outcome = std::move(o); });
        if (!waitFor([&] { return outcome.has_value(); }, int(timeout * 1000) + 8000))
            return RemoteExecError::connection(QStringLiteral("test: no outcome"));
        return *outcome;
    }
};

inline RemoteHost hostOf(const HostSide &side, const QString &address = QStringLiteral("127.0.0.1"))
{
    return RemoteHost{QStringLiteral("Test"), address, side.server->listeningPort()};
}

inline QString describe(const RemoteExecution::Outcome &outcome)
{
    if (const auto *text = std::get_if<QString>(&outcome))
        return QStringLiteral("output: ") + *text;
    const auto &error = std::get<RemoteExecError>(outcome);
    return QStringLiteral("error %1/%2: %3").arg(int(error.kind)).arg(error.exitCode).arg(error.text);
}

} // namespace vazu::remote::test
