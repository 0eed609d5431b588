#include "settings/core/PairingErrorText.h"

#include "platform/Localization.h"

namespace vazu::settings::core {

using Kind = remote::RemotePairingClient::Failure::Kind;

QString pairingErrorText(const remote::RemotePairingClient::Failure &failure, const QString &description,
                         int timeoutSeconds)
{
    switch (failure.kind) {
    case Kind::noAnswer:
        return platform::localizedFormat(QStringLiteral("settings.remote.error.noAnswer"), timeoutSeconds);
    case Kind::wrongCode:
        return remote::RemotePairingClient::wrongCodeText();
    case Kind::tooManyTries:
        return platform::localizedFormat(QStringLiteral("settings.remote.error.tooManyTries"),
                                         qMax<qint64>(1, failure.waitSeconds.value_or(60)));
    case Kind::other:
        break;
    }
    return description;
}

} // namespace vazu::settings::core
