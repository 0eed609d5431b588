#pragma once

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
    static constexpr const char *ServiceName = "com.zendarlowe.Vazu";
    static constexpr const char *ObjectPath = "/com/zendarlowe/Vazu/Launcher";
    static constexpr const char *InterfaceName = "com.zendarlowe.Vazu.Launcher";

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
    QDBusConnection m_connection;
    QString m_service;
    bool m_registered = false;
};

// `vazu toggle`: asks the running launcher to show or hide its window.
// Returns the process exit status (0, or 1 with a message on stderr).
int runToggleCommand(int argc, char **argv);

} // namespace vazu
