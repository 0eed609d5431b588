#pragma once

// Peers written from the protocol's first version alone, with none of our
// additions, to check that ours work with them both ways. They speak the
// handshake by hand (their own JSON, their own key derivation) and use only
// the frame and message codecs of the protocol library.

#include "RemotePeers.h"

#include "corvessan/AESGCMCipher.h"
#include "corvessan/FrameCodec.h"
#include "corvessan/FrameSealer.h"
#include "corvessan/HexText.h"
#include "corvessan/KeyDerivation.h"
#include "corvessan/MessageCodec.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>
#include <QTimer>
#include <QWebSocketServer>

namespace vazu::remote::test {

inline QByteArray firstVersionSessionKey(const QString &tokenHash, const QByteArray &clientNonce,
                                         const QByteArray &serverNonce)
{
    return corvessan::KeyDerivation::deriveKey(tokenHash.toUtf8(), clientNonce + serverNonce, "remote-session-key-v1",
                                               32)
        .value();
}

inline QByteArray partsCustom(const QString &type, const QJsonObject &payload)
{
    return QJsonDocument(
               QJsonObject{
                   {"type", "custom"},
                   {"customType", type},
                   {"payload", QString::fromLatin1(QJsonDocument(payload).toJson(QJsonDocument::Compact).toBase64())}})
        .toJson(QJsonDocument::Compact);
}

inline std::optional<QJsonObject> partsCustomPayload(const QByteArray &message, const QString &type)
{
    const QJsonObject object = QJsonDocument::fromJson(message).object();
    if (object.value("type") != "custom" || object.value("customType") != type)
        return std::nullopt;
    return QJsonDocument::fromJson(QByteArray::fromBase64(object.value("payload").toString().toLatin1())).object();
}

// One WebSocket connection of a test peer, on the main thread.
struct PlainSocket {
    QWebSocket socket;
    QList<QByteArray> received;
    bool closed = false;

    bool open(quint16 port)
    {
        QObject::connect(&socket, &QWebSocket::binaryMessageReceived,
                         [this](const QByteArray &m) { received.append(m); });
        QObject::connect(&socket, &QWebSocket::textMessageReceived,
                         [this](const QString &m) { received.append(m.toUtf8()); });
        QObject::connect(&socket, &QWebSocket::disconnected, [this] { closed = true; });
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port)));
        return waitFor([this] { return socket.state() == QAbstractSocket::ConnectedState || closed; }) && !closed;
    }
    bool waitForMessages(int count, int ms = 5000)
    {
        return waitFor([&] { return received.size() >= count || closed; }, ms) && received.size() >= count;
    }
};

// The client of the first version: "client-auth" with the token hash, a
// 200 ms pause, a new connection, ping, 300 ms, exec.
struct FirstVersionClient {
    QString tokenHash;
    QByteArray key;
    std::vector<QByteArray> sentFrames; // of the latest channel

    bool authenticate(quint16 port)
    {
        PlainSocket plain;
        if (!plain.open(port) || !plain.waitForMessages(1))
            return false;
        auto challenge = partsCustomPayload(plain.received[0], "server-challenge");
        if (!challenge)
            return false;
        const QByteArray serverNonce = QByteArray::fromHex(challenge->value("serverNonce").toString().toLatin1());
        const QByteArray clientNonce = corvessan::KeyDerivation::randomBytes(32);
        plain.socket.sendBinaryMessage(partsCustom(
            "client-auth", {{"clientNonce", QString::fromLatin1(clientNonce.toHex())}, {"tokenHash", tokenHash}}));
        key = firstVersionSessionKey(tokenHash, clientNonce, serverNonce);
        // The host closes the plain connection once it has the session.
        return waitFor([&] { return plain.closed; });
    }

    // Frames of a ping and an exec, sealed under the session key.
    std::vector<QByteArray> commandFrames(const QString &id, const QString &command) const
    {
        corvessan::FrameSealer sealer(std::make_shared<corvessan::AESGCMCipher>(*corvessan::AESGCMCipher::create(key)),
                                      1);
        const auto ping = corvessan::ClientMessage::ping(std::chrono::system_clock::now());
        const auto exec = corvessan::ClientMessage::exec(id, command, 10);
        return {*sealer.seal(ping.frameType(), 0, *corvessan::MessageCodec::encode(ping)),
                *sealer.seal(exec.frameType(), 1, *corvessan::MessageCodec::encode(exec))};
    }

    // Sends the frames on a new connection and reads the host's replies
    // until done or error; nothing when the connection ends first.
    std::optional<std::vector<corvessan::ServerMessage>> send(quint16 port, const std::vector<QByteArray> &frames,
                                                              int ms = 5000)
    {
        PlainSocket channel;
        if (!channel.open(port))
            return std::nullopt;
        QThread::msleep(200);
        QCoreApplication::processEvents();
        for (const QByteArray &frame : frames)
            channel.socket.sendBinaryMessage(frame);
        corvessan::FrameSealer opener(std::make_shared<corvessan::AESGCMCipher>(*corvessan::AESGCMCipher::create(key)),
                                      1);
        corvessan::FrameCodec codec(1);
        std::vector<corvessan::ServerMessage> replies;
        qsizetype read = 0;
        bool ended = false;
        waitFor(
            [&] {
                for (; read < channel.received.size(); ++read) {
                    const QByteArray &chunk = channel.received[read];
                    if (chunk.startsWith('{'))
                        continue; // the plain challenge
                    auto decoded = codec.decode(chunk);
                    if (!decoded)
                        return ended = true;
                    for (const auto &frame : *decoded) {
                        QByteArray plain;
                        if (!opener.open(frame, plain))
                            return ended = true;
                        auto message = corvessan::MessageCodec::decodeServer(plain);
                        if (!message)
                            return ended = true;
                        replies.push_back(*message);
                        if (message->get<corvessan::ServerMessage::Done>()
                            || message->get<corvessan::ServerMessage::Error>())
                            return true;
                    }
                }
                return channel.closed;
            },
            ms);
        if (ended || replies.empty()
            || (!replies.back().get<corvessan::ServerMessage::Done>()
                && !replies.back().get<corvessan::ServerMessage::Error>()))
            return std::nullopt;
        return replies;
    }
};

