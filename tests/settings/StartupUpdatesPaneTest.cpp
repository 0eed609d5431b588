#include "SettingsTestSupport.h"

#include "settings/StartupPane.h"
#include "settings/UpdatesPane.h"

#include "platform/BuildConfig.h"
#include "platform/LoginItem.h"
#include "platform/Updater.h"
#include "platform/UserDefaults.h"
#include "stores/AppSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using vazu::AppSettings;
using vazu::platform::LoginItem;
using vazu::platform::Updater;
using vazu::platform::UserDefaults;
using vazu::settings::StartupPane;
using vazu::settings::UpdatesPane;

namespace {

const QString feedKey = QString::fromLatin1(Updater::feedAddressKey);

void clearKeys()
{
    for (const QString &key :
         {QString(AppSettings::Key::launchAtLogin), QString(AppSettings::Key::hideOnLaunch),
          QString(AppSettings::Key::updatesChannel), QString(AppSettings::Key::updatesCustomURL), feedKey})
        AppSettings::defaults().remove(key);
}

class StartupUpdatesPaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearKeys();
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(systemDir_.path()));
        removeAutostart();
    }
    void TearDown() override
    {
        removeAutostart();
        qunsetenv("XDG_CONFIG_DIRS");
        clearKeys();
    }
    static QString autostartFolder() { return QFileInfo(LoginItem::userEntryPath()).path(); }
    static void removeAutostart()
    {
        QFile::remove(autostartFolder());
        QDir(autostartFolder()).removeRecursively();
    }
    static void revisit(QWidget &pane)
    {
        pane.hide();
        pane.show();
    }

    QTemporaryDir systemDir_;
};

} // namespace

