#include "remote/RemotePairingClient.h"

#include "remote/RemoteConnectionManager.h"

#include "corvessan/HexText.h"
#include "execution/MainThread.h"
#include "stores/KeychainHelper.h"
#include "velmorane/HTTPPairingClient.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vazu::remote {

using corvessan::PairingHandshake;

RemotePairingClient::RemotePairingClient(RemoteHost host, quint16 pairingPort, KeychainHelper *keychain,
                                         RemoteConnectionManager *manager)
    : host_(std::move(host)), keychain_(keychain ? keychain : &KeychainHelper::shared()),
      manager_(manager ? manager : &RemoteConnectionManager::shared())
{
    velmorane::ConnectionConfig config = RemoteConnectionManager::configFor(host_);
    config.pairingPort = pairingPort;
    client_ = std::make_shared<velmorane::HTTPPairingClient>(config);
}

RemotePairingClient::~RemotePairingClient() = default;

void RemotePairingClient::requestCode(std::function<void(std::optional<QString>)> done)
{
    std::weak_ptr<RemotePairingClient> weak = weak_from_this();
    client_->hello([weak, done](velmorane::Result<QByteArray> body) {
        onMainThread([weak, done, body] {
            auto self = weak.lock();
            if (!self || self->cancelled_)
                return;
            if (!body)
                return done(body.error().localizedDescription());
            auto hello = PairingHandshake::HelloResponse::fromJson(*body);
            if (!hello)
                return done(QStringLiteral("The host's answer is not a pairing hello."));
            self->hello_ = *hello;
            done(std::nullopt);
        });
    });
}

void RemotePairingClient::verify(const QString &code, const QString &deviceName, std::function<void(Result)> done)
{
    if (!hello_)
        return onMainThread([done] { done(QStringLiteral("No pairing code was requested.")); });
    const PairingHandshake::HelloResponse hello = *hello_;
    const QByteArray salt = corvessan::dataFromHex(hello.nonce);
    const QByteArray pairKey = PairingHandshake::derivePairKey(code, hello.serverId, salt);
    const tokenseal::KeyPair own = tokenseal::KeyPair::generate();
    PairingHandshake::VerifyRequest request{corvessan::hexString(PairingHandshake::computeProof(pairKey, salt)), 1,
                                            deviceName};
    QJsonObject object = QJsonDocument::fromJson(request.toJson()).object();
    object.insert(QStringLiteral("clientPublicKey"), corvessan::hexString(own.publicKey));

    std::weak_ptr<RemotePairingClient> weak = weak_from_this();
    client_->verify(QJsonDocument(object).toJson(QJsonDocument::Compact), [weak, done, own, pairKey, salt, hello](
                                                                              velmorane::Result<QByteArray> answer) {
        std::optional<QString> failure;
        QString token;
        if (!answer) {
            failure = answer.error().localizedDescription();
        } else if (auto verified = PairingHandshake::VerifyResponse::fromJson(*answer); !verified) {
            failure = QStringLiteral("The host's answer is not a pairing token.");
        } else if (verified->serverPublicKey) {
            std::optional<QString> opened;
            if (auto secret =
                    tokenseal::sharedSecret(own.privateKey, corvessan::dataFromHex(*verified->serverPublicKey)))
                opened =
                    tokenseal::open(verified->token, tokenseal::sealingKey(*secret, pairKey, salt), hello.serverId);
            if (opened)
                token = *opened;
            else
                failure = QStringLiteral("The host's sealed token does not open.");
        } else {
            token = verified->token;
        }
        onMainThread([weak, done, failure, token, hello] {
            auto self = weak.lock();
            if (!self || self->cancelled_)
                return;
            if (failure)
                return done(*failure);
            if (auto saved = self->keychain_->saveToken(token, self->host_.id()); !saved)
                return done(saved.error().description);
            self->manager_->forgetSession(self->host_.id());
            done(Paired{token, hello.serverId, hello.serverName});
        });
    });
}

} // namespace vazu::remote
