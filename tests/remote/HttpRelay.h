#pragma once

// The pairing port's relay for the tests: an attacker on the network path
// between our client and our host's HTTP pairing server, who can delete keys
// from the answers and drop requests, and records what it sees. Main
// thread; it runs on the event loop that the tests turn.

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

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

} // namespace vazu::remote::test
