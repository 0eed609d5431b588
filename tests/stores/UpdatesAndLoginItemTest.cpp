#include "platform/BuildConfig.h"
#include "platform/LoginItem.h"
#include "platform/Updater.h"
#include "stores/AppSettings.h"
#include "stores/LaunchAtLogin.h"
#include "stores/UpdateFeed.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include <sys/stat.h>

using vazu::AppSettings;
using vazu::platform::LoginItem;
namespace buildconfig = vazu::platform::buildconfig;

namespace {

auto &defaults()
{
    return AppSettings::defaults();
}

const QString feedKey = QString::fromLatin1(vazu::platform::Updater::feedAddressKey);

void clearUpdateSettings()
{
    for (const QString &key : {QString(AppSettings::Key::updatesChannel), QString(AppSettings::Key::updatesCustomURL),
                               feedKey, QString(AppSettings::Key::launchAtLogin)})
        defaults().remove(key);
}

} // namespace

// Each row stores a channel (and maybe an address) and applies it, in turn;
// the feed key must follow every step.
TEST(UpdateFeedTest, EveryChannelChangeRewritesTheFeedAddress)
{
    const QString github = QString::fromUtf8(buildconfig::feedUrlGithub);
    const QString mirror = QString::fromUtf8(buildconfig::feedUrlMirror);
    struct Step {
        const char *channel;           // nullptr: nothing stored
        std::optional<QString> custom; // nothing: no address stored
        QString feed;
    };
    const struct {
        const char *name;
        std::vector<Step> steps;
    } cases[] = {
        {"nothing stored reads as github", {{nullptr, {}, github}}},
        {"to the mirror and back", {{"cloudflare", {}, mirror}, {"github", {}, github}, {"cloudflare", {}, mirror}}},
        {"an unknown channel reads as github", {{"sourceforge", {}, github}}},
        {"custom with no address stores \"\"", {{"custom", {}, ""}}},
        {"custom keeps the address as typed",
         {{"custom", "  http://x.invalid/feed.xml ", "  http://x.invalid/feed.xml "}}},
        {"custom then back to github",
         {{"custom", "https://x.invalid/a.xml", "https://x.invalid/a.xml"},
          {"github", "https://x.invalid/a.xml", github}}},
    };
    for (const auto &c : cases) {
        clearUpdateSettings();
        for (const Step &step : c.steps) {
            if (step.channel)
                defaults().setString(AppSettings::Key::updatesChannel, step.channel);
            if (step.custom)
                defaults().setString(AppSettings::Key::updatesCustomURL, *step.custom);
            vazu::applyUpdateFeedURL();
            ASSERT_TRUE(defaults().contains(feedKey)) << c.name;
            EXPECT_EQ(defaults().stringValue(feedKey), step.feed) << c.name;
            // The updater's question is answered with what is stored, "" too.
            EXPECT_EQ(vazu::updateFeedAddress(), std::optional<QString>(step.feed)) << c.name;
        }
    }
    clearUpdateSettings();
    EXPECT_EQ(vazu::updateFeedAddress(), std::nullopt);
    // The published addresses are https.
    EXPECT_TRUE(github.startsWith("https://"));
    EXPECT_TRUE(mirror.startsWith("https://") && mirror.endsWith("/downloads/zendarlowe/appcast-vazu.xml"));
}

// Each launch applies the channel: with the address already stored, the
// settings file is neither rewritten nor replaced; a changed address still is.
TEST(UpdateFeedTest, AnUnchangedAddressLeavesTheSettingsFileAlone)
{
    clearUpdateSettings();
    vazu::applyUpdateFeedURL();
    const QString path = defaults().fileName();
    const auto identity = [&] {
        struct stat info {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
        return std::pair(info.st_ino, info.st_mtim.tv_nsec + info.st_mtim.tv_sec * 1000000000LL);
    };
    const auto written = identity();
    vazu::applyUpdateFeedURL();
    EXPECT_EQ(identity(), written);

    defaults().setString(AppSettings::Key::updatesChannel, "custom");
    defaults().setString(AppSettings::Key::updatesCustomURL, "https://x.invalid/feed.xml");
    const auto beforeChange = identity();
    vazu::applyUpdateFeedURL();
    EXPECT_NE(identity(), beforeChange);
    EXPECT_EQ(defaults().stringValue(feedKey), "https://x.invalid/feed.xml");
    clearUpdateSettings();
}

namespace {

enum class Entry { none, enabled, gnomeDisabled, hidden, systemOnly, systemMaskedByUser, fileForFolder };

class LaunchAtLoginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(systemDir_.path()));
        clearUpdateSettings();
    }
    void TearDown() override
    {
        qunsetenv("XDG_CONFIG_DIRS");
        reset();
    }

    void reset()
    {
        const QString folder = QFileInfo(LoginItem::userEntryPath()).path();
        QFile::remove(folder);
        QDir(folder).removeRecursively();
        QDir(systemDir_.filePath("autostart")).removeRecursively();
    }

    static void write(const QString &path, const QByteArray &text)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // Puts the files in place; a user's entry carries a marker line so that a
    // rewrite shows.
    void arrange(Entry entry)
    {
        reset();
        const QByteArray head = "[Desktop Entry]\nType=Application\nName=Zendarlowe Vazu\nExec=/usr/bin/vazu\n# mine\n";
        const QString user = LoginItem::userEntryPath();
        const QString system = systemDir_.filePath("autostart/com.zendarlowe.Vazu.desktop");
        switch (entry) {
        case Entry::none:
            break;
        case Entry::enabled:
            write(user, head);
            break;
        case Entry::gnomeDisabled:
            write(user, head + "X-GNOME-Autostart-enabled=false\n");
            break;
        case Entry::hidden:
            write(user, head + "Hidden=true\n");
            break;
        case Entry::systemOnly:
            write(system, head);
            break;
        case Entry::systemMaskedByUser:
            write(system, head);
            write(user, head + "Hidden=true\n");
            break;
        case Entry::fileForFolder:
            write(QFileInfo(user).path(), "not a folder");
            break;
        }
    }

    QTemporaryDir systemDir_;
};

} // namespace

