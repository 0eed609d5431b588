/*
 * Checks how the settings getters turn a stored value, or a missing one, into the value the app
 * works with. The getters are static and read one shared store, so the fixture removes the keys
 * before and after each test. A test writes through set() or setBool() and then asks a getter,
 * which applies the default, the fallback or the dependency on another setting at that moment.
 */
#include "stores/AppSettings.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

using vazu::AppearanceStyle;
using vazu::AppSettings;
using vazu::MainUIMode;

namespace {

// Gives each test a store in which none of the listed keys has a value.
class AppSettingsTest : public testing::Test {
protected:
    // Clearing first also drops values left by a run that ended before its TearDown.
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }

    // Removes the keys instead of writing empty texts, because the defaults test needs them
    // absent. A key that a new test writes must be in this list, or its value leaks into the tests
    // that follow.
    static void clear()
    {
        for (const char *key :
             {AppSettings::Key::workingDirectoryDefault, AppSettings::Key::shellPath, AppSettings::Key::shellPathCustom,
              AppSettings::Key::appearanceStyle, AppSettings::Key::mainUIMode, AppSettings::Key::colorsEnabled,
              AppSettings::Key::colorScheme, AppSettings::Key::explainErrors, AppSettings::Key::hideOnDeactivate,
              AppSettings::Key::customPathsEnabled, AppSettings::Key::allowRemoteControl,
              AppSettings::Key::sessionEnabled, AppSettings::Key::sudoDefault, AppSettings::Key::hideOnLaunch,
              AppSettings::Key::launchAtLogin, AppSettings::Key::updatesChannel, AppSettings::Key::updatesCustomURL})
            AppSettings::defaults().remove(key);
    }

    // Writes text whatever type the key is read as, so tests can store misspelled enumeration
    // values and hand-written booleans.
    static void set(const char *key, const QString &value) { AppSettings::defaults().setString(key, value); }
};

// Converts to std::string, which GoogleTest prints as readable text when a comparison fails.
std::string s(const QString &text)
{
    return text.toStdString();
}

} // namespace

TEST_F(AppSettingsTest, NothingStoredGivesEveryDefault)
{
    const auto &defaults = AppSettings::defaults();
    EXPECT_EQ(s(AppSettings::defaultWorkingDirectory()), s(QDir::homePath()));
    // Having no stored folder counts as valid: home is then the regular answer, and there is no
    // display text.
    EXPECT_TRUE(AppSettings::isDefaultWorkingDirectoryValid());
    EXPECT_FALSE(AppSettings::defaultWorkingDirectoryDisplay().has_value());
    EXPECT_EQ(s(AppSettings::shellPath()), "/bin/zsh");
    EXPECT_TRUE(AppSettings::isZsh());
    EXPECT_TRUE(AppSettings::colorsEnabled());
    EXPECT_EQ(AppSettings::colorScheme(), AppSettings::OutputColorScheme::automatic);
    EXPECT_TRUE(AppSettings::explainErrors());
    EXPECT_TRUE(AppSettings::hideOnDeactivate());
    EXPECT_TRUE(AppSettings::customPathsEnabled());
    EXPECT_FALSE(AppSettings::allowRemoteControl());
    // These three are read from the store by key, without a getter of AppSettings in between.
    EXPECT_FALSE(defaults.boolValue(AppSettings::Key::sessionEnabled));
    EXPECT_FALSE(defaults.boolValue(AppSettings::Key::sudoDefault));
    EXPECT_FALSE(defaults.boolValue(AppSettings::Key::hideOnLaunch));
    EXPECT_EQ(AppSettings::updateChannel(), AppSettings::UpdateChannel::github);
    EXPECT_EQ(s(defaults.stringValue(AppSettings::Key::updatesCustomURL)), "");
    EXPECT_EQ(AppSettings::appearanceStyle(), AppearanceStyle::frostedGlass);
    EXPECT_EQ(AppSettings::mainUIMode(), MainUIMode::classic);
}

