#pragma once

// SettingsServices: what the settings, help and about windows ask of the
// desktop and of the application shell. The windows never open a modal
// dialog or a browser themselves: tests hand in a subclass that answers at
// once, the program a DesktopSettingsServices (real dialogs) whose shell
// part (the launcher's hot key) the application fills in.
//
//     auto services = std::make_shared<DesktopSettingsServices>();
//     auto *window = new SettingsView(services);
//
// Main thread only. The services outlive every window they were given to
// (the windows hold a shared pointer).

#include <QKeySequence>
#include <QObject>
#include <QString>
#include <QUrl>

class QWidget;

namespace vazu::settings {

class SettingsServices : public QObject {
    Q_OBJECT
public:
    struct FileChoice {
        QString prompt;           // the confirm button's text
        QString startFolder;      // empty: the dialog's own choice
        bool directories = false; // folders (one at a time) instead of files
    };

    ~SettingsServices() override;

    // The chosen path, or empty when the user cancelled.
    virtual QString choosePath(QWidget *parent, const FileChoice &choice) = 0;
    // A confirmation with a destructive button; true when it was pressed.
    virtual bool confirmDestructive(QWidget *parent, const QString &title, const QString &message,
                                    const QString &destructiveButton) = 0;
    virtual void openLink(const QUrl &url) = 0;

    // The launcher's global hot key ("toggleWindow"). Without a shell
    // behind it the default chord is shown and setting it does nothing.
    virtual QKeySequence toggleShortcut() const;
    virtual QKeySequence defaultToggleShortcut() const;
    // Stores and registers the chord (empty: the default). A refusal comes
    // later as toggleShortcutRefused().
    virtual void setToggleShortcut(const QKeySequence &shortcut);
    virtual bool canRecordToggleShortcut() const { return false; }
    // The launcher's own keys (Ctrl+N ...), which the hot key may not take.
    virtual QList<QKeySequence> reservedShortcuts() const { return {}; }

signals:
    // The hot-key layer could not register the chord just set.
    void toggleShortcutRefused(const QString &reason);
};

// The real dialogs: QFileDialog and QMessageBox. Links are opened by the
// application's services (its https-only opener); these open none.
class DesktopSettingsServices : public SettingsServices {
    Q_OBJECT
public:
    QString choosePath(QWidget *parent, const FileChoice &choice) override;
    bool confirmDestructive(QWidget *parent, const QString &title, const QString &message,
                            const QString &destructiveButton) override;
    void openLink(const QUrl &url) override;
};

} // namespace vazu::settings
