#pragma once

// The launcher's desktop entry (resources/desktop/com.zendarlowe.Vazu.desktop,
// compiled in) and the Desktop Entry rules for writing an Exec= line.
//
//     QString line = desktopExecArgument("/opt/my apps/vazu");  // "\"/opt/my apps/vazu\""
//     QByteArray entry = desktopEntryText(exec, {"Hidden=true"});
//
// desktopExecArgument() quotes an argument that holds a reserved character,
// escapes what must be escaped inside the quotes, doubles "%" (field codes)
// and then applies the string escapes of the value (so a backslash inside
// quotes becomes four). desktopEntryText() is the compiled-in entry with its
// Exec= line replaced and the extra lines added at the end of its group.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vazu::platform {

// The file name of the entry: the application id and ".desktop".
QString desktopEntryFileName();

QString desktopExecArgument(const QString &argument);

QByteArray desktopEntryText(const QString &execValue, const QStringList &extraLines = {});

} // namespace vazu::platform
