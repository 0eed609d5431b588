#pragma once

// Relays on loopback for the tests: an attacker on the network path between
// our client and our host, who can delete keys from what passes and drop
// requests, and who records everything it sees (HttpRelay for the pairing
// port, WebSocketRelay for the command port). Main thread; they run on the
// event loop that waitFor() turns.

#include "FirstVersionPeers.h"
#include "HttpRelay.h"

#include <QWebSocket>
#include <QWebSocketServer>

#include <functional>
#include <memory>

namespace vazu::remote::test {

// The command port: WebSocket messages passed both ways, the host's
// challenge rewritten when asked.
struct WebSocketRelay {
    QWebSocketServer server{QStringLiteral("relay"), QWebSocketServer::NonSecureMode};
    quint16 upstream = 0;
    bool stripAuthVersion = false;
    QList<QByteArray> fromClient; // every message our client sent
    std::vector<std::unique_ptr<QWebSocket>> sockets;

    ~WebSocketRelay()
    {
        for (auto &socket : sockets)
            socket->disconnect();
    }

    quint16 listen(quint16 upstreamPort)
    {
        upstream = upstreamPort;
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QWebSocketServer::newConnection, [this] {
            while (QWebSocket *client = server.nextPendingConnection())
                relay(client);
        });
        return server.serverPort();
    }

    void relay(QWebSocket *client)
    {
        sockets.emplace_back(client);
        auto *host = new QWebSocket;
        sockets.emplace_back(host);
        auto early = std::make_shared<QList<QByteArray>>();
        QObject::connect(host, &QWebSocket::connected, host, [host, early] {
            for (const QByteArray &message : *early)
                host->sendBinaryMessage(message);
            early->clear();
        });
        QObject::connect(client, &QWebSocket::binaryMessageReceived, host, [this, host, early](const QByteArray &m) {
            fromClient.append(m);
            if (host->state() == QAbstractSocket::ConnectedState)
                host->sendBinaryMessage(m);
            else
                early->append(m);
        });
        QObject::connect(host, &QWebSocket::binaryMessageReceived, client, [this, client](const QByteArray &m) {
            client->sendBinaryMessage(stripAuthVersion ? rewritten(m) : m);
        });
        QObject::connect(host, &QWebSocket::disconnected, client, [client] { client->close(); });
        QObject::connect(client, &QWebSocket::disconnected, host, [host] { host->close(); });
        host->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(upstream)));
    }

    static QByteArray rewritten(const QByteArray &message)
    {
        auto challenge = partsCustomPayload(message, "server-challenge");
        if (!challenge)
            return message;
        challenge->remove("authVersion");
        return partsCustom("server-challenge", *challenge);
    }

    bool sawText(const QByteArray &text) const
    {
        for (const QByteArray &message : fromClient) {
            const QJsonObject object = QJsonDocument::fromJson(message).object();
            const QByteArray payload = QByteArray::fromBase64(object.value("payload").toString().toLatin1());
            if (message.contains(text) || payload.contains(text))
                return true;
        }
        return false;
    }
};

} // namespace vazu::remote::test
