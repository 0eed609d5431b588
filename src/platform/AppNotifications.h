#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace vazu::platform {

// The program's in-process notifications between the shell, the launcher
// windows and the settings panes, by name, with an optional object and user
// information:
//
//   "FocusTextField"     (no object)            a launcher window should focus its input
//   "PreFillRemoteHost"  (object: host text)    the add-host form takes a discovered host
//   "RemoteHostDidChange" (userInfo "hostId")   a launcher window's remote host changed
//
//     AppNotifications::shared().post(AppNotifications::FocusTextField);
//     connect(&AppNotifications::shared(), &AppNotifications::posted, this,
//             [](const QString &name, const QVariant &object, const QVariantMap &userInfo) { ... });
//
// Main thread: receivers are called synchronously, in connection order.
class AppNotifications : public QObject {
    Q_OBJECT
public:
    static constexpr const char *FocusTextField = "FocusTextField";
    static constexpr const char *PreFillRemoteHost = "PreFillRemoteHost";
    static constexpr const char *RemoteHostDidChange = "RemoteHostDidChange";

    static AppNotifications &shared();

    void post(const QString &name, const QVariant &object = {}, const QVariantMap &userInfo = {});

signals:
    void posted(const QString &name, const QVariant &object, const QVariantMap &userInfo);
};

} // namespace vazu::platform