TEST_F(StartupUpdatesPaneTest, LoginToggleShowsTheFilesAndAFailedSwitchGoesBackWithoutAskingAgain)
{
    StartupPane pane;
    pane.show();
    QCheckBox *toggle = pane.launchAtLoginToggle();
    EXPECT_FALSE(toggle->isChecked());

    toggle->click();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(QFileInfo::exists(LoginItem::userEntryPath()));
    EXPECT_TRUE(AppSettings::defaults().boolValue(AppSettings::Key::launchAtLogin));
    EXPECT_FALSE(pane.showsLaunchError());

    // Removed outside the program: the next visit shows it off, whatever the
    // setting holds.
    QFile::remove(LoginItem::userEntryPath());
    revisit(pane);
    EXPECT_FALSE(toggle->isChecked());

    // A file where the autostart folder should be: the switch fails once,
    // the toggle goes back to off and the error stays.
    removeAutostart();
    {
        QFile blocker(autostartFolder());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    testing::internal::CaptureStdout();
    toggle->click();
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_TRUE(pane.showsLaunchError());
    EXPECT_EQ(output.find("⚠️ 设置开机自启动失败: "), 0u) << output;
    EXPECT_EQ(output.find("设置开机自启动失败", 20), std::string::npos) << "asked again: " << output;
    EXPECT_TRUE(AppSettings::defaults().boolValue(AppSettings::Key::launchAtLogin)) << "a failure stores nothing";
    revisit(pane);
    EXPECT_TRUE(pane.showsLaunchError());
    EXPECT_FALSE(StartupPane().showsLaunchError()) << "a pane made again starts without the error";

    // The next switch that works clears it.
    removeAutostart();
    toggle->click();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_FALSE(pane.showsLaunchError());

    // Switching off removes the entry again.
    toggle->click();
    EXPECT_FALSE(QFileInfo::exists(LoginItem::userEntryPath()));
    EXPECT_FALSE(AppSettings::defaults().boolValue(AppSettings::Key::launchAtLogin, true));
}

TEST_F(StartupUpdatesPaneTest, HideOnLaunchIsWrittenAtOnce)
{
    StartupPane pane;
    EXPECT_FALSE(pane.hideOnLaunchToggle()->isChecked());
    pane.hideOnLaunchToggle()->click();
    EXPECT_TRUE(AppSettings::defaults().boolValue(AppSettings::Key::hideOnLaunch));
    StartupPane again;
    EXPECT_TRUE(again.hideOnLaunchToggle()->isChecked());
}

TEST_F(StartupUpdatesPaneTest, VersionTextMarksWhatIsMissing)
{
    EXPECT_EQ(UpdatesPane::versionText("0.1.0", "1"), "0.1.0 (1)");
    EXPECT_EQ(UpdatesPane::versionText("1.2", ""), "1.2 (?)");
    EXPECT_EQ(UpdatesPane::versionText("", ""), "? (?)");
    UpdatesPane pane;
    EXPECT_EQ(pane.versionLabel()->text(), UpdatesPane::versionText(vazu::platform::buildconfig::shortVersion,
                                                                    vazu::platform::buildconfig::buildVersion));
}

TEST_F(StartupUpdatesPaneTest, ChannelChoicesStoreBothSettingsAndRewriteTheFeedAtOnce)
{
    const QString github = QString::fromUtf8(vazu::platform::buildconfig::feedUrlGithub);
    const QString mirror = QString::fromUtf8(vazu::platform::buildconfig::feedUrlMirror);
    {
        // Nothing stored: github, no address field.
        UpdatesPane pane;
        pane.show();
        EXPECT_EQ(pane.channelPicker()->currentData().toString(), "github");
        EXPECT_FALSE(pane.customURLField()->isVisible());
    }
    AppSettings::defaults().setString(AppSettings::Key::updatesChannel, "custom");
    UpdatesPane pane;
    pane.show();
    QComboBox *picker = pane.channelPicker();
    QLineEdit *field = pane.customURLField();
    EXPECT_EQ(picker->currentData().toString(), "custom");
    EXPECT_TRUE(field->isVisible());
    EXPECT_EQ(field->text(), "");
    EXPECT_FALSE(field->placeholderText().isEmpty());

    // Typing stores nothing until Return; the address is kept as typed.
    field->setFocus();
    QTest::keyClicks(field, "  http://x.invalid/feed.xml ");
    EXPECT_FALSE(AppSettings::defaults().contains(AppSettings::Key::updatesCustomURL));
    EXPECT_FALSE(AppSettings::defaults().contains(feedKey));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(AppSettings::defaults().stringValue(AppSettings::Key::updatesCustomURL), "  http://x.invalid/feed.xml ");
    EXPECT_EQ(AppSettings::defaults().stringValue(feedKey), "  http://x.invalid/feed.xml ");

    const struct {
        const char *channel;
        bool fieldShown;
        QString feed;
    } choices[] = {
        {"cloudflare", false, mirror},
        {"github", false, github},
        {"custom", true, "  http://x.invalid/feed.xml "},
    };
    for (const auto &choice : choices) {
        emit picker->activated(picker->findData(choice.channel));
        EXPECT_EQ(AppSettings::defaults().stringValue(AppSettings::Key::updatesChannel), choice.channel);
        EXPECT_EQ(AppSettings::defaults().stringValue(AppSettings::Key::updatesCustomURL),
                  "  http://x.invalid/feed.xml ")
            << choice.channel;
        EXPECT_EQ(field->isVisible(), choice.fieldShown) << choice.channel;
        EXPECT_EQ(AppSettings::defaults().stringValue(feedKey), choice.feed) << choice.channel;
    }

    // Choosing the channel already shown is no change: an address typed
    // since is not stored by it, only by Return.
    field->clear();
    QTest::keyClicks(field, "http://typed.invalid/");
    vazu::test::DefaultsRecorder writes;
    emit picker->activated(picker->findData("custom"));
    EXPECT_EQ(writes.keys(), QStringList());
    EXPECT_EQ(AppSettings::defaults().stringValue(AppSettings::Key::updatesCustomURL), "  http://x.invalid/feed.xml ");
}

TEST_F(StartupUpdatesPaneTest, TogglesAreTheUpdatersOwnOptions)
{
    QTemporaryDir dir;
    UserDefaults updaterDefaults(dir.filePath("Vazu.conf"));
    Updater updater(updaterDefaults);
    updater.setAutomaticallyChecksForUpdates(false);
    updater.setAutomaticallyDownloadsUpdates(true);
    {
        UpdatesPane pane([&] { return &updater; });
        pane.show();
        EXPECT_FALSE(pane.automaticCheckToggle()->isChecked());
        EXPECT_TRUE(pane.automaticDownloadToggle()->isChecked());
        pane.automaticCheckToggle()->click();
        pane.automaticDownloadToggle()->click();
        EXPECT_TRUE(updater.automaticallyChecksForUpdates());
        EXPECT_FALSE(updater.automaticallyDownloadsUpdates());
        // Changed outside the pane: the next visit shows the updater's values.
        updater.setAutomaticallyChecksForUpdates(false);
        revisit(pane);
        EXPECT_FALSE(pane.automaticCheckToggle()->isChecked());
    }
    // No updater: on and off, and clicking changes nothing anywhere.
    UpdatesPane pane([]() -> Updater * { return nullptr; });
    pane.show();
    EXPECT_TRUE(pane.automaticCheckToggle()->isChecked());
    EXPECT_FALSE(pane.automaticDownloadToggle()->isChecked());
    pane.automaticDownloadToggle()->click();
    EXPECT_FALSE(updater.automaticallyDownloadsUpdates());
}
