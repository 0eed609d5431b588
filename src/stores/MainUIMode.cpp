#include "stores/MainUIMode.h"

namespace vazu {

QString rawValue(MainUIMode mode)
{
    return mode == MainUIMode::lite ? QStringLiteral("lite") : QStringLiteral("classic");
}

std::optional<MainUIMode> mainUIModeFromRawValue(const QString &raw)
{
    for (MainUIMode mode : allMainUIModes) {
        if (rawValue(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

} // namespace vazu
