#pragma once

#include <QKeySequence>
#include <QObject>
#include <QString>

namespace vazu {

class X11HotKeyGrab;
class PortalGlobalShortcut;

// The registrar of one named global shortcut (the launcher's is
// "toggleWindow", default Ctrl+Alt+R). The user's choice is kept in the
// user defaults under "HotKeys/<name>"; with none, the default applies.
//
// Under X11 the combination is grabbed on the root window; elsewhere, and
// when the grab fails, the desktop portal's global shortcuts are asked.
// activated() is emitted when the shortcut is released.
class GlobalHotKey : public QObject {
    Q_OBJECT
public:
    enum class Backend { None, X11, Portal };

    static constexpr const char *ToggleWindow = "toggleWindow";
    static QKeySequence defaultToggleShortcut();

    GlobalHotKey(QString name, QKeySequence defaultShortcut, QObject *parent = nullptr);
    ~GlobalHotKey() override;

    QString name() const { return name_; }
    QKeySequence shortcut() const;
    // Persists a new shortcut (an empty one restores the default) and
    // registers it again when registration had been started.
    void setShortcut(const QKeySequence &shortcut);

    // Registers the shortcut. Returns at once; under X11 the grab is done
    // when this returns, the portal answers later.
    void start();
    Backend backend() const { return backend_; }

    static QString settingsKey(const QString &name) { return QStringLiteral("HotKeys/") + name; }

signals:
    void activated();
    void registrationFailed(const QString &reason);

private:
    void startPortal();

    QString name_;
    QKeySequence default_;
    X11HotKeyGrab *x11_ = nullptr;
    PortalGlobalShortcut *portal_ = nullptr;
    Backend backend_ = Backend::None;
    bool started_ = false;
};

} // namespace vazu
