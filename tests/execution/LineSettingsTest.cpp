#include "execution/LineSettings.h"

#include "ExecTestSupport.h"
#include "execution/SessionRouter.h"
#include "execution/ShellLine.h"
#include "platform/UserDefaults.h"
#include "stores/AppSettings.h"
#include "stores/PathStore.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace vazu;

namespace {

platform::UserDefaults &defaults()
{
    return AppSettings::defaults();
}

// The settings the line reads start out unset, and are unset again after
// the test, also in the path store.
class LineSettingsTest : public testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }

    static void clear()
    {
        for (const char *key : {AppSettings::Key::shellPath, AppSettings::Key::workingDirectoryDefault,
                                AppSettings::Key::customPathsEnabled, AppSettings::Key::colorsEnabled})
            defaults().remove(key);
        PathStore::shared().setPaths({});
    }

    // What the next one-shot run of `command` prints, with "fake " in front
    // when the fake shell ran it.
    static QString nextRun(const QString &command)
    {
        SessionRouter router(false, {});
        test::Capture<QString> capture;
        router.runOneShot(command, capture.callback(), 20.0);
        EXPECT_TRUE(capture.wait(30)) << command.toStdString();
        if (!capture.result || !capture.result->ok())
            return QStringLiteral("(failed)");
        return capture.result->value();
    }

    static QString home() { return test::TestEnvironment::home(); }
};

// A shell named zsh that marks its output, then runs the real one.
QString writeFakeZsh(const QString &path)
{
    return test::writeScript(path, "#!/bin/sh\nprintf 'fake '\nexec /bin/zsh \"$@\"\n");
}

void setPermissions(const QString &path, QFile::Permissions permissions)
{
    ASSERT_TRUE(QFile::setPermissions(path, permissions)) << path.toStdString();
}

} // namespace

// Each change of the shell, through the settings or to its file behind the
// program's back, reaches the very next run.
TEST_F(LineSettingsTest, TheShellsChangesReachTheNextRun)
{
    QTemporaryDir dir;
    const QString fake = writeFakeZsh(dir.filePath("fake/zsh"));
    const QString pwd = QStringLiteral("print -r -- $PWD");
    EXPECT_EQ(nextRun(pwd), home());

    const struct {
        const char *change;
        std::function<void()> make;
        bool fakeRuns;
    } steps[] = {
        {"set in the settings", [&] { defaults().setString(AppSettings::Key::shellPath, fake); }, true},
        {"no longer executable", [&] { setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner); }, false},
        {"executable again", [&] { setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); },
         true},
        {"removed", [&] { ASSERT_TRUE(QFile::remove(fake)); }, false},
        {"put back", [&] { writeFakeZsh(fake); }, true},
        {"replaced by a folder",
         [&] {
             ASSERT_TRUE(QFile::remove(fake));
             ASSERT_TRUE(QDir().mkpath(fake));
         },
         false},
        {"replaced by a file again",
         [&] {
             ASSERT_TRUE(QDir(fake).removeRecursively());
             writeFakeZsh(fake);
         },
         true},
        {"unset in the settings", [&] { defaults().remove(AppSettings::Key::shellPath); }, false},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.change);
        step.make();
        EXPECT_EQ(nextRun(pwd), (step.fakeRuns ? QStringLiteral("fake ") : QString()) + home());
        EXPECT_EQ(ShellLine::userShell(), step.fakeRuns ? fake : QStringLiteral("/bin/zsh"));
    }
}

