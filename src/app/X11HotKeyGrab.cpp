/*
 * Turns a Qt key combination into an X key code and modifier mask, grabs it on the root window and
 * reports its press and release as signals. grab() stores the code and mask only when X refused
 * nothing; a keycode_ of 0 means that nothing is grabbed. The socket notifier runs
 * processEvents(), which compares incoming key events with those fields and uses down_ to tell a
 * new press from a repeat.
 */
#include "app/X11HotKeyGrab.h"

#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace vazu {

namespace {
Display *dpy(void *d)
{
    return static_cast<Display *>(d);
}

// An Xlib error handler gets no user data, so the refusal travels through this flag: grab() clears
// it before its requests and reads it after they are answered.
bool g_grabFailed = false;
int recordGrabError(Display *, XErrorEvent *event)
{
    // BadAccess means that another client holds the combination. Returning from the handler lets
    // the program go on, where Xlib's default handler would exit.
    if (event->error_code == BadAccess || event->error_code == BadValue)
        g_grabFailed = true;
    return 0;
}
} // namespace

X11HotKeyGrab::X11HotKeyGrab(QObject *parent) : QObject(parent)
{
    // Without a display the object still exists, but isAvailable() and grab() give false.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return;
    display_ = display;
    Bool supported = False;
    // With detectable repeat a held key sends presses without releases in between, which down_ can
    // filter. Otherwise each repeat would look like a release and a new press.
    XkbSetDetectableAutoRepeat(display, True, &supported);
    notifier_ = new QSocketNotifier(ConnectionNumber(display), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &X11HotKeyGrab::processEvents);
}

X11HotKeyGrab::~X11HotKeyGrab()
{
    // The ungrab needs the connection, so it comes before the close.
    ungrab();
    if (display_)
        XCloseDisplay(dpy(display_));
}

// Letters, digits and function keys run in the same order in Qt and X, so an offset is enough:
// Key_C is 2 after Key_A and gives XK_a + 2, XK_c. Letters use the lower-case symbol because Shift
// goes into the mask. On false the two outputs are left untouched.
bool X11HotKeyGrab::translate(QKeyCombination combination, unsigned long *keysym, unsigned int *modifiers)
{
    const int key = combination.key();
    KeySym sym = NoSymbol;
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        sym = XK_a + (key - Qt::Key_A);
    else if (key >= Qt::Key_0 && key <= Qt::Key_9)
        sym = XK_0 + (key - Qt::Key_0);
    else if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        sym = XK_F1 + (key - Qt::Key_F1);
    else {
        switch (key) {
        case Qt::Key_Space:
            sym = XK_space;
            break;
        case Qt::Key_Return:
            sym = XK_Return;
            break;
        case Qt::Key_Enter:
            sym = XK_KP_Enter;
            break;
        case Qt::Key_Escape:
            sym = XK_Escape;
            break;
        case Qt::Key_Tab:
            sym = XK_Tab;
            break;
        case Qt::Key_Backspace:
            sym = XK_BackSpace;
            break;
        case Qt::Key_Insert:
            sym = XK_Insert;
            break;
        case Qt::Key_Delete:
            sym = XK_Delete;
            break;
        case Qt::Key_Home:
            sym = XK_Home;
            break;
        case Qt::Key_End:
            sym = XK_End;
            break;
        case Qt::Key_PageUp:
            sym = XK_Prior;
            break;
        case Qt::Key_PageDown:
            sym = XK_Next;
            break;
        case Qt::Key_Left:
            sym = XK_Left;
            break;
        case Qt::Key_Right:
            sym = XK_Right;
            break;
        case Qt::Key_Up:
            sym = XK_Up;
            break;
        case Qt::Key_Down:
            sym = XK_Down;
            break;
        case Qt::Key_Comma:
            sym = XK_comma;
            break;
        case Qt::Key_Period:
            sym = XK_period;
            break;
        case Qt::Key_Slash:
            sym = XK_slash;
            break;
        case Qt::Key_Semicolon:
            sym = XK_semicolon;
            break;
        case Qt::Key_Minus:
            sym = XK_minus;
            break;
        case Qt::Key_Equal:
            sym = XK_equal;
            break;
        case Qt::Key_BracketLeft:
            sym = XK_bracketleft;
            break;
        case Qt::Key_BracketRight:
            sym = XK_bracketright;
            break;
        case Qt::Key_Backslash:
            sym = XK_backslash;
            break;
        case Qt::Key_Apostrophe:
            sym = XK_apostrophe;
            break;
        case Qt::Key_QuoteLeft:
            sym = XK_grave;
            break;
        default:
            // For the remaining printable ASCII keys, Qt's key value and the X symbol are the same
            // number.
            if (key > 0x20 && key < 0x7f)
                sym = static_cast<KeySym>(key);
            break;
        }
    }
    if (sym == NoSymbol)
        return false;
    // Alt is taken as Mod1 and Meta as Mod4. Ctrl+Shift gives 4 | 1 = 5; other Qt modifiers, such
    // as the keypad one, are dropped.
    unsigned int mask = 0;
    const Qt::KeyboardModifiers mods = combination.keyboardModifiers();
    if (mods & Qt::ShiftModifier)
        mask |= ShiftMask;
    if (mods & Qt::ControlModifier)
        mask |= ControlMask;
    if (mods & Qt::AltModifier)
        mask |= Mod1Mask;
    if (mods & Qt::MetaModifier)
        mask |= Mod4Mask;
    *keysym = sym;
    *modifiers = mask;
    return true;
}

