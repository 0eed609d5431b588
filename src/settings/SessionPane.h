#pragma once

// SessionPane: session mode (one persistent zsh per new launcher window),
// offered only while the shell is zsh; it follows shell changes announced by
// the general pane. SudoPane: the default of the launcher's sudo switch.
//
// The panes store only the user's own changes: when a refresh turns the
// session toggle off because the shell is not zsh, the stored value stays.

#include <QWidget>

class QCheckBox;
class QLabel;

namespace vazu::settings {

class SessionPane : public QWidget {
    Q_OBJECT
public:
    explicit SessionPane(QWidget *parent = nullptr);

    // isZsh again; the toggle shows off (not stored) when it is not zsh.
    void refresh();

private:
    QCheckBox *toggle_ = nullptr;
    QLabel *requiresZsh_ = nullptr;
};

class SudoPane : public QWidget {
    Q_OBJECT
public:
    SudoPane(bool defaultSudo, QWidget *parent = nullptr);
};

} // namespace vazu::settings
