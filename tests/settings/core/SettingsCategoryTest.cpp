/*
 * Checks the raw values, text keys, shown texts and tints of the settings categories, and the
 * fallbacks behind the app name and version text. The first test walks the list of categories and
 * collects the raw values as it goes, so that their number and order can be compared at the end.
 */
#include "CoreTestSupport.h"

#include "settings/core/AboutInfo.h"
#include "settings/core/SettingsCategory.h"

#include "platform/Localization.h"

namespace vazu::settings::core {
namespace {

TEST(SettingsCategory, TenCategoriesInSidebarOrderWithTheirKeys)
{
    QStringList raw;
    for (SettingsCategory category : allSettingsCategories) {
        raw << rawValue(category);
        EXPECT_EQ(settingsCategoryFromRawValue(rawValue(category)), category);
        EXPECT_EQ(titleKey(category), "settings.category." + rawValue(category));
        EXPECT_EQ(subtitleKey(category), "settings." + rawValue(category) + ".subtitle");
        // Shown texts are never the dotted keys.
        EXPECT_NE(title(category), titleKey(category));
        EXPECT_NE(subtitle(category), subtitleKey(category));
    }
    EXPECT_EQ(raw, QStringList({"general", "appearance", "session", "paths", "sudo", "aliases", "workflows", "remote",
                                "startup", "updates"}));
    // Lookup is exact: a capital, an empty text, a trailing space or another word gives no
    // category.
    for (const char *other : {"General", "", "remote ", "settings"})
        EXPECT_FALSE(settingsCategoryFromRawValue(QString::fromUtf8(other)).has_value()) << other;
    // Two pairs share a tint.
    EXPECT_EQ(tint(SettingsCategory::appearance), tint(SettingsCategory::workflows));
    EXPECT_EQ(tint(SettingsCategory::remote), tint(SettingsCategory::updates));
}

TEST(AboutInfo, NameAndVersionFallBackPartByPart)
{
    EXPECT_EQ(appName("Vazu", "vazu"), "Vazu");
    EXPECT_EQ(appName("", "vazu"), "vazu");
    EXPECT_EQ(appName("", ""), "Zendarlowe");
    EXPECT_EQ(versionText("", ""), "1.0 (1)");
    // Each part falls back alone: an empty first part becomes 1.0 and an empty second part becomes
    // 1.
    EXPECT_EQ(versionText("2.3.4", ""), "2.3.4 (1)");
    EXPECT_EQ(versionText("", "77"), "1.0 (77)");
    EXPECT_TRUE(licenseURL().startsWith(repositoryURL()));
}

} // namespace
} // namespace vazu::settings::core
