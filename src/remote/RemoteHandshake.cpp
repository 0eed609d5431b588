#include "remote/RemoteHandshake.h"

#include "corvessan/HexText.h"
#include "corvessan/KeyDerivation.h"
#include "corvessan/MessageCodec.h"
#include "corvessan/PairingToken.h"
#include "platform/Localization.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>

#include <openssl/crypto.h>

namespace vazu::remote::handshake {

namespace {

std::optional<QJsonObject> objectOf(QByteArrayView json, QString *why)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        if (why)
            *why = error.error != QJsonParseError::NoError ? error.errorString()
                                                           : QStringLiteral("The payload is not a JSON object.");
        return std::nullopt;
    }
    return document.object();
}

bool takeText(const QJsonObject &object, const char *key, QString &out, QString *why)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString()) {
        if (why)
            *why = QStringLiteral("The key \"%1\" is missing or not text.").arg(QLatin1String(key));
        return false;
    }
    out = value.toString();
    return true;
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

QByteArray ChallengePayload::toJson() const
{
    QJsonObject object{{QStringLiteral("serverNonce"), serverNonce}, {QStringLiteral("cipherId"), int(cipherId)}};
    if (authVersion)
        object.insert(QStringLiteral("authVersion"), *authVersion);
    return compact(object);
}

std::optional<ChallengePayload> ChallengePayload::fromJson(QByteArrayView json, QString *why)
{
    auto object = objectOf(json, why);
    if (!object)
        return std::nullopt;
    ChallengePayload out;
    if (!takeText(*object, "serverNonce", out.serverNonce, why))
        return std::nullopt;
    const QJsonValue cipher = object->value(QLatin1String("cipherId"));
    const double id = cipher.toDouble(-1);
    if (!cipher.isDouble() || id < 0 || id > 65535 || id != double(qint64(id))) {
        if (why)
            *why = QStringLiteral("The key \"cipherId\" is missing or not a 16-bit integer.");
        return std::nullopt;
    }
    out.cipherId = static_cast<std::uint16_t>(id);
    const QJsonValue version = object->value(QLatin1String("authVersion"));
    if (version.isDouble() && version.toDouble() == double(version.toInt()))
        out.authVersion = version.toInt();
    return out;
}

QByteArray AuthPayload::toJson() const
{
    return compact({{QStringLiteral("clientNonce"), clientNonce}, {QStringLiteral("tokenHash"), tokenHash}});
}

std::optional<AuthPayload> AuthPayload::fromJson(QByteArrayView json, QString *why)
{
    auto object = objectOf(json, why);
    if (!object)
        return std::nullopt;
    AuthPayload out;
    if (!takeText(*object, "clientNonce", out.clientNonce, why) || !takeText(*object, "tokenHash", out.tokenHash, why))
        return std::nullopt;
    return out;
}

QByteArray AuthV2Payload::toJson() const
{
    return compact({{QStringLiteral("clientNonce"), clientNonce},
                    {QStringLiteral("keyId"), keyId},
                    {QStringLiteral("proof"), proof}});
}

std::optional<AuthV2Payload> AuthV2Payload::fromJson(QByteArrayView json, QString *why)
{
    auto object = objectOf(json, why);
    if (!object)
        return std::nullopt;
    AuthV2Payload out;
    if (!takeText(*object, "clientNonce", out.clientNonce, why) || !takeText(*object, "keyId", out.keyId, why)
        || !takeText(*object, "proof", out.proof, why))
        return std::nullopt;
    return out;
}

QByteArray deriveSessionKey(const QString &tokenHash, QByteArrayView clientNonce, QByteArrayView serverNonce)
{
    const QByteArray salt = clientNonce.toByteArray() + serverNonce.toByteArray();
    // 32 bytes is always within HKDF's limits.
    return corvessan::KeyDerivation::deriveKey(tokenHash.toUtf8(), salt,
                                               QByteArrayView(sessionLabel, sizeof(sessionLabel) - 1), 32)
        .value();
}

QString keyIdOf(const QString &tokenHash)
{
    return QString::fromLatin1(QCryptographicHash::hash(tokenHash.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QByteArray authProof(const QString &tokenHash, QByteArrayView clientNonce, QByteArrayView serverNonce)
{
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, tokenHash.toUtf8());
    mac.addData(clientAuthV2Label, int(sizeof(clientAuthV2Label) - 1));
    mac.addData(clientNonce.data(), int(clientNonce.size()));
    mac.addData(serverNonce.data(), int(serverNonce.size()));
    return mac.result();
}

bool constantTimeEquals(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    return a.isEmpty() || CRYPTO_memcmp(a.data(), b.data(), size_t(a.size())) == 0;
}

std::variant<ClientAnswer, RemoteExecError> answerChallenge(QByteArrayView packet, const QString &token, bool pinned,
                                                            QByteArrayView clientNonce)
{
    auto message = corvessan::MessageCodec::decodeServer(packet);
    if (!message)
        return RemoteExecError::other(QStringLiteral("MessageError"), int(message.error().kind),
                                      message.error().errorDescription());
    const auto *custom = message->get<corvessan::ServerMessage::Custom>();
    if (!custom || custom->type != QLatin1String(serverChallengeType))
        return RemoteExecError::connection(QStringLiteral("收到未知的握手包"));
    QString why;
    const auto challenge = ChallengePayload::fromJson(custom->payload, &why);
    if (!challenge)
        return RemoteExecError::other(QStringLiteral("DecodingError"), 0, why);
    const bool ordered = challenge->authVersion && *challenge->authVersion >= currentAuthVersion;
    if (!ordered && pinned)
        return RemoteExecError::server(platform::localized(QStringLiteral("error.remote.signIn.unprotected")));

    const QByteArray serverNonce = corvessan::dataFromHex(challenge->serverNonce);
    const QString tokenHash = corvessan::PairingToken::hashOf(token);
    const QString nonceText = corvessan::hexString(clientNonce);
    ClientAnswer answer;
    answer.ordered = ordered;
    answer.sessionKey = deriveSessionKey(tokenHash, clientNonce, serverNonce);
    if (ordered) {
        const AuthV2Payload auth{nonceText, keyIdOf(tokenHash),
                                 corvessan::hexString(authProof(tokenHash, clientNonce, serverNonce))};
        answer.message = customMessage(QString::fromLatin1(clientAuthV2Type), auth.toJson());
    } else {
        answer.message = customMessage(QString::fromLatin1(clientAuthType), AuthPayload{nonceText, tokenHash}.toJson());
    }
    return answer;
}

QByteArray customMessage(const QString &type, const QByteArray &payload)
{
    // A custom message has the same JSON form in both families, and encoding
    // one cannot fail.
    return corvessan::MessageCodec::encode(corvessan::ClientMessage::custom(type, payload)).value();
}

} // namespace vazu::remote::handshake
