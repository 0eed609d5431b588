#pragma once

// GeneralPane: the launcher's hot key, hiding on focus loss, the shell that
// runs commands (with a shell file of the user's own) and the language hint.
// The hot key must hold Ctrl, Alt or Super and may not be one of the
// launcher's own keys (core::hotKeyRefusal); a refused chord shows the
// refusal line and the stored one stays. The recorder gives up the focus
// when the window hides, so a key pressed after it comes back records
// nothing. Every change is stored at once; a shell change is announced once as
// "Zendarlowe.shellDidChange" (AppNotifications). Filling the controls
// writes nothing: only the user's own changes are stored.

#include "stores/ShellStore.h"

#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QKeySequenceEdit;
class QLabel;

namespace vazu::settings {

class SettingsServices;

class GeneralPane : public QWidget {
    Q_OBJECT
public:
    explicit GeneralPane(std::shared_ptr<SettingsServices> services, QWidget *parent = nullptr);

    // A shell picked in the menu: stored when it is an executable file.
    void selectShell(const QString &path);
    // Lets the user choose a shell file and makes it the shell.
    void addCustomShell();
    // The list and the selection again from the stores.
    void reloadShells();

    QString selectedShell() const { return selectedShell_; }
    const QList<ShellStore::Entry> &shells() const { return shells_; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void fillShellPicker();
    void recordShortcut();
    void showRefusal(const QString &reason);

    std::shared_ptr<SettingsServices> services_;
    QList<ShellStore::Entry> shells_;
    QString selectedShell_;
    bool shownBefore_ = false;
    QKeySequenceEdit *recorder_ = nullptr;
    QLabel *recorderError_ = nullptr;
    QCheckBox *hideOnDeactivate_ = nullptr;
    QComboBox *shellPicker_ = nullptr;
    QLabel *nonZshHint_ = nullptr;
};

} // namespace vazu::settings
