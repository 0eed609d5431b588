/*
 * Checks a global shortcut from its stored text to real key presses. The translation tests turn Qt
 * combinations into X keysyms and masks and into portal trigger text, with no server needed. The
 * GlobalHotKey test works through the shared UserDefaults store, while the X11 tests grab keys on
 * a live display, press them with xdotool and wait for the grab's signals; they are skipped when
 * no test display is available.
 */
#include "app/GlobalHotKey.h"
#include "app/PortalGlobalShortcut.h"
#include "app/X11HotKeyGrab.h"
#include "support/TestEnvironment.h"

#include <QProcess>
#include "platform/UserDefaults.h"
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <X11/X.h>
#include <X11/keysym.h>

using vazu::GlobalHotKey;
using vazu::PortalGlobalShortcut;
using vazu::X11HotKeyGrab;

namespace {

TEST(HotKeyTranslation, MapsQtCombinationsToXKeysAndMasks)
{
    struct Case {
        QKeyCombination combination;
        unsigned long keysym;
        unsigned int mask;
    };
    // Letters expect the lower-case keysym: Qt::Key_R gives XK_r, and Shift shows up in the mask,
    // not in the keysym.
    const Case cases[] = {
        {Qt::ControlModifier | Qt::AltModifier | Qt::Key_R, XK_r, ControlMask | Mod1Mask},
        {Qt::MetaModifier | Qt::ShiftModifier | Qt::Key_Space, XK_space, Mod4Mask | ShiftMask},
        {Qt::ControlModifier | Qt::Key_F12, XK_F12, ControlMask},
        {Qt::AltModifier | Qt::Key_7, XK_7, Mod1Mask},
        {Qt::ControlModifier | Qt::Key_Comma, XK_comma, ControlMask},
    };
    for (const Case &c : cases) {
        unsigned long keysym = 0;
        unsigned int mask = 0;
        ASSERT_TRUE(X11HotKeyGrab::translate(c.combination, &keysym, &mask))
            << QKeySequence(c.combination).toString().toStdString();
        EXPECT_EQ(keysym, c.keysym);
        EXPECT_EQ(mask, c.mask);
    }
    unsigned long keysym = 0;
    unsigned int mask = 0;
    EXPECT_FALSE(X11HotKeyGrab::translate(QKeyCombination(Qt::Key_unknown), &keysym, &mask));
}

TEST(HotKeyTranslation, PortalTriggerNotation)
{
    EXPECT_EQ(PortalGlobalShortcut::triggerFor(GlobalHotKey::defaultToggleShortcut()), "CTRL+ALT+r");
    // Modifiers follow a fixed order, not that of the input: Meta+Shift+F5 puts SHIFT before LOGO.
    EXPECT_EQ(PortalGlobalShortcut::triggerFor(QKeySequence("Meta+Shift+F5")), "SHIFT+LOGO+f5");
}

TEST(GlobalHotKeyTest, KeepsTheUsersShortcutAndFallsBackToTheDefault)
{
    GlobalHotKey hotKey(GlobalHotKey::ToggleWindow, GlobalHotKey::defaultToggleShortcut());
    EXPECT_EQ(hotKey.shortcut(), QKeySequence("Ctrl+Alt+R"));
    hotKey.setShortcut(QKeySequence("Ctrl+Shift+Space"));
    EXPECT_EQ(vazu::platform::UserDefaults::standard().stringValue("HotKeys/toggleWindow"), "Ctrl+Shift+Space");
    // The stored chord wins over the constructor's default, here an empty one.
    EXPECT_EQ(GlobalHotKey(GlobalHotKey::ToggleWindow, {}).shortcut(), QKeySequence("Ctrl+Shift+Space"));
    vazu::platform::UserDefaults::standard().setString("HotKeys/toggleWindow", "not a key sequence +++");
    // The same object sees text written behind its back, so shortcut() reads the store on each
    // call, and unreadable text gives the default.
    EXPECT_EQ(hotKey.shortcut(), QKeySequence("Ctrl+Alt+R"));
    // An empty sequence removes the entry instead of storing an empty text.
    hotKey.setShortcut({});
    EXPECT_FALSE(vazu::platform::UserDefaults::standard().contains("HotKeys/toggleWindow"));
}

// Presses keys on the test X server. The server is shared by the tests that
// run in parallel, so key presses are serialised through a lock file.
bool xdotool(const QStringList &arguments)
{
    const QString lock = QStringLiteral("/tmp/vazu-xdotool%1.lock").arg(qEnvironmentVariable("DISPLAY"));
    QProcess process;
    // flock holds the lock until xdotool exits and passes on its exit code. The ten seconds below
    // include the wait for the lock.
    process.start("flock", QStringList{lock, "xdotool"} + arguments);
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

TEST(X11HotKeyGrabTest, FiresOnReleaseAlsoWithCapsLockAndNumLock)
{
    if (!vazu::test::serviceAvailable("VAZU_TEST_DISPLAY"))
        GTEST_SKIP() << "no X server";
    X11HotKeyGrab grab;
    ASSERT_TRUE(grab.isAvailable());
    // A combination nobody else in the tests uses.
    ASSERT_TRUE(grab.grab(QKeySequence("Ctrl+Alt+Shift+F9")));
    QSignalSpy pressed(&grab, &X11HotKeyGrab::pressed);
    QSignalSpy released(&grab, &X11HotKeyGrab::released);

    ASSERT_TRUE(xdotool({"key", "ctrl+alt+shift+F9"}));
    // The wait runs the event loop that delivers the signal, and it counts emissions from its own
    // start on.
    ASSERT_TRUE(released.wait(5000));
    EXPECT_EQ(pressed.count(), 1);

    // X matches a grab against the exact modifier state, so an active lock key would hide the
    // chord from a plain grab. The second press of the lock key restores the shared server's
    // state.
    ASSERT_TRUE(xdotool({"key", "Caps_Lock", "ctrl+alt+shift+F9", "Caps_Lock"}));
    ASSERT_TRUE(released.wait(5000));
    ASSERT_TRUE(xdotool({"key", "Num_Lock", "ctrl+alt+shift+F9", "Num_Lock"}));
    ASSERT_TRUE(released.wait(5000));
    EXPECT_EQ(released.count(), 3);

    // Without the whole combination nothing fires.
    ASSERT_TRUE(xdotool({"key", "ctrl+shift+F9"}));
    EXPECT_FALSE(released.wait(300));

    grab.ungrab();
    EXPECT_FALSE(grab.isGrabbed());
}

TEST(X11HotKeyGrabTest, ASecondGrabOfTheSameCombinationFails)
{
    if (!vazu::test::serviceAvailable("VAZU_TEST_DISPLAY"))
        GTEST_SKIP() << "no X server";
    X11HotKeyGrab first;
    X11HotKeyGrab second;
    ASSERT_TRUE(first.grab(QKeySequence("Ctrl+Alt+Shift+F10")));
    EXPECT_FALSE(second.grab(QKeySequence("Ctrl+Alt+Shift+F10")));
    EXPECT_FALSE(second.isGrabbed());
    first.ungrab();
    // Succeeds only if first.ungrab() really gave the combination back to the server.
    EXPECT_TRUE(second.grab(QKeySequence("Ctrl+Alt+Shift+F10")));
}

} // namespace
