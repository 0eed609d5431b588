/*
 * Turns post() into one signal on a process-wide object that is created on first use and never
 * deleted.
 */
#include "platform/AppNotifications.h"

namespace vazu::platform {

AppNotifications &AppNotifications::shared()
{
    static AppNotifications *instance = new AppNotifications();
    return *instance;
}

void AppNotifications::post(const QString &name, const QVariant &object, const QVariantMap &userInfo)
{
    emit posted(name, object, userInfo);
}

} // namespace vazu::platform
