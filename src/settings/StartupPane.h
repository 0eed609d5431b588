#pragma once

// StartupPane: launch at login (the XDG autostart entry, stores/LaunchAtLogin.h)
// and whether the launcher starts with its window hidden.
//
// The login toggle always shows what the autostart files say, read when the
// pane is made and again each time it is shown. A switch the user asks for
// goes through setLaunchAtLogin(); when it fails, the toggle is put back to
// the files' state without that counting as a new request, and the red error
// line stays until a switch succeeds or the pane is made again. The hide
// toggle writes "vazu.startup.hideOnLaunch" at once. Main thread.

#include <QWidget>

class QCheckBox;
class QLabel;

namespace vazu::settings {

class StartupPane : public QWidget {
    Q_OBJECT
public:
    explicit StartupPane(QWidget *parent = nullptr);

    QCheckBox *launchAtLoginToggle() const { return launchAtLogin_; }
    QCheckBox *hideOnLaunchToggle() const { return hideOnLaunch_; }
    bool showsLaunchError() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void requestLaunchAtLogin(bool wanted);

    QCheckBox *launchAtLogin_ = nullptr;
    QCheckBox *hideOnLaunch_ = nullptr;
    QLabel *launchError_ = nullptr;
    bool showLaunchError_ = false;
};

} // namespace vazu::settings
