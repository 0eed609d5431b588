#pragma once

// LoginItem: starting the launcher when the user logs in, through an XDG
// autostart entry.
//
//     LoginItem item;                         // the running binary
//     if (item.status() != LoginItem::Status::enabled)
//         if (auto done = item.registerItem(); !done)
//             log(done.error().description);
//
// The user's entry is $XDG_CONFIG_HOME/autostart/com.zendarlowe.Vazu.desktop;
// a system-wide one may sit in each folder of $XDG_CONFIG_DIRS/autostart.
// The user's file wins when it exists; otherwise the first system-wide file
// counts. An entry is enabled unless it says Hidden=true or
// X-GNOME-Autostart-enabled=false.
//
// registerItem() writes the user's file atomically from the launcher's
// desktop entry, with Exec= naming the binary (quoted and escaped as the
// Desktop Entry rules require). unregisterItem() removes the user's file, and
// when a system-wide entry would still start the launcher it writes a user's
// file with Hidden=true that masks it. Errors come back as values with the
// reason. Not thread-safe; every call reads the files again.

#include "platform/Result.h"

#include <QString>

namespace vazu::platform {

class LoginItem {
public:
    enum class Status { enabled, notRegistered };

    // `executable` is what Exec= starts; empty: the running binary.
    explicit LoginItem(QString executable = {});

    Status status() const;
    Result<void> registerItem() const;
    Result<void> unregisterItem() const;

    // $XDG_CONFIG_HOME/autostart/<id>.desktop
    static QString userEntryPath();

private:
    QString executable_;
};

} // namespace vazu::platform
