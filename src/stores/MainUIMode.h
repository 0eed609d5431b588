#pragma once

// The launcher's layout, setting "vazu.interface.mainUIMode".
// Stored as its raw value, which is the case name ("classic", "lite").

#include <QString>

#include <array>
#include <optional>

namespace vazu {

enum class MainUIMode { classic, lite };

inline constexpr std::array<MainUIMode, 2> allMainUIModes{MainUIMode::classic, MainUIMode::lite};

QString rawValue(MainUIMode mode);
std::optional<MainUIMode> mainUIModeFromRawValue(const QString &raw);

} // namespace vazu
