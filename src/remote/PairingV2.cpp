#include "remote/PairingV2.h"

#include "corvessan/HexText.h"
#include "corvessan/KeyDerivation.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vazu::remote::pairingv2 {

using corvessan::Cpace;

namespace {

std::optional<QJsonObject> objectOf(QByteArrayView json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<QString> textOf(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString tokenOf(QByteArrayView isk, QByteArrayView sid)
{
    // 32 bytes is always within HKDF's limits.
    return corvessan::hexString(
        corvessan::KeyDerivation::deriveKey(isk, sid, QByteArrayView(tokenLabel, sizeof(tokenLabel) - 1), 32).value());
}

} // namespace

bool offered(QByteArrayView helloJson)
{
    const auto object = objectOf(helloJson);
    if (!object)
        return false;
    const QJsonValue value = object->value(QLatin1String(versionKey));
    return value.isDouble() && value.toDouble() == version;
}

QByteArray withVersion(QByteArrayView helloJson)
{
    QJsonObject object = objectOf(helloJson).value_or(QJsonObject());
    object.insert(QLatin1String(versionKey), version);
    return compact(object);
}

Inputs inputs(const QString &code, const QString &serverId, QByteArrayView sid, const QString &deviceName)
{
    const QByteArray id = serverId.toUtf8();
    return Inputs{code.toUtf8(), sid.toByteArray(),
                  Cpace::lvCat({QByteArrayView(channelLabel, sizeof(channelLabel) - 1), id}), deviceName.toUtf8(), id};
}

std::optional<QByteArray> fromHex(const QString &text, qsizetype size)
{
    if (text.size() != 2 * size)
        return std::nullopt;
    for (QChar c : text)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return std::nullopt;
    return QByteArray::fromHex(text.toLatin1());
}

QByteArray VerifyRequest::toJson() const
{
    QJsonObject object{{QStringLiteral("cipherId"), int(cipherId)}, {QStringLiteral("cpaceShare"), cpaceShare}};
    if (deviceName)
        object.insert(QStringLiteral("deviceName"), *deviceName);
    return compact(object);
}

std::optional<VerifyRequest> VerifyRequest::fromJson(QByteArrayView json)
{
    const auto object = objectOf(json);
    if (!object)
        return std::nullopt;
    auto share = textOf(*object, "cpaceShare");
    const QJsonValue cipher = object->value(QLatin1String("cipherId"));
    const double id = cipher.toDouble(-1);
    if (!share || !cipher.isDouble() || id < 0 || id > 65535 || id != double(qint64(id)))
        return std::nullopt;
    VerifyRequest out{static_cast<std::uint16_t>(id), textOf(*object, "deviceName"), *share};
    return out;
}

bool isVerifyRequest(QByteArrayView json)
{
    const auto object = objectOf(json);
    return object && object->contains(QLatin1String("cpaceShare"));
}

QByteArray VerifyAnswer::toJson() const
{
    return compact({{QStringLiteral("cpaceShare"), cpaceShare}, {QStringLiteral("confirm"), confirm}});
}

std::optional<VerifyAnswer> VerifyAnswer::fromJson(QByteArrayView json)
{
    const auto object = objectOf(json);
    if (!object)
        return std::nullopt;
    auto share = textOf(*object, "cpaceShare");
    auto confirm = textOf(*object, "confirm");
    if (!share || !confirm)
        return std::nullopt;
    return VerifyAnswer{*share, *confirm};
}

QByteArray ConfirmRequest::toJson() const
{
    return compact({{QStringLiteral("confirm"), confirm}});
}

std::optional<ConfirmRequest> ConfirmRequest::fromJson(QByteArrayView json)
{
    const auto object = objectOf(json);
    if (!object)
        return std::nullopt;
    auto confirm = textOf(*object, "confirm");
    if (!confirm)
        return std::nullopt;
    return ConfirmRequest{*confirm};
}

QByteArray ConfirmAnswer::toJson() const
{
    return compact({{QStringLiteral("deviceId"), deviceId}});
}

std::optional<ConfirmAnswer> ConfirmAnswer::fromJson(QByteArrayView json)
{
    const auto object = objectOf(json);
    if (!object)
        return std::nullopt;
    auto id = textOf(*object, "deviceId");
    if (!id)
        return std::nullopt;
    return ConfirmAnswer{*id};
}

std::optional<Response> respond(const Inputs &in, QByteArrayView clientShare)
{
    const Cpace::Share own = Cpace::start(in.prs, in.ci, in.sid);
    const auto k = Cpace::sharedPoint(own.scalar, clientShare);
    if (!k)
        return std::nullopt;
    const QByteArray isk = Cpace::intermediateKey(in.sid, *k, clientShare, in.adA, own.share, in.adB);
    const QByteArray macKey = Cpace::macKey(in.sid, isk);
    return Response{own.share, Cpace::confirmationTag(macKey, own.share, in.adB),
                    Cpace::confirmationTag(macKey, clientShare, in.adA), tokenOf(isk, in.sid)};
}

Initiator initiate(const Inputs &in)
{
    return Initiator{in, Cpace::start(in.prs, in.ci, in.sid)};
}

std::variant<Finished, Refusal> finish(const Initiator &run, QByteArrayView hostShare, QByteArrayView tb)
{
    const Inputs &in = run.in;
    const auto k = Cpace::sharedPoint(run.own.scalar, hostShare);
    if (!k)
        return Refusal::badShare;
    const QByteArray isk = Cpace::intermediateKey(in.sid, *k, run.own.share, in.adA, hostShare, in.adB);
    const QByteArray macKey = Cpace::macKey(in.sid, isk);
    if (!Cpace::tagMatches(Cpace::confirmationTag(macKey, hostShare, in.adB), tb))
        return Refusal::wrongCode;
    return Finished{Cpace::confirmationTag(macKey, run.own.share, in.adA), tokenOf(isk, in.sid)};
}

} // namespace vazu::remote::pairingv2
