/*
 * Checks that the settings controls and the stored settings agree in both directions: a click
 * writes the right key, and a stored value, even a stale one, is shown correctly when a pane
 * opens. The fixture clears the keys first, so each test starts from the defaults. Recorders and
 * signal spies are created just before the action under test, so that they see its writes and
 * notices and not those of the setup. Folder choices, file choices and the global hot key go
 * through the fake services, which record requests and can refuse them. Some tests depend on the
 * shells installed and skip themselves without them.
 */
#include "SettingsTestSupport.h"

#include "settings/AppearancePane.h"
#include "settings/GeneralPane.h"
#include "settings/PathsPane.h"
#include "settings/SessionPane.h"
#include "settings/SettingsView.h"

#include "platform/AppNotifications.h"
#include "platform/Executable.h"
#include "platform/HomeFolder.h"
#include "platform/Localization.h"
#include "stores/AppSettings.h"
#include "stores/ShellStore.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace vazu::settings {
namespace {

using core::SettingsCategory;

// The settings object is shared by the whole process. Removing the keys, instead of writing
// values, lets each control fall back to its own default.
struct PaneControlsTest : ::testing::Test {
    std::shared_ptr<test::FakeServices> services = std::make_shared<test::FakeServices>();
    void SetUp() override
    {
        auto &defaults = AppSettings::defaults();
        for (const char *key : {"vazu.window.hideOnDeactivate", "vazu.interface.mainUIMode", "vazu.appearance.style",
                                "vazu.output.colorsEnabled", "vazu.output.colorScheme", "vazu.output.explainErrors",
                                "vazu.session.enabled", "vazu.sudo.default", "vazu.paths.customEnabled",
                                "vazu.shell.path", "vazu.shell.path.custom", "vazu.workingDirectory.default"})
            defaults.remove(QString::fromLatin1(key));
    }
};

// Each control, clicked once from a fresh settings file, writes its key and
// the raw value, and nothing else.
TEST_F(PaneControlsTest, EachControlWritesItsKeyAndRawValue)
{
    // One row is one click. A control named "key=value" is a single choice of a picker, while a
    // plain key names a toggle. As the click starts from the default, raw also tells what that
    // default is: "false" means the toggle starts switched on.
    struct Case {
        SettingsCategory category;
        QString control;
        QString key;
        QString raw;
    } const cases[] = {
        {SettingsCategory::general, "vazu.window.hideOnDeactivate", "vazu.window.hideOnDeactivate", "false"},
        {SettingsCategory::appearance, "vazu.interface.mainUIMode=lite", "vazu.interface.mainUIMode", "lite"},
        {SettingsCategory::appearance, "vazu.appearance.style=none", "vazu.appearance.style", "none"},
        {SettingsCategory::appearance, "vazu.output.colorsEnabled", "vazu.output.colorsEnabled", "false"},
        {SettingsCategory::appearance, "vazu.output.colorScheme=dark", "vazu.output.colorScheme", "dark"},
        {SettingsCategory::appearance, "vazu.output.colorScheme=light", "vazu.output.colorScheme", "light"},
        {SettingsCategory::appearance, "vazu.output.explainErrors", "vazu.output.explainErrors", "false"},
        {SettingsCategory::session, "vazu.session.enabled", "vazu.session.enabled", "true"},
        {SettingsCategory::sudo, "vazu.sudo.default", "vazu.sudo.default", "true"},
        {SettingsCategory::paths, "vazu.paths.customEnabled", "vazu.paths.customEnabled", "false"},
        {SettingsCategory::paths, "settings.workingDirectory.reset", "vazu.workingDirectory.default", ""},
    };
    // Without zsh the session and paths toggles are disabled, and the check for an enabled control
    // would fail.
    if (!platform::isExecutableFile("/bin/zsh"))
        GTEST_SKIP() << "zsh is not installed";
    SettingsView view(services);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.control.toStdString());
        // Clears the keys again for each row, so that one click cannot influence the next case.
        SetUp();
        // The reset button is enabled only when a folder is stored, so this case needs one before
        // its pane opens.
        if (c.key == "vazu.workingDirectory.default")
            AppSettings::defaults().setString(c.key, "/tmp");
        // Several rows in succession share a category. Going through another one first makes the
        // view enter the category anew, after the keys were cleared; for the general category the
        // detour is sudo.
        view.select(SettingsCategory::general == c.category ? SettingsCategory::sudo : SettingsCategory::general);
        view.select(c.category);
        auto *control = view.pane()->findChild<QAbstractButton *>(c.control);
        ASSERT_NE(control, nullptr);
        ASSERT_TRUE(control->isEnabled());
        // Created after the setup and the change of pane, so it records the writes of the click
        // alone.
        test::DefaultsRecorder writes;
        control->click();
        // The list must hold exactly one key, so a second write, even of the same key, fails the
        // case.
        EXPECT_EQ(writes.keys(), QStringList({c.key}));
        // Read as a string so that toggles and pickers share one check: a stored true compares as
        // "true", and a reset folder as the empty string.
        EXPECT_EQ(AppSettings::defaults().value(c.key).toString(), c.raw);
    }
}

