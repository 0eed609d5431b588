#include "settings/core/SettingsCategory.h"

#include "platform/Localization.h"

namespace vazu::settings::core {

namespace {
struct CategoryRow {
    SettingsCategory category;
    const char *raw;
    const char *symbol;
    CategoryTint tint;
};

constexpr std::array<CategoryRow, 10> rows{{
    {SettingsCategory::general, "general", "preferences-system", CategoryTint::gray},
    {SettingsCategory::appearance, "appearance", "preferences-desktop-theme", CategoryTint::blue},
    {SettingsCategory::session, "session", "utilities-terminal", CategoryTint::indigo},
    {SettingsCategory::paths, "paths", "folder", CategoryTint::teal},
    {SettingsCategory::sudo, "sudo", "security-high", CategoryTint::red},
    {SettingsCategory::aliases, "aliases", "tools-wizard", CategoryTint::purple},
    {SettingsCategory::workflows, "workflows", "text-x-generic", CategoryTint::blue},
    {SettingsCategory::remote, "remote", "network-server", CategoryTint::green},
    {SettingsCategory::startup, "startup", "system-shutdown", CategoryTint::orange},
    {SettingsCategory::updates, "updates", "view-refresh", CategoryTint::green},
}};

const CategoryRow &row(SettingsCategory category)
{
    return rows[static_cast<std::size_t>(category)];
}
} // namespace

QString rawValue(SettingsCategory category)
{
    return QString::fromLatin1(row(category).raw);
}

std::optional<SettingsCategory> settingsCategoryFromRawValue(const QString &raw)
{
    for (const CategoryRow &r : rows) {
        if (raw == QLatin1String(r.raw))
            return r.category;
    }
    return std::nullopt;
}

QString titleKey(SettingsCategory category)
{
    return QStringLiteral("settings.category.") + rawValue(category);
}

QString subtitleKey(SettingsCategory category)
{
    return QStringLiteral("settings.") + rawValue(category) + QStringLiteral(".subtitle");
}

QString title(SettingsCategory category)
{
    return platform::localized(titleKey(category));
}

QString subtitle(SettingsCategory category)
{
    return platform::localized(subtitleKey(category));
}

QString symbolName(SettingsCategory category)
{
    return QString::fromLatin1(row(category).symbol);
}

CategoryTint tint(SettingsCategory category)
{
    return row(category).tint;
}

} // namespace vazu::settings::core
