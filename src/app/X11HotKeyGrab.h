#pragma once

#include <QKeySequence>
#include <QObject>

class QSocketNotifier;

namespace vazu {

// One global key combination grabbed on the X server's root window, through
// a display connection of its own (so it works whatever Qt's platform plugin
// is). The grab covers the combination with Caps Lock and Num Lock in every
// state, so neither lock disables the hot key. Key repeat is ignored: a held
// combination gives one press and one release.
class X11HotKeyGrab : public QObject {
    Q_OBJECT
public:
    explicit X11HotKeyGrab(QObject *parent = nullptr);
    ~X11HotKeyGrab() override;

    // True when an X display could be opened.
    bool isAvailable() const { return display_ != nullptr; }

    // Grabs the first combination of the sequence, replacing an earlier
    // grab. False when there is no display, the key has no key code, or
    // another client holds the combination.
    bool grab(const QKeySequence &sequence);
    void ungrab();
    bool isGrabbed() const { return keycode_ != 0; }

    // The X key symbol and modifier mask for a Qt key combination; false
    // when the key has no X equivalent. Exposed for tests.
    static bool translate(QKeyCombination combination, unsigned long *keysym, unsigned int *modifiers);

signals:
    void pressed();
    void released();

private:
    void processEvents();
    unsigned int numLockMask() const;

    void *display_ = nullptr; // Display*
    QSocketNotifier *notifier_ = nullptr;
    unsigned int keycode_ = 0;
    unsigned int modifiers_ = 0;
    bool down_ = false;
};

} // namespace vazu
