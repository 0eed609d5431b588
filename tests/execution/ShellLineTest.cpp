#include "execution/ShellLine.h"
#include "platform/UserDefaults.h"
#include "stores/AppSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vazu;

// The shell a line runs and the shell it is built for (the zsh-only PATH
// export, session mode) come from one test of the setting: whatever the
// setting names, both fall back to /bin/zsh together.
TEST(ShellLineTest, TheShellRunIsTheShellTheLineIsBuiltFor)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("bash-folder/bash");
    QDir().mkpath(folder);
    const QString plain = dir.filePath("plain/bash");
    QDir().mkpath(dir.filePath("plain"));
    QFile(plain).open(QIODevice::WriteOnly);
    const QString pipe = dir.filePath("pipe/bash");
    QDir().mkpath(dir.filePath("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0700), 0);

    struct Case {
        QString setting;
        QString shell;
    };
    const Case cases[] = {
        {"/bin/bash", "/bin/bash"},
        {dir.filePath("missing/bash"), "/bin/zsh"},
        {folder, "/bin/zsh"},
        {plain, "/bin/zsh"},
        {pipe, pipe}, // runnable by its mode: tried, and its failure reported
    };
    for (const Case &c : cases) {
        platform::UserDefaults::standard().setString(AppSettings::Key::shellPath, c.setting);
        EXPECT_EQ(ShellLine::userShell().toStdString(), c.shell.toStdString()) << c.setting.toStdString();
        EXPECT_EQ(AppSettings::isZsh(), c.shell.endsWith("/zsh")) << c.setting.toStdString();
    }
    platform::UserDefaults::standard().remove(AppSettings::Key::shellPath);
}