// The colour toggle starts switched on, so the first click turns it off and the second turns it on
// again. In between, the scheme picker is only disabled: the stored "dark" must survive and be the
// checked choice afterwards.
TEST_F(PaneControlsTest, TurningColoursOffDimsTheSchemeAndKeepsIt)
{
    SettingsView view(services);
    view.select(SettingsCategory::appearance);
    auto *colours = view.pane()->findChild<QCheckBox *>("vazu.output.colorsEnabled");
    auto *scheme = view.pane()->findChild<QWidget *>("vazu.output.colorScheme");
    view.pane()->findChild<QAbstractButton *>("vazu.output.colorScheme=dark")->click();
    colours->click();
    EXPECT_FALSE(scheme->isEnabled());
    EXPECT_EQ(AppSettings::defaults().stringValue("vazu.output.colorScheme"), "dark");
    colours->click();
    EXPECT_TRUE(scheme->isEnabled());
    EXPECT_TRUE(view.pane()->findChild<QAbstractButton *>("vazu.output.colorScheme=dark")->isChecked());
}

// Relative luminance as WCAG defines it, from 0 for black to 1 for white. Each channel is first
// converted from sRGB to linear light and then weighted, green the most. A grey of 0.5 gives about
// 0.21, not 0.5.
double luminance(QColor colour)
{
    // Very dark channels use the straight line, all others the power curve.
    auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

// The WCAG contrast ratio. The lighter colour goes on top, so the order of the arguments does not
// matter. White and black give 1.05 / 0.05 = 21, two equal colours give 1.
double contrast(QColor a, QColor b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The chosen segment stands out from the others and its text is readable,
// light and dark; the mode hint says the switch happens at once.
TEST_F(PaneControlsTest, SegmentedPickersShowTheChoicePlainly)
{
    const QPalette light = QApplication::palette();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        if (dark)
            QApplication::setPalette(test::darkPalette());
        // Built anew in each round, after the palette is set, so that it takes its colours from
        // that palette from the start.
        AppearancePane pane;
        pane.show();
        QCoreApplication::processEvents();
        auto *chosen = pane.findChild<QAbstractButton *>("vazu.interface.mainUIMode=classic");
        auto *other = pane.findChild<QAbstractButton *>("vazu.interface.mainUIMode=lite");
        // Classic is the default here, because the fixture removed the stored mode.
        ASSERT_TRUE(chosen->isChecked());
        const QImage on = chosen->grab().toImage();
        const QImage off = other->grab().toImage();
        // Three pixels in from the left edge at half height, to hit the segment's fill and not its
        // centred label.
        const QColor onFill = on.pixelColor(3, on.height() / 2);
        const QColor offFill = off.pixelColor(3, off.height() / 2);
        // Compares the two fills with each other; the next check compares the chosen fill with the
        // text drawn on it.
        EXPECT_GE(contrast(onFill, offFill), 1.8) << onFill.name().toStdString() << " " << offFill.name().toStdString();
        EXPECT_GE(contrast(onFill, chosen->palette().color(QPalette::HighlightedText)), 3.0);
        // The palette belongs to the whole application and would otherwise carry over into the
        // tests that follow.
        QApplication::setPalette(light);
    }
    const QString hint = platform::localized("settings.appearance.uiMode.restartHint");
    // These two checks look for English words, so they need the English texts to be loaded.
    EXPECT_FALSE(hint.contains("restart the", Qt::CaseInsensitive)) << hint.toStdString();
    EXPECT_TRUE(hint.contains("at once")) << hint.toStdString();
}

// Picking bash in the general pane: the hint shows, one shell-changed
// notice goes out, and the open session and paths panes follow it without
// writing their stored true back.
TEST_F(PaneControlsTest, PickingBashShowsTheOrangeHintsAndKeepsStoredToggles)
{
    if (!platform::isExecutableFile("/bin/zsh") || !platform::isExecutableFile("/bin/bash"))
        GTEST_SKIP() << "zsh and bash are needed";
    // Both toggles are stored as on before the panes open. Only then can the test tell a toggle
    // shown as off from one stored as off.
    AppSettings::defaults().setBool("vazu.session.enabled", true);
    AppSettings::defaults().setBool("vazu.paths.customEnabled", true);
    GeneralPane general(services);
    SessionPane session;
    PathsPane paths(services);
    general.show();
    session.show();
    paths.show();
    auto *hint = general.findChild<QLabel *>("settings.shell.nonZshHint");
    EXPECT_TRUE(hint->isHidden());
    auto *sessionToggle = session.findChild<QCheckBox *>("vazu.session.enabled");
    EXPECT_TRUE(sessionToggle->isChecked());
    EXPECT_TRUE(session.findChild<QLabel *>("settings.session.requiresZsh")->isHidden());

    // Started after the panes are open, so the spy and the recorder see only what picking the
    // shell causes.
    QSignalSpy notices(&platform::AppNotifications::shared(), &platform::AppNotifications::posted);
    test::DefaultsRecorder writes;
    auto *picker = general.findChild<QComboBox *>("vazu.shell.path");
    // The picker's entries carry resolved paths. Where /bin is a link to /usr/bin, the entry to
    // look for is /usr/bin/bash.
    const int bash = picker->findData(platform::resolveSymlinks("/bin/bash"));
    // findData() returns -1 when the shell is not in the list.
    ASSERT_GE(bash, 0);
    // Changing the index in code does not emit activated(), which Qt sends only for a user's
    // choice, so the next line emits it by hand.
    picker->setCurrentIndex(bash);
    emit picker->activated(bash); // as a choice in the menu does

    // The panes that follow the notice uncheck their toggles. If that were taken for a click,
    // their keys would appear here as well.
    EXPECT_EQ(writes.keys(), QStringList({"vazu.shell.path"}));
    EXPECT_EQ(AppSettings::defaults().stringValue("vazu.shell.path"), platform::resolveSymlinks("/bin/bash"));
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.at(0).at(0).toString(), ShellStore::shellDidChange());
    EXPECT_FALSE(hint->isHidden());

    // Off and disabled is only how the toggle looks under bash; the stored values are read further
    // down and are still true.
    EXPECT_FALSE(sessionToggle->isChecked());
    EXPECT_FALSE(sessionToggle->isEnabled());
    EXPECT_FALSE(session.findChild<QLabel *>("settings.session.requiresZsh")->isHidden());
    auto *pathsToggle = paths.findChild<QCheckBox *>("vazu.paths.customEnabled");
    EXPECT_FALSE(pathsToggle->isChecked());
    EXPECT_FALSE(pathsToggle->isEnabled());
    EXPECT_FALSE(paths.findChild<QLabel *>("settings.paths.requiresZsh")->isHidden());
    EXPECT_TRUE(AppSettings::defaults().boolValue("vazu.session.enabled"));
    EXPECT_TRUE(AppSettings::defaults().boolValue("vazu.paths.customEnabled"));

    // Back on zsh, a new session pane shows the stored true again.
    ShellStore::selectShell("/bin/zsh");
    SessionPane reopened;
    EXPECT_TRUE(reopened.findChild<QCheckBox *>("vazu.session.enabled")->isChecked());
}

