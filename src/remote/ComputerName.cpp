#include "remote/ComputerName.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QSysInfo>

namespace vazu::remote {

QString computerName()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.hostname1"), QStringLiteral("/org/freedesktop/hostname1"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        call << QStringLiteral("org.freedesktop.hostname1") << QStringLiteral("PrettyHostname");
        const QDBusReply<QDBusVariant> reply = bus.call(call, QDBus::Block, 500);
        if (reply.isValid()) {
            const QString pretty = reply.value().variant().toString().trimmed();
            if (!pretty.isEmpty())
                return pretty;
        }
    }
    return QSysInfo::machineHostName().trimmed();
}

} // namespace vazu::remote
