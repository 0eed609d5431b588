#pragma once

// SettingsCategory: the settings window's categories, in sidebar order, with
// their texts, symbols and tints. Raw values are the case names.
//
//     for (SettingsCategory c : allSettingsCategories) addRow(title(c), symbolName(c));
//     settingsCategoryFromRawValue("paths")   -> paths
//     settingsCategoryFromRawValue("Paths")   -> nothing (exact match only)
//
// title() and subtitle() look their key up afresh on every call.

#include <QString>

#include <array>
#include <optional>

namespace vazu::settings::core {

enum class SettingsCategory { general, appearance, session, paths, sudo, aliases, workflows, remote, startup, updates };

inline constexpr std::array<SettingsCategory, 10> allSettingsCategories{
    SettingsCategory::general, SettingsCategory::appearance, SettingsCategory::session,   SettingsCategory::paths,
    SettingsCategory::sudo,    SettingsCategory::aliases,    SettingsCategory::workflows, SettingsCategory::remote,
    SettingsCategory::startup, SettingsCategory::updates};

// The desktop's standard colours a category is tinted with; the widgets map
// them to the palette.
enum class CategoryTint { gray, blue, indigo, teal, red, purple, green, orange };

QString rawValue(SettingsCategory category);
std::optional<SettingsCategory> settingsCategoryFromRawValue(const QString &raw);

// "settings.category.<raw>" and "settings.<raw>.subtitle".
QString titleKey(SettingsCategory category);
QString subtitleKey(SettingsCategory category);
QString title(SettingsCategory category);
QString subtitle(SettingsCategory category);
// A freedesktop icon name, with a bundled fallback of the same name.
QString symbolName(SettingsCategory category);
CategoryTint tint(SettingsCategory category);

} // namespace vazu::settings::core
