#include "stores/LaunchAtLogin.h"

#include "platform/Log.h"
#include "stores/AppSettings.h"

namespace vazu {

bool setLaunchAtLogin(bool wanted, const platform::LoginItem &item)
{
    const bool enabled = item.status() == platform::LoginItem::Status::enabled;
    if (wanted != enabled) {
        const platform::Result<void> done = wanted ? item.registerItem() : item.unregisterItem();
        if (!done) {
            platform::log(QStringLiteral("⚠️ 设置开机自启动失败: ") + done.error().description);
            return false;
        }
    }
    AppSettings::defaults().setBool(AppSettings::Key::launchAtLogin, wanted);
    return true;
}

bool launchAtLoginEnabled(const platform::LoginItem &item)
{
    return item.status() == platform::LoginItem::Status::enabled;
}

} // namespace vazu
