#pragma once

#include <QObject>

#include <optional>

class QKeyEvent;

namespace vazu {

// The program's Ctrl-key shortcuts, seen in every window of the program
// while it is active: an application-wide event filter on key presses.
//
//   Ctrl+W  hide the active launcher window   Ctrl+R  re-run the last command
//   Ctrl+N  new window                        Ctrl+/  help
//   Ctrl+,  settings                          Ctrl+U  check for updates
//   Ctrl+H  history                           Ctrl+Q  quit
//
// Only Ctrl alone counts: with Shift, Alt or Meta as well the key passes on
// to the window. Caps Lock and Num Lock play no part.
class LocalKeyMonitor : public QObject {
    Q_OBJECT
public:
    enum class Command { HideWindow, NewWindow, Settings, History, ReRun, Help, CheckForUpdates, Quit };
    Q_ENUM(Command)

    explicit LocalKeyMonitor(QObject *parent = nullptr);
    ~LocalKeyMonitor() override;

    // Starts watching the application's key presses.
    void install();
    void remove();
    bool isInstalled() const { return installed_; }

    // The command of a key press, if any.
    static std::optional<Command> commandFor(int key, Qt::KeyboardModifiers modifiers);

signals:
    // Every matched key press; the press is then consumed.
    void commandPressed(vazu::LocalKeyMonitor::Command command);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool installed_ = false;
};

} // namespace vazu
