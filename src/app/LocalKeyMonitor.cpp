/*
 * Turns Ctrl chords into commands in one event filter on the application object, ahead of the
 * widgets. Qt can send a ShortcutOverride before the KeyPress of the same key: eventFilter()
 * claims the first and emits commandPressed() on the second. commandFor() is static and keeps no
 * state, so the same table can also tell which chords are reserved.
 */
#include "app/LocalKeyMonitor.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

namespace vazu {

LocalKeyMonitor::LocalKeyMonitor(QObject *parent) : QObject(parent)
{
}

LocalKeyMonitor::~LocalKeyMonitor()
{
    remove();
}

void LocalKeyMonitor::install()
{
    if (installed_ || !QCoreApplication::instance())
        return;
    QCoreApplication::instance()->installEventFilter(this);
    installed_ = true;
}

void LocalKeyMonitor::remove()
{
    if (!installed_)
        return;
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    installed_ = false;
}

std::optional<LocalKeyMonitor::Command> LocalKeyMonitor::commandFor(int key, Qt::KeyboardModifiers modifiers)
{
    // The keypad flag is masked out, so Ctrl with the keypad's slash gives Help too. Ctrl+Shift+W
    // leaves two flags, which differ from ControlModifier alone, and gives no command.
    if ((modifiers & ~Qt::KeypadModifier) != Qt::ControlModifier)
        return std::nullopt;
    switch (key) {
    case Qt::Key_W:
        return Command::HideWindow;
    case Qt::Key_N:
        return Command::NewWindow;
    case Qt::Key_Comma:
        return Command::Settings;
    case Qt::Key_H:
        return Command::History;
    case Qt::Key_R:
        return Command::ReRun;
    case Qt::Key_Slash:
        return Command::Help;
    case Qt::Key_U:
        return Command::CheckForUpdates;
    case Qt::Key_Q:
        return Command::Quit;
    default:
        return std::nullopt;
    }
}

bool LocalKeyMonitor::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
        return false;
    // A key press travels from the focus widget up to its window; act on
    // the first delivery only, to a widget of ours.
    if (!watched->isWidgetType())
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const auto command = commandFor(key->key(), key->modifiers());
    if (!command)
        return false;
    if (type == QEvent::ShortcutOverride) {
        // Claim the key so no widget shortcut takes it first.
        event->accept();
        return true;
    }
    // Holding a key down emits one command; the repeats are still swallowed so that the focus
    // widget does not get them.
    if (key->isAutoRepeat())
        return true;
    emit commandPressed(*command);
    return true;
}

} // namespace vazu