// The host of the first version: challenge without authVersion, accepts
// "client-auth" for one token hash, binds the next connection by opening
// its first frame, answers exec with "abc" and done 0. With announceV2 it
// plays a host that announces the second version and takes its proof.
struct FirstVersionHost {
    QWebSocketServer server{QStringLiteral("parts"), QWebSocketServer::NonSecureMode};
    QString tokenHash;
    bool announceV2 = false;
    int challengeDelayMs = 0;        // a slow host's late challenge
    bool dropAfterOutput = false;    // the connection ends after the output, before done
    QList<QByteArray> plainReceived; // everything received before a bind
    QList<corvessan::ClientMessage> requests;
    std::optional<QByteArray> key;
    int connections = 0;

    struct Peer {
        QWebSocket *socket = nullptr;
        QByteArray serverNonce;
        std::unique_ptr<corvessan::FrameSealer> sealer;
        std::unique_ptr<corvessan::FrameCodec> codec;
        std::uint32_t nextSeq = 0;
    };
    std::vector<std::shared_ptr<Peer>> peers;

    // The server does not own the sockets it hands out.
    ~FirstVersionHost()
    {
        for (const auto &peer : peers)
            delete peer->socket;
    }

    quint16 listen()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QWebSocketServer::newConnection, [this] {
            while (QWebSocket *socket = server.nextPendingConnection()) {
                ++connections;
                auto peer = std::make_shared<Peer>();
                peer->socket = socket;
                peer->serverNonce = corvessan::KeyDerivation::randomBytes(32);
                peers.push_back(peer);
                QJsonObject challenge{{"serverNonce", QString::fromLatin1(peer->serverNonce.toHex())}, {"cipherId", 1}};
                if (announceV2)
                    challenge.insert("authVersion", 2);
                const QByteArray bytes = partsCustom("server-challenge", challenge);
                if (challengeDelayMs > 0)
                    QTimer::singleShot(challengeDelayMs, socket, [socket, bytes] { socket->sendBinaryMessage(bytes); });
                else
                    socket->sendBinaryMessage(bytes);
                QObject::connect(socket, &QWebSocket::binaryMessageReceived,
                                 [this, peer](const QByteArray &m) { received(*peer, m); });
            }
        });
        return server.serverPort();
    }

    void received(Peer &peer, const QByteArray &message)
    {
        if (peer.sealer) {
            auto frames = peer.codec->decode(message);
            for (const auto &frame : frames ? *frames : std::vector<corvessan::Frame>{}) {
                QByteArray plain;
                if (!peer.sealer->open(frame, plain))
                    continue;
                auto request = corvessan::MessageCodec::decodeClient(plain);
                if (!request)
                    continue;
                requests.append(*request);
                QString id;
                if (const auto *exec = request->get<corvessan::ClientMessage::Exec>())
                    id = exec->id;
                if (id.isEmpty())
                    continue;
                for (const auto &reply :
                     {corvessan::ServerMessage::output(id, corvessan::ServerMessage::Stream::Stdout, "abc"),
                      corvessan::ServerMessage::done(id, 0, "/")}) {
                    if (dropAfterOutput && reply.get<corvessan::ServerMessage::Done>()) {
                        peer.socket->flush();
                        return peer.socket->abort();
                    }
                    peer.socket->sendBinaryMessage(
                        *peer.sealer->seal(reply.frameType(), peer.nextSeq++, *corvessan::MessageCodec::encode(reply)));
                }
            }
            return;
        }
        if (key && message.size() >= 12 && !message.startsWith('{')) {
            peer.sealer = std::make_unique<corvessan::FrameSealer>(
                std::make_shared<corvessan::AESGCMCipher>(*corvessan::AESGCMCipher::create(*key)), 1);
            peer.codec = std::make_unique<corvessan::FrameCodec>(1);
            received(peer, message);
            return;
        }
        plainReceived.append(message);
        if (auto auth = partsCustomPayload(message, "client-auth")) {
            if (auth->value("tokenHash").toString() != tokenHash)
                return peer.socket->abort();
            key = firstVersionSessionKey(
                tokenHash, QByteArray::fromHex(auth->value("clientNonce").toString().toLatin1()), peer.serverNonce);
            peer.socket->close();
        } else if (auto proof = partsCustomPayload(message, "client-auth-v2")) {
            const QByteArray clientNonce = QByteArray::fromHex(proof->value("clientNonce").toString().toLatin1());
            key = firstVersionSessionKey(tokenHash, clientNonce, peer.serverNonce);
            peer.socket->close();
        }
    }
};

} // namespace vazu::remote::test
