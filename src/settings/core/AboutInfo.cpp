/*
 * Supplies the name, version and links from the running application and from build-time macros,
 * with fixed fallbacks for an empty name or version part.
 */
#include "settings/core/AboutInfo.h"

#include "settings/core/BuildInfo.h"

#include <QGuiApplication>

namespace vazu::settings::core {

QString appName(const QString &displayName, const QString &applicationName)
{
    if (!displayName.isEmpty())
        return displayName;
    if (!applicationName.isEmpty())
        return applicationName;
    return QStringLiteral("Zendarlowe");
}

QString aboutAppName()
{
    return appName(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
}

QString versionText(const QString &version, const QString &build)
{
    return (version.isEmpty() ? QStringLiteral("1.0") : version) + QStringLiteral(" (")
           + (build.isEmpty() ? QStringLiteral("1") : build) + QLatin1Char(')');
}

QString aboutVersionText()
{
    return versionText(QStringLiteral(VAZU_VERSION), QStringLiteral(VAZU_BUILD_NUMBER));
}

QString repositoryURL()
{
    return QStringLiteral(VAZU_REPOSITORY_URL);
}

QString licenseURL()
{
    // The two literals are joined at compile time, so the macro must expand to a string literal;
    // it should have no trailing slash, or the link gets two.
    return QStringLiteral(VAZU_REPOSITORY_URL "/blob/main/LICENSE");
}

} // namespace vazu::settings::core
