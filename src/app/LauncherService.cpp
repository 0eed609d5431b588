#include "app/LauncherService.h"

#include "app/client/LauncherClient.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace vazu {

LauncherService::LauncherService(QDBusConnection connection, QString service, QObject *parent)
    : QObject(parent), m_connection(std::move(connection)), m_service(std::move(service))
{
}

LauncherService::~LauncherService()
{
    if (m_registered)
        m_connection.unregisterObject(QString::fromLatin1(ObjectPath));
}

LauncherService::Claim LauncherService::claim()
{
    if (!m_connection.isConnected() || !m_connection.interface())
        return Claim::NoBus;
    const auto reply = m_connection.interface()->registerService(
        m_service, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid())
        return Claim::NoBus;
    if (reply.value() != QDBusConnectionInterface::ServiceRegistered)
        return Claim::AnotherInstance;
    m_registered = m_connection.registerObject(QString::fromLatin1(ObjectPath), this,
                                               QDBusConnection::ExportScriptableSlots);
    return Claim::Primary;
}

bool LauncherService::sendToggle(QDBusConnection connection, const QString &service, QString *error)
{
    return vazu::sendToggle(std::move(connection), service, error);
}

void LauncherService::Toggle()
{
    emit toggleRequested();
}

} // namespace vazu