// Num Lock has no fixed modifier bit, so the server's table is searched: eight rows of
// max_keypermod key codes. With 4 codes a row, a match at index 17 is row 4 and gives 1 << 4,
// which is Mod2Mask, also the fallback when nothing is found.
unsigned int X11HotKeyGrab::numLockMask() const
{
    Display *display = dpy(display_);
    unsigned int mask = 0;
    const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
    XModifierKeymap *map = XGetModifierMapping(display);
    if (!map)
        return Mod2Mask;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int k = 0; k < map->max_keypermod; ++k) {
            // Unused table slots hold 0, so a keyboard without Num Lock would match them but for
            // the first test.
            if (numLock != 0 && map->modifiermap[modifier * map->max_keypermod + k] == numLock)
                mask = 1u << modifier;
        }
    }
    XFreeModifiermap(map);
    return mask ? mask : Mod2Mask;
}

bool X11HotKeyGrab::grab(const QKeySequence &sequence)
{
    // The earlier grab goes first, so a failure below leaves no combination grabbed.
    ungrab();
    if (!display_ || sequence.isEmpty())
        return false;
    unsigned long keysym = 0;
    unsigned int modifiers = 0;
    if (!translate(sequence[0], &keysym, &modifiers))
        return false;
    Display *display = dpy(display_);
    const KeyCode keycode = XKeysymToKeycode(display, keysym);
    if (keycode == 0)
        return false;

    const unsigned int numLock = numLockMask();
    // X matches modifiers exactly, so each lock state needs its own grab. For Ctrl+Space with Num
    // Lock on Mod2 the masks are 4, 6, 20 and 22.
    const unsigned int variants[] = {0, LockMask, numLock, LockMask | numLock};
    const Window root = DefaultRootWindow(display);

    // Errors of earlier requests are delivered here, to the old handler, and cannot be counted
    // against this grab.
    XSync(display, False);
    g_grabFailed = false;
    XErrorHandler previous = XSetErrorHandler(recordGrabError);
    for (unsigned int variant : variants)
        XGrabKey(display, keycode, modifiers | variant, root, True, GrabModeAsync, GrabModeAsync);
    // XGrabKey does not wait for an answer; a refusal is sure to have arrived only after this
    // sync, so the handler must stay in place until then.
    XSync(display, False);
    XSetErrorHandler(previous);
    // One refused variant fails the whole grab, and the variants that did succeed are given back.
    if (g_grabFailed) {
        for (unsigned int variant : variants)
            XUngrabKey(display, keycode, modifiers | variant, root);
        XSync(display, False);
        return false;
    }
    XSelectInput(display, root, KeyPressMask | KeyReleaseMask);
    keycode_ = keycode;
    modifiers_ = modifiers;
    down_ = false;
    // The syncs may already have moved events from the socket into Xlib's queue, where the
    // notifier would not see them, so the queue is drained by hand once the fields are set.
    processEvents();
    return true;
}

void X11HotKeyGrab::ungrab()
{
    if (!display_ || keycode_ == 0)
        return;
    Display *display = dpy(display_);
    const unsigned int numLock = numLockMask();
    const unsigned int variants[] = {0, LockMask, numLock, LockMask | numLock};
    const Window root = DefaultRootWindow(display);
    for (unsigned int variant : variants)
        XUngrabKey(display, keycode_, modifiers_ | variant, root);
    XSync(display, False);
    // A zero key code makes processEvents() discard key events still in the queue. No released()
    // is emitted here, even if the key is down.
    keycode_ = 0;
    modifiers_ = 0;
    down_ = false;
}

void X11HotKeyGrab::processEvents()
{
    if (!display_)
        return;
    Display *display = dpy(display_);
    const unsigned int ignored = LockMask | numLockMask();
    const unsigned int relevant = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;
    // One activation of the notifier can stand for several events, so the loop runs until the
    // queue is empty.
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (keycode_ == 0 || (event.type != KeyPress && event.type != KeyRelease))
            continue;
        if (event.xkey.keycode != keycode_)
            continue;
        if (event.type == KeyPress) {
            // Lock and mouse button bits are removed before comparing: Ctrl with Caps Lock has
            // state 6, which becomes 4 and matches a grab of Ctrl.
            if ((event.xkey.state & ~ignored & relevant) != modifiers_ || down_)
                continue;
            down_ = true;
            emit pressed();
        } else if (down_) {
            // The release of the key ends the press, whatever modifiers were
            // let go first.
            down_ = false;
            emit released();
        }
    }
}

} // namespace vazu