// Goes through three states of the shell setting in one pane: a stored path that has gone, a
// cancelled choice and a chosen link.
TEST_F(PaneControlsTest, CustomShellAndStaleShellPath)
{
    // A stored shell that no longer exists shows /bin/zsh and stays stored.
    AppSettings::defaults().setString("vazu.shell.path", "/nowhere/oldsh");
    GeneralPane pane(services);
    // The fallback is for display only. Opening the pane must not write it over the stored path.
    EXPECT_EQ(pane.selectedShell(), "/bin/zsh");
    EXPECT_EQ(AppSettings::defaults().stringValue("vazu.shell.path"), "/nowhere/oldsh");

    // Cancelling the chooser changes and posts nothing.
    QSignalSpy notices(&platform::AppNotifications::shared(), &platform::AppNotifications::posted);
    // No path is queued in the fake, so the chooser returns without a choice.
    pane.addCustomShell();
    EXPECT_EQ(notices.size(), 0);

    // A chosen link is stored resolved under both keys and selected.
    if (!platform::isExecutableFile("/bin/sh"))
        GTEST_SKIP();
    // On many systems /bin/sh is a link to another shell, which makes the resolved path differ
    // from the chosen one.
    services->nextPaths << "/bin/sh";
    pane.addCustomShell();
    const QString target = platform::resolveSymlinks("/bin/sh");
    EXPECT_EQ(AppSettings::defaults().stringValue("vazu.shell.path"), target);
    EXPECT_EQ(AppSettings::defaults().stringValue("vazu.shell.path.custom"), target);
    EXPECT_EQ(pane.selectedShell(), target);
    // Two keys were written, yet the change is announced once.
    EXPECT_EQ(notices.size(), 1);
    EXPECT_EQ(pane.findChild<QComboBox *>("vazu.shell.path")->currentData().toString(), target);
}

