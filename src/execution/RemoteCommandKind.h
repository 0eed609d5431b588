#pragma once

// RemoteCommandKind: what a command sent to a remote host is. The launcher
// sends `command`, `sudo` or `workflow`.

#include <QString>

namespace vazu {

enum class RemoteCommandKind { command, sudo, workflow, alias, history, file };

inline QString rawValue(RemoteCommandKind kind)
{
    switch (kind) {
    case RemoteCommandKind::command:
        return QStringLiteral("command");
    case RemoteCommandKind::sudo:
        return QStringLiteral("sudo");
    case RemoteCommandKind::workflow:
        return QStringLiteral("workflow");
    case RemoteCommandKind::alias:
        return QStringLiteral("alias");
    case RemoteCommandKind::history:
        return QStringLiteral("history");
    case RemoteCommandKind::file:
        return QStringLiteral("file");
    }
    return QStringLiteral("command");
}

} // namespace vazu
