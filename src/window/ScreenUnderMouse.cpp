/*
 * Compares the global pointer position with each screen's geometry, and tests the Qt platform name
 * by prefix, so that a name such as wayland-egl counts too.
 */
#include "window/ScreenUnderMouse.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace vazu {

QScreen *screenUnderMouse()
{
    const QPoint mouse = QCursor::pos();
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen->geometry().contains(mouse))
            return screen;
    }
    return QGuiApplication::primaryScreen();
}

bool windowPlacementSupported()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace vazu
