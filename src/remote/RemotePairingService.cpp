#include "remote/RemotePairingService.h"

#include "remote/PairingTokenSeal.h"

#include "corvessan/HexText.h"
#include "corvessan/KeyDerivation.h"
#include "corvessan/PairingHandshake.h"
#include "corvessan/PairingToken.h"
#include "platform/Log.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vazu::remote {

using Request = velmorane::HTTPPairingServer::Request;
using Response = velmorane::HTTPPairingServer::Response;
using corvessan::PairingHandshake;

namespace {

Response status(qint64 code, QByteArray body = {})
{
    return Response{code, {{QStringLiteral("Content-Type"), QStringLiteral("application/json")}}, std::move(body)};
}

} // namespace

RemotePairingService::RemotePairingService(Options options, QObject *parent)
    : QObject(parent), options_(std::move(options)),
      serverId_(QStringLiteral("zendarlowe-host-")
                + (options_.computerName.isEmpty() ? QStringLiteral("Mac") : options_.computerName)),
      throttle_(options_.throttleClock)
{
}

Response RemotePairingService::handle(const Request &request)
{
    if (request.path == QLatin1String("/pair/hello"))
        return hello(request.peerAddress);
    if (request.path == QLatin1String("/pair/verify"))
        return verify(request);
    return status(404);
}

void RemotePairingService::clear()
{
    std::lock_guard guard(lock_);
    session_.reset();
}

Response RemotePairingService::hello(const QString &peer)
{
    if (!throttle_.allowHello(peer))
        return status(429);
    Session session{std::make_shared<corvessan::PairingCode>(codeValidity, codeLock, options_.codeClock), serverId_,
                    corvessan::KeyDerivation::randomBytes(32)};
    const QString code = session.code->code();
    PairingHandshake::HelloResponse answer{serverId_, corvessan::hexString(session.salt), {1}, std::nullopt};
    if (!options_.computerName.isEmpty())
        answer.serverName = options_.computerName;
    {
        std::lock_guard guard(lock_);
        session_ = std::move(session);
    }
    emit pairingCodeIssued(code);
    return status(200, answer.toJson());
}

Response RemotePairingService::verify(const Request &request)
{
    std::optional<Session> session;
    {
        std::lock_guard guard(lock_);
        session = session_;
    }
    if (!session)
        return status(400);
    auto parsed = PairingHandshake::VerifyRequest::fromJson(request.body);
    if (!parsed)
        return status(400);
    if (!throttle_.allowVerify(request.peerAddress) || session->code->isLocked())
        return status(429);
    if (session->code->isConsumed())
        return status(400);

    const QByteArray pairKey = PairingHandshake::derivePairKey(session->code->code(), session->serverId, session->salt);
    const QByteArray proof = corvessan::dataFromHex(parsed->proof);
    if (proof.isEmpty() || !PairingHandshake::verifyProof(pairKey, session->salt, proof)) {
        (void)session->code->verify(QString::fromLatin1(dummyGuess));
        throttle_.recordFailure(request.peerAddress);
        platform::log(QStringLiteral("❌ [Server] Invalid pairing proof"));
        return status(401);
    }

    // Our own clients ask for the token sealed to an ephemeral key.
    std::optional<QByteArray> clientKey;
    const QJsonValue keyValue = QJsonDocument::fromJson(request.body).object().value(QLatin1String("clientPublicKey"));
    if (keyValue.isString()) {
        clientKey = corvessan::dataFromHex(keyValue.toString());
        if (clientKey->size() != 32)
            return status(400);
    }
    tokenseal::KeyPair own;
    std::optional<QByteArray> secret;
    if (clientKey) {
        own = tokenseal::KeyPair::generate();
        secret = tokenseal::sharedSecret(own.privateKey, *clientKey);
        if (!secret)
            return status(400);
    }

    if (!session->code->verify(session->code->code()))
        return status(400);
    {
        std::lock_guard guard(lock_);
        if (session_ && session_->code == session->code)
            session_.reset();
    }

    const QString deviceName = parsed->deviceName.value_or(QStringLiteral("Unknown Device"));
    const corvessan::PairingToken token = corvessan::PairingToken::generate(parsed->deviceName);
    emit clientPaired(deviceName, token.hash(), QDateTime::currentDateTimeUtc());

    PairingHandshake::VerifyResponse answer{token.rawValue, std::nullopt, token.rawValue};
    if (secret) {
        const QByteArray key = tokenseal::sealingKey(*secret, pairKey, session->salt);
        const QString sealed = tokenseal::seal(token.rawValue, key, session->serverId);
        answer = {sealed, corvessan::hexString(own.publicKey), sealed};
    }
    return status(200, answer.toJson());
}

} // namespace vazu::remote
