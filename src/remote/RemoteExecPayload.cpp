#include "remote/RemoteExecPayload.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vazu::remote {

QByteArray RemoteExecPayload::toJson() const
{
    return QJsonDocument(QJsonObject{{QStringLiteral("id"), id},
                                     {QStringLiteral("cmd"), cmd},
                                     {QStringLiteral("kind"), kind},
                                     {QStringLiteral("timeout"), timeout}})
        .toJson(QJsonDocument::Compact);
}

std::optional<RemoteExecPayload> RemoteExecPayload::fromJson(QByteArrayView json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json.toByteArray());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue id = object.value(QLatin1String("id"));
    const QJsonValue cmd = object.value(QLatin1String("cmd"));
    const QJsonValue kind = object.value(QLatin1String("kind"));
    const QJsonValue timeout = object.value(QLatin1String("timeout"));
    if (!id.isString() || !cmd.isString() || !kind.isString() || !timeout.isDouble())
        return std::nullopt;
    return RemoteExecPayload{id.toString(), cmd.toString(), kind.toString(), timeout.toDouble()};
}

} // namespace vazu::remote
