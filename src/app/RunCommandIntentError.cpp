#include "app/RunCommandIntentError.h"

#include "platform/Localization.h"

namespace vazu {

QString RunCommandIntentError::localizedDescription() const
{
    switch (kind) {
    case Case::executionFailed:
        return text;
    case Case::emptyCommand:
        return platform::localized(QStringLiteral("error.intent.empty.command"));
    case Case::aliasNameInvalid:
        return platform::localized(QStringLiteral("error.intent.alias.name.invalid"));
    }
    return text;
}

QString RunCommandIntentError::dbusErrorName() const
{
    switch (kind) {
    case Case::executionFailed:
        return QStringLiteral("com.zendarlowe.Vazu.Error.ExecutionFailed");
    case Case::emptyCommand:
        return QStringLiteral("com.zendarlowe.Vazu.Error.EmptyCommand");
    case Case::aliasNameInvalid:
        return QStringLiteral("com.zendarlowe.Vazu.Error.AliasNameInvalid");
    }
    return QStringLiteral("com.zendarlowe.Vazu.Error.ExecutionFailed");
}

} // namespace vazu
