#pragma once

// RemoteCapability: what a remote request needs to be allowed to do. The
// raw value of a capability is its case name ("execCommand" ...); the
// declaration order is the order of the access-policy file.

#include <QString>

#include <array>
#include <optional>

namespace vazu {

enum class RemoteCapability {
    execCommand,
    runWorkflow,
    sudoCommand,
    modifyAliases,
    modifyHistory,
    fileAccess,
};

// Every capability, in declaration order.
const std::array<RemoteCapability, 6> &allRemoteCapabilities();

QString rawValue(RemoteCapability capability);

// Exactly the six raw values, case-sensitive; anything else gives nothing.
std::optional<RemoteCapability> remoteCapabilityFromRawValue(const QString &raw);

} // namespace vazu
