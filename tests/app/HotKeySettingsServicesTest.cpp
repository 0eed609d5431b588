#include "app/GlobalHotKey.h"
#include "app/HotKeySettingsServices.h"

#include "platform/UserDefaults.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace vazu {
namespace {

// The recorder's chord goes through the hot key; a refusal from the
// hot-key layer puts the previous chord back and tells the pane, once.
TEST(HotKeySettingsServices, StoresThroughTheHotKeyAndTakesARefusedChordBack)
{
    platform::UserDefaults::standard().remove(GlobalHotKey::settingsKey(GlobalHotKey::ToggleWindow));
    HotKeySettingsServices services;
    EXPECT_FALSE(services.canRecordToggleShortcut());
    EXPECT_EQ(services.toggleShortcut(), GlobalHotKey::defaultToggleShortcut());

    GlobalHotKey hotKey(GlobalHotKey::ToggleWindow, GlobalHotKey::defaultToggleShortcut());
    services.attach(&hotKey);
    ASSERT_TRUE(services.canRecordToggleShortcut());
    QSignalSpy refused(&services, &settings::SettingsServices::toggleShortcutRefused);

    services.setToggleShortcut(QKeySequence("Ctrl+Shift+K"));
    EXPECT_EQ(hotKey.shortcut(), QKeySequence("Ctrl+Shift+K"));

    services.setToggleShortcut(QKeySequence("Ctrl+Alt+T"));
    emit hotKey.registrationFailed("grab refused");
    ASSERT_EQ(refused.size(), 1);
    EXPECT_EQ(refused.at(0).at(0).toString(), "grab refused");
    EXPECT_EQ(hotKey.shortcut(), QKeySequence("Ctrl+Shift+K"));
    EXPECT_EQ(services.toggleShortcut(), QKeySequence("Ctrl+Shift+K"));

    // A failure nobody asked for (the restored chord, a later portal error)
    // is not reported as the user's.
    emit hotKey.registrationFailed("again");
    EXPECT_EQ(refused.size(), 1);
}

// The keys the recorder refuses are the launcher's own Ctrl keys, exactly.
TEST(HotKeySettingsServices, ReservesTheLaunchersOwnCtrlKeys)
{
    const QList<QKeySequence> reserved = HotKeySettingsServices().reservedShortcuts();
    for (const char *key : {"Ctrl+W", "Ctrl+N", "Ctrl+,", "Ctrl+H", "Ctrl+R", "Ctrl+/", "Ctrl+U", "Ctrl+Q"})
        EXPECT_TRUE(reserved.contains(QKeySequence(key))) << key;
    for (const char *key : {"Ctrl+Alt+R", "Ctrl+Shift+N", "Ctrl+K", "Alt+N"})
        EXPECT_FALSE(reserved.contains(QKeySequence(key))) << key;
}

} // namespace
} // namespace vazu
