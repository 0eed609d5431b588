/*
 * Asks the X server who owns the default screen's compositing selection; with no X11 application
 * or display to ask, the answer is true.
 */
#include "window/Compositor.h"

#include <QGuiApplication>
#include <QScreen>

#include <X11/Xlib.h>

namespace vazu {

bool compositorRunning()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->display())
        return true;
    Display *display = x11->display();
    // A compositing manager owns the selection _NET_WM_CM_S<screen>.
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    // False creates a missing atom, so an unknown name simply has no owner.
    const Atom selection = XInternAtom(display, name.constData(), False);
    return selection != None && XGetSelectionOwner(display, selection) != None;
}

} // namespace vazu