// The recorder shows the chord in force, not the last one typed: after a refusal by the services
// it goes back to the previous chord.
TEST_F(PaneControlsTest, HotKeyRecorderKeepsOneChordAndShowsARefusal)
{
    GeneralPane pane(services);
    auto *recorder = pane.findChild<QKeySequenceEdit *>("toggleWindow");
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(recorder->keySequence(), QKeySequence("Ctrl+Alt+R"));
    // QKeySequenceEdit can record several chords in succession, while a global hot key is just
    // one. Of these two, only Ctrl+Shift+K is requested and shown.
    recorder->setKeySequence(QKeySequence("Ctrl+Shift+K, Ctrl+J"));
    // Setting the sequence in code does not end a recording, so the signal is emitted by hand,
    // here and below.
    emit recorder->editingFinished();
    ASSERT_EQ(services->requested.size(), 1);
    EXPECT_EQ(services->requested.front(), QKeySequence("Ctrl+Shift+K"));
    EXPECT_EQ(recorder->keySequence(), QKeySequence("Ctrl+Shift+K"));

    // From now on the fake turns requests down with this text, which has to appear in the pane's
    // error line.
    services->refuseWith = "taken by another program";
    recorder->setKeySequence(QKeySequence("Ctrl+Alt+T"));
    emit recorder->editingFinished();
    auto *error = pane.findChild<QLabel *>("settings.shortcut.refused");
    EXPECT_FALSE(error->isHidden());
    EXPECT_TRUE(error->text().contains("taken by another program"));
    EXPECT_EQ(recorder->keySequence(), QKeySequence("Ctrl+Shift+K"));
}

// A global key must hold Ctrl, Alt or Super and may not be one of the
// launcher's own: a refused chord is never stored, the refusal line says
// why and the recorder shows the stored chord again.
TEST_F(PaneControlsTest, HotKeyRecorderRefusesKeysTheDesktopNeeds)
{
    const QString needsModifier = platform::localized("settings.shortcut.needsModifier");
    // The first five rows lack Ctrl, Alt and Super; Shift alone is not enough, even with a
    // function key. The next two have Ctrl and pass that rule, but belong to the launcher. The
    // last four are accepted, so Ctrl+Shift+N is free although Ctrl+N is not.
    struct Case {
        const char *chord;
        QString reason; // empty: taken
    } const cases[] = {
        {"X", needsModifier},
        {"Shift+A", needsModifier},
        {"Esc", needsModifier},
        {"F5", needsModifier},
        {"Shift+F5", needsModifier},
        {"Ctrl+N", platform::localizedFormat("settings.shortcut.launcherKey",
                                             QKeySequence("Ctrl+N").toString(QKeySequence::NativeText))},
        {"Ctrl+,", platform::localizedFormat("settings.shortcut.launcherKey",
                                             QKeySequence("Ctrl+,").toString(QKeySequence::NativeText))},
        {"Ctrl+Shift+N", {}},
        {"Alt+F5", {}},
        {"Meta+Space", {}},
        {"Ctrl+Alt+K", {}},
    };
    GeneralPane pane(services);
    auto *recorder = pane.findChild<QKeySequenceEdit *>("toggleWindow");
    auto *error = pane.findChild<QLabel *>("settings.shortcut.refused");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chord);
        // Emptied for each case, so that an earlier accepted chord is not counted again.
        services->requested.clear();
        // Read in each round, since it is the chord in force just before this attempt that a
        // refusal must bring back.
        const QKeySequence before = services->toggleShortcut();
        recorder->setKeySequence(QKeySequence(c.chord));
        emit recorder->editingFinished();
        if (c.reason.isEmpty()) {
            EXPECT_EQ(services->requested, QList<QKeySequence>{QKeySequence(c.chord)});
            // The first accepted chord comes right after a refused one, so this also checks that
            // the old error line goes away.
            EXPECT_TRUE(error->isHidden());
        } else {
            // The pane refuses these chords itself; the services are not even asked.
            EXPECT_TRUE(services->requested.isEmpty());
            EXPECT_EQ(recorder->keySequence(), before);
            EXPECT_FALSE(error->isHidden());
            EXPECT_EQ(error->text(), platform::localizedFormat("settings.shortcut.refused", c.reason));
        }
    }
}

