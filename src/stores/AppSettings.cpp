#include "stores/AppSettings.h"

#include "platform/Executable.h"
#include "platform/HomeFolder.h"
#include "platform/SystemVersion.h"

#include <QFileInfo>

namespace vazu {

platform::UserDefaults &AppSettings::defaults()
{
    static platform::UserDefaults &shared = platform::UserDefaults::standard();
    return shared;
}

QString AppSettings::defaultWorkingDirectory()
{
    const QString home = platform::homeFolder();
    const QString stored = defaults().stringValue(Key::workingDirectoryDefault);
    if (stored.isEmpty())
        return home;
    const QString expanded = platform::expandTilde(stored);
    return QFileInfo(expanded).isDir() ? expanded : home;
}

bool AppSettings::isDefaultWorkingDirectoryValid()
{
    const QString stored = defaults().stringValue(Key::workingDirectoryDefault);
    if (stored.isEmpty())
        return true;
    return QFileInfo(platform::expandTilde(stored)).isDir();
}

std::optional<QString> AppSettings::defaultWorkingDirectoryDisplay()
{
    const QString stored = defaults().stringValue(Key::workingDirectoryDefault);
    if (stored.isEmpty())
        return std::nullopt;
    return platform::abbreviateWithTilde(stored);
}

QString AppSettings::shellPath()
{
    const QString stored = defaults().stringValue(Key::shellPath);
    return stored.isEmpty() ? QStringLiteral("/bin/zsh") : stored;
}

bool AppSettings::isZsh()
{
    QString path = shellPath();
    if (!platform::isExecutableFile(path))
        path = QStringLiteral("/bin/zsh");
    return path.section(u'/', -1) == u"zsh";
}

AppearanceStyle AppSettings::appearanceStyle()
{
    if (auto style = appearanceStyleFromRawValue(defaults().stringValue(Key::appearanceStyle)))
        return *style;
    return platform::systemSupportsLiquidGlass() ? AppearanceStyle::liquidGlass : AppearanceStyle::frostedGlass;
}

MainUIMode AppSettings::mainUIMode()
{
    return defaults().stringValue(Key::mainUIMode) == u"lite" ? MainUIMode::lite : MainUIMode::classic;
}

AppSettings::OutputColorScheme AppSettings::colorScheme()
{
    return outputColorSchemeFromRawValue(defaults().stringValue(Key::colorScheme))
        .value_or(OutputColorScheme::automatic);
}

AppSettings::UpdateChannel AppSettings::updateChannel()
{
    return updateChannelFromRawValue(defaults().stringValue(Key::updatesChannel)).value_or(UpdateChannel::github);
}

bool AppSettings::colorsEnabled()
{
    return defaults().boolValue(Key::colorsEnabled, true);
}

bool AppSettings::explainErrors()
{
    return defaults().boolValue(Key::explainErrors, true);
}

bool AppSettings::hideOnDeactivate()
{
    return defaults().boolValue(Key::hideOnDeactivate, true);
}

bool AppSettings::allowRemoteControl()
{
    return defaults().boolValue(Key::allowRemoteControl, false);
}

bool AppSettings::customPathsEnabled()
{
    if (!isZsh())
        return false;
    return defaults().boolValue(Key::customPathsEnabled, true);
}

QString AppSettings::rawValue(OutputColorScheme scheme)
{
    switch (scheme) {
    case OutputColorScheme::automatic:
        return QStringLiteral("auto");
    case OutputColorScheme::dark:
        return QStringLiteral("dark");
    case OutputColorScheme::light:
        return QStringLiteral("light");
    }
    return {};
}

QString AppSettings::rawValue(UpdateChannel channel)
{
    switch (channel) {
    case UpdateChannel::github:
        return QStringLiteral("github");
    case UpdateChannel::cloudflare:
        return QStringLiteral("cloudflare");
    case UpdateChannel::custom:
        return QStringLiteral("custom");
    }
    return {};
}

std::optional<AppSettings::OutputColorScheme> AppSettings::outputColorSchemeFromRawValue(const QString &raw)
{
    for (OutputColorScheme scheme : allOutputColorSchemes) {
        if (rawValue(scheme) == raw)
            return scheme;
    }
    return std::nullopt;
}

std::optional<AppSettings::UpdateChannel> AppSettings::updateChannelFromRawValue(const QString &raw)
{
    for (UpdateChannel channel : allUpdateChannels) {
        if (rawValue(channel) == raw)
            return channel;
    }
    return std::nullopt;
}

} // namespace vazu
