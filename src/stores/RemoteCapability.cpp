#include "stores/RemoteCapability.h"

namespace vazu {

const std::array<RemoteCapability, 6> &allRemoteCapabilities()
{
    static const std::array<RemoteCapability, 6> all = {
        RemoteCapability::execCommand,   RemoteCapability::runWorkflow,   RemoteCapability::sudoCommand,
        RemoteCapability::modifyAliases, RemoteCapability::modifyHistory, RemoteCapability::fileAccess,
    };
    return all;
}

QString rawValue(RemoteCapability capability)
{
    switch (capability) {
    case RemoteCapability::execCommand:
        return QStringLiteral("execCommand");
    case RemoteCapability::runWorkflow:
        return QStringLiteral("runWorkflow");
    case RemoteCapability::sudoCommand:
        return QStringLiteral("sudoCommand");
    case RemoteCapability::modifyAliases:
        return QStringLiteral("modifyAliases");
    case RemoteCapability::modifyHistory:
        return QStringLiteral("modifyHistory");
    case RemoteCapability::fileAccess:
        return QStringLiteral("fileAccess");
    }
    return {};
}

std::optional<RemoteCapability> remoteCapabilityFromRawValue(const QString &raw)
{
    for (RemoteCapability capability : allRemoteCapabilities()) {
        if (rawValue(capability) == raw)
            return capability;
    }
    return std::nullopt;
}

} // namespace vazu
