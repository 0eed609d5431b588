#pragma once

// The window background style, setting "vazu.appearance.style".
// Stored as its raw value, which is the case name.
//
//     rawValue(AppearanceStyle::frostedGlass)          -> "frostedGlass"
//     appearanceStyleFromRawValue("liquidGlass")       -> liquidGlass
//     appearanceStyleFromRawValue("FrostedGlass")      -> nothing (exact match only)
//
// liquidGlass is drawn as frostedGlass here (see platform/SystemVersion.h).

#include <QString>

#include <array>
#include <optional>

namespace vazu {

enum class AppearanceStyle { none, frostedGlass, liquidGlass };

inline constexpr std::array<AppearanceStyle, 3> allAppearanceStyles{
    AppearanceStyle::none, AppearanceStyle::frostedGlass, AppearanceStyle::liquidGlass};

QString rawValue(AppearanceStyle style);
std::optional<AppearanceStyle> appearanceStyleFromRawValue(const QString &raw);

} // namespace vazu