// The recorder left focused when the window hides does not have the focus
// when it comes back: a stray key then rebinds nothing.
TEST_F(PaneControlsTest, HotKeyRecorderDoesNotKeepTheFocusAcrossAReshow)
{
    SettingsView view(services);
    view.show();
    QApplication::setActiveWindow(&view);
    auto *recorder = view.pane()->findChild<QKeySequenceEdit *>("toggleWindow");
    recorder->setFocus();
    // A window remembers its focused child while it is hidden and gives it the focus again when
    // shown. This line makes sure that the recorder really is that child before the window hides.
    ASSERT_EQ(view.focusWidget(), recorder);
    view.hide();
    view.show();
    QApplication::setActiveWindow(&view);
    EXPECT_NE(view.focusWidget(), recorder);
    EXPECT_FALSE(recorder->hasFocus());
    // Null when no widget has the focus; a stray key then has nowhere to go, and the checks below
    // still apply.
    QWidget *focused = QApplication::focusWidget();
    if (focused)
        QTest::keyClick(focused, Qt::Key_X);
    EXPECT_TRUE(services->requested.isEmpty());
    EXPECT_EQ(recorder->keySequence(), services->toggleShortcut());
}

// The folder is stored in full but shown with "~" for the home folder, and the empty string stands
// for the default.
TEST_F(PaneControlsTest, WorkingDirectoryChooseAndReset)
{
    PathsPane pane(services);
    auto *text = pane.findChild<QLabel *>("vazu.workingDirectory.default");
    auto *reset = pane.findChild<QAbstractButton *>("settings.workingDirectory.reset");
    EXPECT_EQ(text->text(), "~");
    EXPECT_FALSE(reset->isEnabled());
    EXPECT_TRUE(pane.findChild<QLabel *>("settings.workingDirectory.invalid")->isHidden());

    const QString folder = platform::homeFolder() + "/projects";
    // Created for real, because a folder that does not exist counts as invalid.
    QDir().mkpath(folder);
    services->nextPaths << folder;
    pane.chooseWorkingDirectory();
    EXPECT_EQ(AppSettings::defaults().stringValue("vazu.workingDirectory.default"), folder);
    // The home folder's part of the path is shortened: its subfolder "projects" reads
    // "~/projects", while the setting keeps the full path.
    EXPECT_EQ(text->text(), "~/projects");
    EXPECT_TRUE(reset->isEnabled());
    reset->click();
    // Reset writes an empty value and does not remove the key, so contains() stays true while the
    // pane shows "~" again.
    EXPECT_TRUE(AppSettings::defaults().contains("vazu.workingDirectory.default"));
    EXPECT_EQ(AppSettings::defaults().stringValue("vazu.workingDirectory.default"), "");
    EXPECT_EQ(text->text(), "~");

    // A stored folder that has gone shows the warning and stays stored.
    AppSettings::defaults().setString("vazu.workingDirectory.default", "/gone/away");
    // A second pane is opened because the value was changed directly in the settings, not through
    // the first pane.
    PathsPane again(services);
    EXPECT_FALSE(again.findChild<QLabel *>("settings.workingDirectory.invalid")->isHidden());
    EXPECT_EQ(AppSettings::defaults().stringValue("vazu.workingDirectory.default"), "/gone/away");
}

} // namespace
} // namespace vazu::settings
