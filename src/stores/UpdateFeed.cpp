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
    AppSettings::defaults().setString(QString::fromLatin1(platform::Updater::feedAddressKey),
                                      feedAddressFor(AppSettings::updateChannel()));
}

std::optional<QString> updateFeedAddress()
{
    const QString key = QString::fromLatin1(platform::Updater::feedAddressKey);
    if (!AppSettings::defaults().contains(key))
        return std::nullopt;
    return AppSettings::defaults().stringValue(key);
}

} // namespace vazu
