#include "stores/UpdateFeed.h"

#include "platform/BuildConfig.h"
#include "platform/Updater.h"

namespace vazu {

QString feedAddressFor(AppSettings::UpdateChannel channel)
{
    switch (channel) {
    case AppSettings::UpdateChannel::github:
        return QString::fromUtf8(platform::buildconfig::feedUrlGithub);
    case AppSettings::UpdateChannel::cloudflare:
        return QString::fromUtf8(platform::buildconfig::feedUrlMirror);
    case AppSettings::UpdateChannel::custom:
        break;
    }
    return AppSettings::defaults().stringValue(AppSettings::Key::updatesCustomURL);
}

void applyUpdateFeedURL()
{
    const QString key = QString::fromLatin1(platform::Updater::feedAddressKey);
    const QString address = feedAddressFor(AppSettings::updateChannel());
    // Every launch applies the channel: an address already stored as it is
    // is left alone, so that a launch does not rewrite and sync the file.
    const QVariant stored = AppSettings::defaults().value(key);
    if (stored.typeId() == QMetaType::QString && stored.toString() == address)
        return;
    AppSettings::defaults().setString(key, address);
}

std::optional<QString> updateFeedAddress()
{
    const QString key = QString::fromLatin1(platform::Updater::feedAddressKey);
    if (!AppSettings::defaults().contains(key))
        return std::nullopt;
    return AppSettings::defaults().stringValue(key);
}

} // namespace vazu
