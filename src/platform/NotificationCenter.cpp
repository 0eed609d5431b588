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
    : QObject(parent), connection_(std::move(connection)), service_(std::move(service))
{
    if (!connection_.isConnected())
        return;
    connection_.connect(service_, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                        SLOT(onActionInvoked(uint, QString)));
    connection_.connect(service_, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                        SLOT(onNotificationClosed(uint, uint)));
    // Servers that read the body as markup would interpret names that came
    // from the network: learn whether to escape it.
    auto call = QDBusMessage::createMethodCall(service_, kPath, kInterface, QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(connection_.asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        QDBusPendingReply<QStringList> reply = *w;
        if (!reply.isError())
            bodyMarkup_ = reply.value().contains(QStringLiteral("body-markup"));
        capabilitiesKnown_ = true;
        const auto waiting = std::exchange(waitingForCapabilities_, {});
        for (const auto &job : waiting)
            job();
    });
}

void NotificationCenter::setCategories(const QHash<QString, QList<Action>> &categories)
{
    categories_ = categories;
}

QList<NotificationCenter::Action> NotificationCenter::actionsOf(const QString &category) const
{
    return categories_.value(category);
}

void NotificationCenter::requestAuthorization(std::function<void(bool, const QString &)> answer)
{
    if (!connection_.isConnected()) {
        const QString error = connection_.lastError().message().isEmpty() ? QStringLiteral("no session bus")
                                                                          : connection_.lastError().message();
        QMetaObject::invokeMethod(
            this, [answer, error] { answer(false, error); }, Qt::QueuedConnection);
        return;
    }
    auto call = QDBusMessage::createMethodCall(service_, kPath, kInterface, QStringLiteral("GetServerInformation"));
    auto *watcher = new QDBusPendingCallWatcher(connection_.asyncCall(call, 5000), this);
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
    if (!connection_.isConnected()) {
        if (done)
            QMetaObject::invokeMethod(
                this, [done] { done(false, QStringLiteral("no session bus")); }, Qt::QueuedConnection);
        return;
    }
    if (!capabilitiesKnown_) {
        waitingForCapabilities_.append([this, request, done] { send(request, done); });
        return;
    }
    send(request, std::move(done));
}

void NotificationCenter::send(const Request &request, std::function<void(bool, const QString &)> done)
{
    QStringList actions{QString::fromLatin1(DefaultAction), QString()};
    for (const Action &action : categories_.value(request.category))
        actions << action.identifier << action.title;

    QVariantMap hints;
    hints.insert(QStringLiteral("category"), QStringLiteral("x-zendarlowe.") + request.category);
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("zendarlowe-vazu"));

    const QString appName = QCoreApplication::applicationName().isEmpty() ? QStringLiteral("Zendarlowe")
                                                                          : QCoreApplication::applicationName();
    auto call = QDBusMessage::createMethodCall(service_, kPath, kInterface, QStringLiteral("Notify"));
    const QString body = bodyMarkup_ ? request.body.toHtmlEscaped() : request.body;
    call << appName << uint(0) << QString() << request.title << body << actions << hints << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(connection_.asyncCall(call, 5000), this);
    const QVariantMap userInfo = request.userInfo;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, userInfo, done](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) {
            if (done)
                done(false, reply.error().message());
            return;
        }
        pending_.insert(reply.value(), userInfo);
        if (done)
            done(true, QString());
    });
}

void NotificationCenter::onActionInvoked(uint id, const QString &actionKey)
{
    const auto it = pending_.find(id);
    if (it == pending_.end())
        return; // another program's notification
    const QVariantMap userInfo = it.value();
    pending_.erase(it);
    emit responseReceived(userInfo, actionKey);
}

void NotificationCenter::onNotificationClosed(uint id, uint)
{
    pending_.remove(id);
}

} // namespace vazu::platform
