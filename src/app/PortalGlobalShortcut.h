#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace vazu {

// One global shortcut through the desktop portal's GlobalShortcuts
// interface, for desktops (Wayland) where a client cannot grab keys itself.
// The desktop asks the user to confirm the binding; the trigger given here is
// only the preferred one.
class PortalGlobalShortcut : public QObject {
    Q_OBJECT
public:
    explicit PortalGlobalShortcut(QString id, QString description,
                                  QDBusConnection connection = QDBusConnection::sessionBus(),
                                  QObject *parent = nullptr);

    // Asks the portal for a session and binds the shortcut. The outcome comes
    // as ready() or failed(); failed() also when there is no portal.
    // preferredTrigger is in the portal's notation ("CTRL+ALT+r").
    void start(const QString &preferredTrigger);

    bool isBound() const { return !session_.path().isEmpty() && bound_; }

    // Qt's key sequence text ("Ctrl+Alt+R") in the portal's notation.
    static QString triggerFor(const QKeySequence &sequence);

signals:
    void ready();
    void failed(const QString &reason);
    void pressed();
    void released();

private slots:
    void onSessionResponse(uint response, const QVariantMap &results);
    void onBindResponse(uint response, const QVariantMap &results);
    void onActivated(const QDBusObjectPath &session, const QString &id, qulonglong timestamp,
                     const QVariantMap &options);
    void onDeactivated(const QDBusObjectPath &session, const QString &id, qulonglong timestamp,
                       const QVariantMap &options);

private:
    QString requestPath(const QString &token) const;
    void bind();

    QString id_;
    QString description_;
    QString trigger_;
    QDBusConnection connection_;
    QDBusObjectPath session_;
    bool bound_ = false;
};

} // namespace vazu
