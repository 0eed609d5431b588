#include "stores/AppearanceStyle.h"

namespace vazu {

QString rawValue(AppearanceStyle style)
{
    switch (style) {
    case AppearanceStyle::none:
        return QStringLiteral("none");
    case AppearanceStyle::frostedGlass:
        return QStringLiteral("frostedGlass");
    case AppearanceStyle::liquidGlass:
        return QStringLiteral("liquidGlass");
    }
    return {};
}

std::optional<AppearanceStyle> appearanceStyleFromRawValue(const QString &raw)
{
    for (AppearanceStyle style : allAppearanceStyles) {
        if (rawValue(style) == raw)
            return style;
    }
    return std::nullopt;
}

} // namespace vazu
