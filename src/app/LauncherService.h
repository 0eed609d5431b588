#pragma once

#include "app/client/BusNames.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace vazu {

// The running launcher on the session bus: it owns the name
// "com.zendarlowe.Vazu" (one instance per user) and serves the object
// "/com/zendarlowe/Vazu/Launcher" with the method Toggle, which shows or
// hides the launcher window. `vazu toggle` and a second start of the program
// call it, so any desktop can bind a key to it.
class LauncherService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.zendarlowe.Vazu.Launcher")
public:
    static constexpr const char *ServiceName = bus::ServiceName;
    static constexpr const char *ObjectPath = bus::LauncherPath;
    static constexpr const char *InterfaceName = bus::LauncherInterface;

    enum class Claim {
        Primary,         // this process is the instance; the object is served
        AnotherInstance, // another process of this user holds the name
        NoBus,           // no session bus: run alone, unreachable
    };

    explicit LauncherService(QDBusConnection connection = QDBusConnection::sessionBus(),
                             QString service = QString::fromLatin1(ServiceName), QObject *parent = nullptr);
    ~LauncherService() override;

    // Takes the bus name (never queueing for it) and exports the object.
    Claim claim();

    // Asks the instance that holds the name to toggle its window. False with
    // a reason when no instance answers.
    static bool sendToggle(QDBusConnection connection, const QString &service, QString *error = nullptr);

public slots:
    Q_SCRIPTABLE void Toggle();

signals:
    void toggleRequested();

private:
    QDBusConnection connection_;
    QString service_;
    bool registered_ = false;
};

} // namespace vazu
