#pragma once

// Relays on loopback for the tests: an attacker on the network path between
// our client and our host, who can delete keys from what passes and drop
// requests, and who records everything it sees. Main thread; they run on
// the event loop that waitFor() turns.

#include "FirstVersionPeers.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <functional>
#include <memory>

namespace vazu::remote::test {

// Removes `keys` from a JSON object; other bytes stay as they are.
inline QByteArray withoutKeys(const QByteArray &json, const QStringList &keys)
{
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return json;
    QJsonObject object = document.object();
    for (const QString &key : keys)
        object.remove(key);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The pairing port: one HTTP request per connection, as our host answers.
struct HttpRelay {
    QTcpServer server;
    quint16 upstream = 0;
    QStringList stripFromAnswers;    // keys deleted from JSON answers
    QStringList dropPaths;           // requests for these paths get no answer
    QList<QByteArray> requestBodies; // of every request seen
    QStringList requestPaths;

    quint16 listen(quint16 upstreamPort)
    {
        upstream = upstreamPort;
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *client = server.nextPendingConnection())
                serve(client);
        });
        return server.serverPort();
    }

    void serve(QTcpSocket *client)
    {
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        QObject::connect(client, &QTcpSocket::readyRead, client, [this, client, buffer] {
            buffer->append(client->readAll());
            const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            const QByteArray head = buffer->left(headEnd);
            qsizetype length = 0;
            for (const QByteArray &line : head.split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            if (buffer->size() < headEnd + 4 + length)
                return;
            const QByteArray request = *buffer;
            buffer->clear();
            const QString path = QString::fromLatin1(head.split(' ').value(1));
            requestPaths.append(path);
            requestBodies.append(request.mid(headEnd + 4, length));
            if (dropPaths.contains(path))
                return client->abort();
            forward(client, request);
        });
    }

    void forward(QTcpSocket *client, const QByteArray &request)
    {
        auto *host = new QTcpSocket(client);
        auto answer = std::make_shared<QByteArray>();
        QObject::connect(host, &QTcpSocket::connected, host, [host, request] { host->write(request); });
        QObject::connect(host, &QTcpSocket::readyRead, host, [host, answer] { answer->append(host->readAll()); });
        QObject::connect(host, &QTcpSocket::disconnected, client, [this, client, answer] {
            const qsizetype headEnd = answer->indexOf("\r\n\r\n");
            QByteArray head = answer->left(headEnd);
            QByteArray body = withoutKeys(answer->mid(headEnd + 4), stripFromAnswers);
            QList<QByteArray> lines = head.split('\n');
            for (QByteArray &line : lines)
                if (line.toLower().startsWith("content-length:"))
                    line = "Content-Length: " + QByteArray::number(body.size()) + "\r";
            client->write(lines.join('\n') + "\r\n\r\n" + body);
            client->disconnectFromHost();
        });
        host->connectToHost(QHostAddress::LocalHost, upstream);
    }
};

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
