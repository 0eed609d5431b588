/*
 * Makes one process reachable by name on the session bus and lets others call it. claim() takes
 * the name and then exports the object; sendToggle() is the calling side and needs no instance of
 * the class. An incoming call runs Toggle(), which just emits toggleRequested() for the
 * application to act on.
 */
#include "app/LauncherService.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace vazu {

LauncherService::LauncherService(QDBusConnection connection, QString service, QObject *parent)
    : QObject(parent), connection_(std::move(connection)), service_(std::move(service))
{
}

LauncherService::~LauncherService()
{
    if (registered_)
        connection_.unregisterObject(QString::fromLatin1(ObjectPath));
}

LauncherService::Claim LauncherService::claim()
{
    if (!connection_.isConnected() || !connection_.interface())
        return Claim::NoBus;
    const auto reply = connection_.interface()->registerService(service_, QDBusConnectionInterface::DontQueueService,
                                                                QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid())
        return Claim::NoBus;
    // With DontQueueService a taken name is refused at once, and this process does not inherit it
    // when the holder exits.
    if (reply.value() != QDBusConnectionInterface::ServiceRegistered)
        return Claim::AnotherInstance;
    // Exports only slots marked Q_SCRIPTABLE; a new slot stays off the bus without that mark.
    registered_ =
        connection_.registerObject(QString::fromLatin1(ObjectPath), this, QDBusConnection::ExportScriptableSlots);
    return Claim::Primary;
}

bool LauncherService::sendToggle(QDBusConnection connection, const QString &service, QString *error)
{
    if (!connection.isConnected()) {
        if (error)
            *error = QStringLiteral("no session bus");
        return false;
    }
    auto call = QDBusMessage::createMethodCall(service, QString::fromLatin1(ObjectPath),
                                               QString::fromLatin1(InterfaceName), QStringLiteral("Toggle"));
    // Blocks the calling thread for up to 5000 ms; an instance that hangs then yields an error
    // reply.
    const QDBusMessage reply = connection.call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        if (error)
            *error = reply.errorMessage();
        return false;
    }
    return true;
}

void LauncherService::Toggle()
{
    emit toggleRequested();
}

} // namespace vazu
