/*
 * Talks to the X server over Qt's own connection, to read where a window really is and to hand a
 * pointer drag to the window manager. Each public function first needs both a display and a native
 * window, and does nothing more without them. Qt's coordinates are scaled by the window's pixel
 * ratio on the way out and divided by it on the way back. Reading waits for the server's answers,
 * while the move messages are sent without awaiting a reply.
 */
#include "window/X11WindowPlace.h"

#include <QGuiApplication>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cmath>

namespace vazu::x11 {

namespace {

Display *display()
{
    // Null when there is no application object yet or when Qt runs on another platform; callers
    // take both as not being on X11.
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

// The window's handle when it has a native window on this display.
Window handle(const QWindow &window)
{
    // The handle is tested first because winId() would itself create the native window, which a
    // mere query must not do.
    return window.handle() ? static_cast<Window>(window.winId()) : None;
}

// _NET_WM_MOVERESIZE directions used here.
constexpr long moveByPointer = 8;
constexpr long cancel = 11;

void sendMoveResize(Display *x, Window window, long rootX, long rootY, long direction)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x, "_NET_WM_MOVERESIZE", False);
    // With format 32 Xlib takes the data as an array of long, whatever the size of long is.
    event.xclient.format = 32;
    event.xclient.data.l[0] = rootX;
    event.xclient.data.l[1] = rootY;
    event.xclient.data.l[2] = direction;
    event.xclient.data.l[3] = Button1;
    event.xclient.data.l[4] = 1; // a normal application asks
    // The message goes to the root window but names the window to move; these masks deliver it to
    // the window manager, which listens there for substructure redirection.
    XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(x);
}

bool windowManagerSupports(Display *x, const char *name)
{
    const Atom wanted = XInternAtom(x, name, False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    const Atom supported = XInternAtom(x, "_NET_SUPPORTED", False);
    if (XGetWindowProperty(x, DefaultRootWindow(x), supported, 0, 4096, False, XA_ATOM, &type, &format, &count, &after,
                           &data)
        != Success)
        return false;
    bool found = false;
    // A root without this property still returns Success, with type None and no atoms, so the type
    // is checked before the data is read as atoms.
    if (data && type == XA_ATOM && format == 32) {
        const auto *atoms = reinterpret_cast<const Atom *>(data);
        for (unsigned long i = 0; i < count && !found; ++i)
            found = atoms[i] == wanted;
    }
    if (data)
        XFree(data);
    return found;
}

// Device pixels per device-independent pixel of the window's screen.
qreal ratioOf(const QWindow &window)
{
    return window.devicePixelRatio() > 0 ? window.devicePixelRatio() : 1.0;
}

QPoint toNative(QPoint logical, qreal ratio)
{
    // Rounds to the nearest pixel instead of cutting off: at ratio 1.5 a logical 101 is 151.5 and
    // becomes 152.
    return QPoint(static_cast<int>(std::lround(logical.x() * ratio)),
                  static_cast<int>(std::lround(logical.y() * ratio)));
}

QPoint toLogical(int x, int y, qreal ratio)
{
    return QPoint(static_cast<int>(std::lround(x / ratio)), static_cast<int>(std::lround(y / ratio)));
}

} // namespace

std::optional<QRect> serverGeometry(const QWindow &window)
{
    Display *x = display();
    const Window own = handle(window);
    if (!x || own == None)
        return std::nullopt;
    // Once the window is viewable the window manager has placed its frame.
    // (Before, the window can still be a child of the root at 0,0, or in a
    // frame that is yet to move into place.)
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(x, own, &attributes) || attributes.map_state != IsViewable)
        return std::nullopt;
    int rootX = 0, rootY = 0;
    Window child = None;
    // Translating the window's own 0,0 to the root gives the position without the frame; the x and
    // y in the attributes are relative to the parent, which may be that frame.
    if (!XTranslateCoordinates(x, own, attributes.root, 0, 0, &rootX, &rootY, &child))
        return std::nullopt;
    const qreal ratio = ratioOf(window);
    const QPoint size = toLogical(attributes.width, attributes.height, ratio);
    return QRect(toLogical(rootX, rootY, ratio), QSize(size.x(), size.y()));
}

MoveStart startMove(const QWindow &window, QPoint pressedAt)
{
    Display *x = display();
    const Window own = handle(window);
    if (!x || own == None)
        return MoveStart::notX11;
    if (!windowManagerSupports(x, "_NET_WM_MOVERESIZE"))
        return MoveStart::unsupported;
    const QPoint root = toNative(pressedAt, ratioOf(window));
    // Requests on one connection are handled in order, so the grab is gone before the message is
    // passed on. The flush in sendMoveResize pushes out both.
    XUngrabPointer(x, CurrentTime);
    sendMoveResize(x, own, root.x(), root.y(), moveByPointer);
    return MoveStart::started;
}

void cancelMove(const QWindow &window)
{
    Display *x = display();
    const Window own = handle(window);
    if (x && own != None)
        sendMoveResize(x, own, 0, 0, cancel);
}

} // namespace vazu::x11
