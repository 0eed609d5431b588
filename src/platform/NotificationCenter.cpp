#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace vazu::platform {

namespace {
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
} // namespace

NotificationCenter &NotificationCenter::shared()
{
    static NotificationCenter *instance = new NotificationCenter();
    return *instance;
}

NotificationCenter::NotificationCenter(QDBusConnection connection, QString service, QObject *parent)
    : QObject(parent), m_connection(std::move(connection)), m_service(std::move(service))
{
    if (!m_connection.isConnected())
        return;
    m_connection.connect(m_service, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                         SLOT(onActionInvoked(uint, QString)));
    m_connection.connect(m_service, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                         SLOT(onNotificationClosed(uint, uint)));
    // Servers that read the body as markup would interpret names that came
    // from the network: learn whether to escape it.
    auto call = QDBusMessage::createMethodCall(m_service, kPath, kInterface, QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        QDBusPendingReply<QStringList> reply = *w;
        if (!reply.isError())
            m_bodyMarkup = reply.value().contains(QStringLiteral("body-markup"));
        m_capabilitiesKnown = true;
        const auto waiting = std::exchange(m_waitingForCapabilities, {});
        for (const auto &job : waiting)
            job();
    });
}

void NotificationCenter::setCategories(const QHash<QString, QList<Action>> &categories)
{
    m_categories = categories;
}

QList<NotificationCenter::Action> NotificationCenter::actionsOf(const QString &category) const
{
    return m_categories.value(category);
}

void NotificationCenter::requestAuthorization(std::function<void(bool, const QString &)> answer)
{
    if (!m_connection.isConnected()) {
        const QString error = m_connection.lastError().message().isEmpty()
                                  ? QStringLiteral("no session bus")
                                  : m_connection.lastError().message();
        QMetaObject::invokeMethod(this, [answer, error] { answer(false, error); }, Qt::QueuedConnection);
        return;
    }
    auto call = QDBusMessage::createMethodCall(m_service, kPath, kInterface,
                                               QStringLiteral("GetServerInformation"));
    auto *watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [answer](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        if (w->isError())
            answer(false, w->error().message());
        else
            answer(true, QString());
    });
}

void NotificationCenter::post(const Request &request, std::function<void(bool, const QString &)> done)
{
    if (!m_connection.isConnected()) {
        if (done)
            QMetaObject::invokeMethod(this, [done] { done(false, QStringLiteral("no session bus")); },
                                      Qt::QueuedConnection);
        return;
    }
    if (!m_capabilitiesKnown) {
        m_waitingForCapabilities.append([this, request, done] { send(request, done); });
        return;
    }
    send(request, std::move(done));
}

void NotificationCenter::send(const Request &request, std::function<void(bool, const QString &)> done)
{
    QStringList actions{QString::fromLatin1(DefaultAction), QString()};
    for (const Action &action : m_categories.value(request.category))
        actions << action.identifier << action.title;

    QVariantMap hints;
    hints.insert(QStringLiteral("category"), QStringLiteral("x-zendarlowe.") + request.category);
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("zendarlowe-vazu"));

    const QString appName = QCoreApplication::applicationName().isEmpty()
                                ? QStringLiteral("Zendarlowe")
                                : QCoreApplication::applicationName();
    auto call = QDBusMessage::createMethodCall(m_service, kPath, kInterface, QStringLiteral("Notify"));
    const QString body = m_bodyMarkup ? request.body.toHtmlEscaped() : request.body;
    call << appName << uint(0) << QString() << request.title << body << actions << hints << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call, 5000), this);
    const QVariantMap userInfo = request.userInfo;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, userInfo, done](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                QDBusPendingReply<uint> reply = *w;
                if (reply.isError()) {
                    if (done)
                        done(false, reply.error().message());
                    return;
                }
                m_pending.insert(reply.value(), userInfo);
                if (done)
                    done(true, QString());
            });
}

void NotificationCenter::onActionInvoked(uint id, const QString &actionKey)
{
    const auto it = m_pending.find(id);
    if (it == m_pending.end())
        return; // another program's notification
    const QVariantMap userInfo = it.value();
    m_pending.erase(it);
    emit responseReceived(userInfo, actionKey);
}

void NotificationCenter::onNotificationClosed(uint id, uint)
{
    m_pending.remove(id);
}

} // namespace vazu::platform