TEST_F(LaunchAtLoginTest, SwitchesOnlyWhatNeedsSwitchingAndStoresOnlyASuccess)
{
    enum class File { absent, untouched, written, hidden };
    const struct {
        const char *name;
        Entry before;
        bool wanted;
        bool succeeds;
        bool enabledAfter;
        File userFile;
    } cases[] = {
        {"enable from nothing registers", Entry::none, true, true, true, File::written},
        {"enable when enabled does not register again", Entry::enabled, true, true, true, File::untouched},
        {"enable an entry switched off registers again", Entry::gnomeDisabled, true, true, true, File::written},
        {"enable a hidden entry registers again", Entry::hidden, true, true, true, File::written},
        {"enable when a system entry starts it", Entry::systemOnly, true, true, true, File::absent},
        {"enable a masked system entry", Entry::systemMaskedByUser, true, true, true, File::written},
        {"disable when not enabled touches nothing", Entry::none, false, true, false, File::absent},
        {"disable a switched-off entry touches nothing", Entry::gnomeDisabled, false, true, false, File::untouched},
        {"disable removes the user's entry", Entry::enabled, false, true, false, File::absent},
        {"disable masks a system entry", Entry::systemOnly, false, true, false, File::hidden},
        {"a file where the folder should be fails", Entry::fileForFolder, true, false, false, File::absent},
    };
    for (const auto &c : cases) {
        arrange(c.before);
        defaults().remove(AppSettings::Key::launchAtLogin);
        const LoginItem item("/opt/vazu/bin/vazu");
        testing::internal::CaptureStdout();
        const bool succeeded = vazu::setLaunchAtLogin(c.wanted, item);
        const std::string output = testing::internal::GetCapturedStdout();

        EXPECT_EQ(succeeded, c.succeeds) << c.name;
        EXPECT_EQ(vazu::launchAtLoginEnabled(item), c.enabledAfter) << c.name;
        if (c.succeeds) {
            EXPECT_EQ(output, "") << c.name;
            ASSERT_TRUE(defaults().contains(AppSettings::Key::launchAtLogin)) << c.name;
            EXPECT_EQ(defaults().boolValue(AppSettings::Key::launchAtLogin), c.wanted) << c.name;
        } else {
            EXPECT_EQ(output.rfind("⚠️ 设置开机自启动失败: ", 0), 0u) << c.name << ": " << output;
            EXPECT_NE(output.find("autostart"), std::string::npos) << output;
            EXPECT_FALSE(defaults().contains(AppSettings::Key::launchAtLogin)) << c.name;
        }
        QFile user(LoginItem::userEntryPath());
        const bool exists = QFileInfo(user.fileName()).isFile();
        const QByteArray text = user.open(QIODevice::ReadOnly) ? user.readAll() : QByteArray();
        switch (c.userFile) {
        case File::absent:
            EXPECT_FALSE(exists) << c.name;
            break;
        case File::untouched:
            EXPECT_TRUE(text.contains("# mine")) << c.name;
            break;
        case File::written:
            EXPECT_FALSE(text.contains("# mine")) << c.name;
            EXPECT_TRUE(text.contains("\nExec=/opt/vazu/bin/vazu\n")) << c.name << text.toStdString();
            break;
        case File::hidden:
            EXPECT_TRUE(text.contains("\nHidden=true\n")) << c.name;
            break;
        }
    }
}