// The folder runs start in follows the setting, and a folder removed or
// made meanwhile, at the next run.
TEST_F(LineSettingsTest, TheFoldersChangesReachTheNextRun)
{
    QTemporaryDir dir;
    const QString work = dir.filePath("work");
    const QString other = dir.filePath("other");
    ASSERT_TRUE(QDir().mkpath(other));
    const QString pwd = QStringLiteral("print -r -- $PWD");

    const struct {
        const char *change;
        std::function<void()> make;
        QString folder;
    } steps[] = {
        {"a missing folder set", [&] { defaults().setString(AppSettings::Key::workingDirectoryDefault, work); },
         home()},
        {"made", [&] { ASSERT_TRUE(QDir().mkpath(work)); }, work},
        {"removed", [&] { ASSERT_TRUE(QDir(work).removeRecursively()); }, home()},
        {"made again", [&] { ASSERT_TRUE(QDir().mkpath(work)); }, work},
        {"another set", [&] { defaults().setString(AppSettings::Key::workingDirectoryDefault, other); }, other},
        {"unset", [&] { defaults().remove(AppSettings::Key::workingDirectoryDefault); }, home()},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.change);
        step.make();
        EXPECT_EQ(nextRun(pwd), step.folder);
        EXPECT_EQ(AppSettings::defaultWorkingDirectory(), step.folder);
    }
}

// The extra PATH folders follow the path store's list and the setting that
// turns them on.
TEST_F(LineSettingsTest, ThePathFoldersChangesReachTheNextRun)
{
    const QString path = QStringLiteral("print -r -- $PATH");
    const QString inherited = nextRun(path);
    ASSERT_FALSE(inherited.isEmpty());

    const struct {
        const char *change;
        std::function<void()> make;
        QString suffix;
    } steps[] = {
        {"a folder listed", [] { PathStore::shared().setPaths({"/opt/first"}); }, ":/opt/first"},
        {"another listed",
         [] {
             PathStore::shared().setPaths({"/opt/second", "~/bin"});
         },
         ":/opt/second:" + home() + "/bin"},
        {"turned off", [] { defaults().setBool(AppSettings::Key::customPathsEnabled, false); }, ""},
        {"turned on", [] { defaults().setBool(AppSettings::Key::customPathsEnabled, true); },
         ":/opt/second:" + home() + "/bin"},
        {"a folder added", [] { PathStore::shared().addPath("/opt/third"); },
         ":/opt/second:" + home() + "/bin:/opt/third"},
        {"the list emptied", [] { PathStore::shared().setPaths({}); }, ""},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.change);
        step.make();
        EXPECT_EQ(nextRun(path), inherited + step.suffix);
    }
}

// Another program's edit of the settings file reaches the settings with
// their next write, of any key, and the next run after it.
TEST_F(LineSettingsTest, AnEditOfTheSettingsFileReachesTheRunAfterTheNextWrite)
{
    QTemporaryDir dir;
    const QString fake = writeFakeZsh(dir.filePath("fake/zsh"));
    const QString pwd = QStringLiteral("print -r -- $PWD");
    defaults().setBool(AppSettings::Key::colorsEnabled, false); // the file is there, as a user's is
    EXPECT_EQ(nextRun(pwd), home());                            // read, and kept

    QFile file(defaults().fileName());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[General]\nvazu.shell.path=" + QFile::encodeName(fake)
               + "\nvazu.workingDirectory.default=" + QFile::encodeName(dir.path()) + "\n");
    file.close();
    defaults().setBool(AppSettings::Key::colorsEnabled, true);
    EXPECT_EQ(nextRun(pwd), "fake " + dir.path());
}

// Readers on other threads while the settings change: each sees whole
// values, and the last write once it has returned.
TEST_F(LineSettingsTest, ReadersOnOtherThreadsSeeTheLastWrite)
{
    QTemporaryDir dir;
    const QString fake = writeFakeZsh(dir.filePath("fake/zsh"));
    std::atomic<bool> stop{false};
    std::atomic<int> odd{0};
    std::thread reader([&] {
        while (!stop) {
            const QString shell = LineSettings::current().shell;
            if (shell != fake && shell != QStringLiteral("/bin/zsh"))
                ++odd;
        }
    });
    for (int i = 0; i < 200; ++i) {
        const bool useFake = i % 2 == 0;
        if (useFake)
            defaults().setString(AppSettings::Key::shellPath, fake);
        else
            defaults().remove(AppSettings::Key::shellPath);
        EXPECT_EQ(LineSettings::current().shell, useFake ? fake : QStringLiteral("/bin/zsh"));
    }
    stop = true;
    reader.join();
    EXPECT_EQ(odd.load(), 0);
}
