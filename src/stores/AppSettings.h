#pragma once

// AppSettings: typed, read-only accessors over the "vazu." settings, each
// with its default. Every accessor reads the user defaults afresh, never
// writes and may be called from any thread.
//
//     if (AppSettings::colorsEnabled()) ...
//     const QString dir = AppSettings::defaultWorkingDirectory();
//
// Writers (settings panes, the shell store, the login item) store plain
// values under the keys through AppSettings::defaults():
//
//     AppSettings::defaults().setBool(AppSettings::Key::sessionEnabled, true);
//     AppSettings::defaults().setString(AppSettings::Key::appearanceStyle,
//                                       rawValue(AppearanceStyle::none));
//
// Keys without an accessor are read directly, false/empty when missing:
//
//     AppSettings::defaults().boolValue(AppSettings::Key::sudoDefault);
//     AppSettings::defaults().stringValue(AppSettings::Key::updatesCustomURL);
//
// Listen to UserDefaults::changed (AppSettings::defaults()) for changes.

#include "platform/UserDefaults.h"
#include "stores/AppearanceStyle.h"
#include "stores/MainUIMode.h"

#include <QString>

#include <array>
#include <optional>

namespace vazu {

class AppSettings {
public:
    AppSettings() = delete;

    // Raw values "auto", "dark", "light"; `automatic` is the case "auto".
    enum class OutputColorScheme { automatic, dark, light };
    // Raw values "github", "cloudflare", "custom".
    enum class UpdateChannel { github, cloudflare, custom };

    static constexpr std::array<OutputColorScheme, 3> allOutputColorSchemes{
        OutputColorScheme::automatic, OutputColorScheme::dark, OutputColorScheme::light};
    static constexpr std::array<UpdateChannel, 3> allUpdateChannels{UpdateChannel::github, UpdateChannel::cloudflare,
                                                                    UpdateChannel::custom};

    struct Key {
        static constexpr const char *workingDirectoryDefault = "vazu.workingDirectory.default";
        static constexpr const char *shellPath = "vazu.shell.path";
        static constexpr const char *shellPathCustom = "vazu.shell.path.custom";
        static constexpr const char *appearanceStyle = "vazu.appearance.style";
        static constexpr const char *mainUIMode = "vazu.interface.mainUIMode";
        static constexpr const char *colorsEnabled = "vazu.output.colorsEnabled";
        static constexpr const char *colorScheme = "vazu.output.colorScheme";
        static constexpr const char *explainErrors = "vazu.output.explainErrors";
        static constexpr const char *hideOnDeactivate = "vazu.window.hideOnDeactivate";
        static constexpr const char *customPathsEnabled = "vazu.paths.customEnabled";
        static constexpr const char *allowRemoteControl = "vazu.remote.allowControl";
        static constexpr const char *sessionEnabled = "vazu.session.enabled";
        static constexpr const char *sudoDefault = "vazu.sudo.default";
        static constexpr const char *hideOnLaunch = "vazu.startup.hideOnLaunch";
        static constexpr const char *launchAtLogin = "vazu.startup.launchAtLogin";
        static constexpr const char *updatesChannel = "vazu.updates.channel";
        static constexpr const char *updatesCustomURL = "vazu.updates.customURL";
    };

    // The shared user defaults, taken on first use.
    static platform::UserDefaults &defaults();

    // The folder commands start in: the stored folder ("~" expanded) when it
    // is an existing directory, else the home folder.
    static QString defaultWorkingDirectory();
    // True when nothing (or "") is stored, or the stored folder exists.
    static bool isDefaultWorkingDirectoryValid();
    // The stored folder with the home folder shortened to "~"; nothing when
    // nothing (or "") is stored.
    static std::optional<QString> defaultWorkingDirectoryDisplay();

    // The stored shell when it is not empty, else "/bin/zsh" (not tested).
    static QString shellPath();
    // Whether the shell that will run is zsh: shellPath(), or "/bin/zsh" when
    // that is no executable file, ends in "zsh".
    static bool isZsh();

    static AppearanceStyle appearanceStyle(); // default frostedGlass
    static MainUIMode mainUIMode();           // lite only for "lite"
    static OutputColorScheme colorScheme();   // default automatic
    static UpdateChannel updateChannel();     // default github

    static bool colorsEnabled();      // default true
    static bool explainErrors();      // default true
    static bool hideOnDeactivate();   // default true
    static bool allowRemoteControl(); // default false
    // False when the shell is not zsh, else the setting (default true).
    static bool customPathsEnabled();

    static QString rawValue(OutputColorScheme scheme);
    static QString rawValue(UpdateChannel channel);
    static std::optional<OutputColorScheme> outputColorSchemeFromRawValue(const QString &raw);
    static std::optional<UpdateChannel> updateChannelFromRawValue(const QString &raw);
};

} // namespace vazu
