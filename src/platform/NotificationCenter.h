#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace vazu::platform {

// Local notifications through the desktop's notification service
// (org.freedesktop.Notifications on the session bus).
//
// A notification may name a category; the category's actions become buttons
// of the notification. When the user clicks the notification or one of its
// buttons, responseReceived() carries the notification's user information
// and the action's identifier ("default" for a click on the notification).
// Everything here runs on the thread that owns the object (the GUI thread).
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    struct Action {
        QString identifier;
        QString title;
    };

    struct Request {
        QString title;
        QString body;
        QString category;
        QVariantMap userInfo;
    };

    // The identifier of a plain click on the notification.
    static constexpr const char *DefaultAction = "default";

    // The process-wide instance, talking to the standard service name.
    static NotificationCenter &shared();

    explicit NotificationCenter(QDBusConnection connection = QDBusConnection::sessionBus(),
                                QString service = QStringLiteral("org.freedesktop.Notifications"),
                                QObject *parent = nullptr);

    // Replaces every category with the given ones (category name -> actions).
    void setCategories(const QHash<QString, QList<Action>> &categories);
    QList<Action> actionsOf(const QString &category) const;

    // Asks whether notifications can be shown: granted exactly when the
    // notification service answers. The answer comes later on this thread;
    // the error text is empty when there is none.
    void requestAuthorization(std::function<void(bool granted, const QString &error)> answer);

    // Posts a notification; done (optional) gets true with no error once the
    // service has accepted it, or false with the service's error.
    void post(const Request &request, std::function<void(bool shown, const QString &error)> done = {});

    // Notifications shown and not yet closed or answered.
    int pendingCount() const { return static_cast<int>(pending_.size()); }

signals:
    void responseReceived(const QVariantMap &userInfo, const QString &actionIdentifier);

private slots:
    void onActionInvoked(uint id, const QString &actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    QDBusConnection connection_;
    QString service_;
    QHash<QString, QList<Action>> categories_;
    QHash<uint, QVariantMap> pending_;
    void send(const Request &request, std::function<void(bool, const QString &)> done);

    bool bodyMarkup_ = false;
    // Posts wait until the server has said whether it reads bodies as
    // markup, so that no body goes out unescaped to a server that does.
    bool capabilitiesKnown_ = false;
    QList<std::function<void()>> waitingForCapabilities_;
};

} // namespace vazu::platform