TEST_F(AppSettingsTest, WorkingDirectoryFollowsTheStoredFolder)
{
    const QString home = QDir::homePath();
    // mkpath() also succeeds when the folder is already there, so a repeated run is no problem.
    QDir(home).mkpath("Projects");
    set(AppSettings::Key::workingDirectoryDefault, "~/Projects");
    // The tilde is expanded for use and put back for display, so "~/Projects" and the full path
    // under home both show as "~/Projects".
    EXPECT_EQ(s(AppSettings::defaultWorkingDirectory()), s(home + "/Projects"));
    EXPECT_TRUE(AppSettings::isDefaultWorkingDirectoryValid());
    EXPECT_EQ(s(AppSettings::defaultWorkingDirectoryDisplay().value_or("-")), "~/Projects");

    set(AppSettings::Key::workingDirectoryDefault, home + "/Projects");
    EXPECT_EQ(s(AppSettings::defaultWorkingDirectoryDisplay().value_or("-")), "~/Projects");

    QFile file(home + "/plain.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // A path that exists but is no folder is treated like a missing one: the getter gives home,
    // and the validity check reports that the stored value was not usable.
    for (const QString &unusable : {home + "/plain.txt", home + "/gone"}) {
        set(AppSettings::Key::workingDirectoryDefault, unusable);
        EXPECT_EQ(s(AppSettings::defaultWorkingDirectory()), s(home));
        EXPECT_FALSE(AppSettings::isDefaultWorkingDirectoryValid());
    }
    set(AppSettings::Key::workingDirectoryDefault, "");
    // An empty text counts as nothing stored, so home is valid again, unlike the fallback from an
    // unusable path above.
    EXPECT_EQ(s(AppSettings::defaultWorkingDirectory()), s(home));
    EXPECT_TRUE(AppSettings::isDefaultWorkingDirectoryValid());
    EXPECT_FALSE(AppSettings::defaultWorkingDirectoryDisplay().has_value());
}

TEST_F(AppSettingsTest, ShellDecidesZshAndCustomPaths)
{
    set(AppSettings::Key::shellPath, "");
    EXPECT_EQ(s(AppSettings::shellPath()), "/bin/zsh");

    set(AppSettings::Key::shellPath, "/bin/bash");
    // The switch is stored as on, yet the getter below says off, because custom paths also need
    // zsh.
    AppSettings::defaults().setBool(AppSettings::Key::customPathsEnabled, true);
    EXPECT_FALSE(AppSettings::isZsh());
    EXPECT_FALSE(AppSettings::customPathsEnabled());

    // A shell that no longer exists counts as zsh, as the runners fall back to it.
    set(AppSettings::Key::shellPath, "/nowhere/fish");
    // The stored path is still returned unchanged; the missing shell matters only to isZsh() and
    // to what depends on it.
    EXPECT_EQ(s(AppSettings::shellPath()), "/nowhere/fish");
    EXPECT_TRUE(AppSettings::isZsh());
    EXPECT_TRUE(AppSettings::customPathsEnabled());

    // The shell still counts as zsh here, so this shows that the switch alone can turn custom
    // paths off.
    AppSettings::defaults().setBool(AppSettings::Key::customPathsEnabled, false);
    EXPECT_FALSE(AppSettings::customPathsEnabled());
}

TEST_F(AppSettingsTest, EnumerationsMatchRawValuesExactly)
{
    struct Case {
        const char *key;
        const char *stored;
        // A function rather than a ready result, so that the getter runs after the loop has stored
        // the value and not while the table is being built.
        std::function<bool()> holds;
    };
    const Case cases[] = {
        {AppSettings::Key::mainUIMode, "lite", [] { return AppSettings::mainUIMode() == MainUIMode::lite; }},
        {AppSettings::Key::mainUIMode, "LITE", [] { return AppSettings::mainUIMode() == MainUIMode::classic; }},
        {AppSettings::Key::appearanceStyle, "none",
         [] { return AppSettings::appearanceStyle() == AppearanceStyle::none; }},
        {AppSettings::Key::appearanceStyle, "liquidGlass",
         [] { return AppSettings::appearanceStyle() == AppearanceStyle::liquidGlass; }},
        {AppSettings::Key::appearanceStyle, "glass",
         [] { return AppSettings::appearanceStyle() == AppearanceStyle::frostedGlass; }},
        {AppSettings::Key::colorScheme, "dark",
         [] { return AppSettings::colorScheme() == AppSettings::OutputColorScheme::dark; }},
        {AppSettings::Key::colorScheme, "Dark",
         [] { return AppSettings::colorScheme() == AppSettings::OutputColorScheme::automatic; }},
        {AppSettings::Key::updatesChannel, "cloudflare",
         [] { return AppSettings::updateChannel() == AppSettings::UpdateChannel::cloudflare; }},
        {AppSettings::Key::updatesChannel, "",
         [] { return AppSettings::updateChannel() == AppSettings::UpdateChannel::github; }},
    };
    // Cases with the same key overwrite each other in turn, so each check sees its own value.
    // Matching respects case: "lite" selects lite, while "LITE" is unknown and gives the default,
    // classic.
    for (const Case &c : cases) {
        set(c.key, c.stored);
        EXPECT_TRUE(c.holds()) << c.key << " = " << c.stored;
    }
    // The stored word is "auto" although the enumerator is called automatic, so the two names must
    // not be mixed up when reading or writing the setting.
    EXPECT_EQ(s(AppSettings::rawValue(AppSettings::OutputColorScheme::automatic)), "auto");
    EXPECT_EQ(AppSettings::outputColorSchemeFromRawValue("auto"), AppSettings::OutputColorScheme::automatic);
    EXPECT_EQ(vazu::appearanceStyleFromRawValue("frostedGlass"), AppearanceStyle::frostedGlass);
    // The conversion itself reports an unknown text as no value; falling back to a default is left
    // to the getter.
    EXPECT_FALSE(vazu::mainUIModeFromRawValue("Classic").has_value());
}

TEST_F(AppSettingsTest, StoredBooleansOverrideTheirDefaults)
{
    auto &defaults = AppSettings::defaults();
    // The spy has to exist before the write, as it records only signals sent after its creation.
    QSignalSpy spy(&defaults, &vazu::platform::UserDefaults::changed);
    defaults.setBool(AppSettings::Key::colorsEnabled, false);
    EXPECT_FALSE(AppSettings::colorsEnabled());
    // One write sends one signal, with the key as its first argument. The check is fatal because
    // at(0) below needs a recorded signal.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(s(spy.at(0).at(0).toString()), AppSettings::Key::colorsEnabled);
    // Text written by hand into the file reads by its meaning.
    set(AppSettings::Key::explainErrors, "no");
    EXPECT_FALSE(AppSettings::explainErrors());
    set(AppSettings::Key::allowRemoteControl, "yes");
    // Remote control is off by default and explaining errors is on, so each text here has to flip
    // its default to pass.
    EXPECT_TRUE(AppSettings::allowRemoteControl());
    defaults.setBool(AppSettings::Key::hideOnDeactivate, false);
    EXPECT_FALSE(AppSettings::hideOnDeactivate());
}
