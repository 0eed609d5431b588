/*
 * Tests the autostart entry by its files and by what other desktop tools make of them. The fixture
 * empties the user's autostart folder and points XDG_CONFIG_DIRS at a temporary folder, so each
 * test decides which user and system entries exist. Registering, unregistering and status are then
 * checked against the two places together, since a user entry overrides a system entry of the same
 * name. One test goes further and has gio launch a real script through the written entry.
 */
#include "platform/DesktopEntry.h"
#include "platform/LoginItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using vazu::platform::desktopExecArgument;
using vazu::platform::LoginItem;

namespace {

// A private XDG_CONFIG_DIRS (the user's config folder is the test's own).
class LoginItemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This removes the whole autostart folder of the current configuration, so the user's
        // config path must already lead to a scratch place.
        QDir(QFileInfo(LoginItem::userEntryPath()).path()).removeRecursively();
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(systemDir_.path()));
    }
    void TearDown() override { qunsetenv("XDG_CONFIG_DIRS"); }

    // The extra text lands at the end of the only group in the file, so each key in it needs its
    // own line ending.
    void writeSystemEntry(const QByteArray &extra = {})
    {
        QDir().mkpath(systemDir_.filePath("autostart"));
        QFile file(systemDir_.filePath("autostart/com.zendarlowe.Vazu.desktop"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nName=Zendarlowe Vazu\nExec=/usr/bin/vazu\n" + extra);
    }

    // A missing file and an empty one both come back as an empty array; tests that care about the
    // difference check that the file exists.
    static QByteArray userEntry()
    {
        QFile file(LoginItem::userEntryPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir systemDir_;
};

// Gives an empty string for a valid entry. Any output counts as an error even when the exit code
// is 0, so mere warnings fail as well, and a missing validator returns a message so that the check
// cannot pass unperformed.
QString validatorErrors(const QString &path)
{
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    if (validator.isEmpty())
        return "desktop-file-validate is not installed (package desktop-file-utils)";
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(validator, {path});
    process.waitForFinished(10000);
    const QString output = QString::fromUtf8(process.readAll());
    return process.exitCode() == 0 && output.trimmed().isEmpty()
               ? QString()
               : output + " (exit " + QString::number(process.exitCode()) + ")";
}

} // namespace

// Expected values written out by hand from the Desktop Entry rules: quoting
// for reserved characters, backslash escapes inside the quotes, "%%" for a
// literal "%", then the string escapes of the value (a backslash doubles).
TEST(DesktopExecArgumentTest, QuotesAndEscapesAsTheDesktopEntryRulesSay)
{
    // One backslash in a path becomes two inside the quotes and four in the file, which the C++
    // literal shows as eight. A percent sign doubles without calling for quotes, while a space or
    // an apostrophe calls for quotes but gets no escape.
    const struct {
        QString path;
        QString exec;
    } cases[] = {
        {"/usr/bin/vazu", "/usr/bin/vazu"},
        {"/opt/my apps/vazu", "\"/opt/my apps/vazu\""},
        {"/opt/100%/vazu", "/opt/100%%/vazu"},
        {"/opt/a b%c/vazu", "\"/opt/a b%%c/vazu\""},
        {"/opt/say \"hi\"/vazu", "\"/opt/say \\\\\"hi\\\\\"/vazu\""},
        {"/opt/$HOME/`x`/vazu", "\"/opt/\\\\$HOME/\\\\`x\\\\`/vazu\""},
        {"/opt/back\\slash/vazu", "\"/opt/back\\\\\\\\slash/vazu\""},
        {"/opt/it's/vazu", "\"/opt/it's/vazu\""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(desktopExecArgument(c.path), c.exec) << c.path.toStdString();
}

TEST_F(LoginItemTest, WrittenEntryValidatesAndStartsABinaryWithAnAwkwardPath)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("my apps");
    QDir().mkpath(folder);
    const QString marker = dir.filePath("started");
    // The name combines a space, double quotes and a dollar sign, so it needs both quoting and
    // escaping to survive the launch.
    const QString binary = folder + "/run \"me\" $x";
    {
        // The inner block closes the script before the launch: Linux refuses to execute a file
        // that is still open for writing.
        QFile script(binary);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho started > '" + QFile::encodeName(marker) + "'\n");
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const LoginItem item(binary);
    ASSERT_EQ(item.status(), LoginItem::Status::notRegistered);
    ASSERT_TRUE(item.registerItem());
    EXPECT_EQ(item.status(), LoginItem::Status::enabled);
    EXPECT_EQ(validatorErrors(LoginItem::userEntryPath()), QString());
    EXPECT_TRUE(userEntry().contains("\nIcon=com.zendarlowe.Vazu\n")) << userEntry().toStdString();
    EXPECT_TRUE(userEntry().contains("\nX-GNOME-Autostart-enabled=true\n"));

    // GLib's own reading of the entry starts exactly that file.
    const QString gio = QStandardPaths::findExecutable("gio");
    ASSERT_FALSE(gio.isEmpty()) << "gio is not installed (package libglib2.0-bin)";
    QProcess launch;
    launch.start(gio, {"launch", LoginItem::userEntryPath()});
    ASSERT_TRUE(launch.waitForFinished(10000));
    EXPECT_EQ(launch.exitCode(), 0) << launch.readAllStandardError().toStdString();
    // The launcher can return before the script has run, so the marker is polled for up to 100
    // times 50 ms, or 5 seconds.
    for (int i = 0; i < 100 && !QFileInfo::exists(marker); ++i)
        QThread::msleep(50);
    EXPECT_TRUE(QFileInfo::exists(marker));

    ASSERT_TRUE(item.unregisterItem());
    // With no system entry to mask, unregistering deletes the file instead of leaving a hidden
    // one.
    EXPECT_FALSE(QFileInfo::exists(LoginItem::userEntryPath()));
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
}

TEST_F(LoginItemTest, SystemWideEntryIsMaskedByAHiddenUserEntry)
{
    writeSystemEntry();
    const LoginItem item("/usr/bin/vazu");
    EXPECT_EQ(item.status(), LoginItem::Status::enabled);

    // The system entry stays where it is; the user entry of the same name takes precedence and
    // hides it.
    ASSERT_TRUE(item.unregisterItem());
    EXPECT_TRUE(userEntry().contains("\nHidden=true\n")) << userEntry().toStdString();
    EXPECT_EQ(validatorErrors(LoginItem::userEntryPath()), QString());
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);

    // Registering has to replace the masking file, since a leftover Hidden line would keep the
    // item off.
    ASSERT_TRUE(item.registerItem());
    EXPECT_FALSE(userEntry().contains("Hidden=true"));
    EXPECT_EQ(item.status(), LoginItem::Status::enabled);
}

TEST_F(LoginItemTest, EntriesThatSwitchThemselvesOffDoNotCount)
{
    const LoginItem item("/usr/bin/vazu");
    for (const QByteArray &off : {QByteArray("Hidden=true\n"), QByteArray("X-GNOME-Autostart-enabled=false\n")}) {
        // Opening for writing truncates the file, so the second round does not inherit the Hidden
        // line of the first.
        writeSystemEntry(off);
        EXPECT_EQ(item.status(), LoginItem::Status::notRegistered) << off.toStdString();
        // Nothing to mask: switching off leaves no file of ours.
        ASSERT_TRUE(item.unregisterItem());
        EXPECT_FALSE(QFileInfo::exists(LoginItem::userEntryPath()));
    }
}

TEST_F(LoginItemTest, AFileWhereTheAutostartFolderShouldBeFailsWithTheReason)
{
    const QString folder = QFileInfo(LoginItem::userEntryPath()).path();
    // The parent must exist, but not the folder itself, for a plain file to take the folder's
    // name.
    QDir().mkpath(QFileInfo(folder).path());
    {
        QFile file(folder);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const auto registered = LoginItem("/usr/bin/vazu").registerItem();
    ASSERT_FALSE(registered);
    EXPECT_TRUE(registered.error().description.contains(folder)) << registered.error().description.toStdString();
    // An unusable folder is an error for registerItem(), yet status() simply reports that nothing
    // is registered.
    EXPECT_EQ(LoginItem("/usr/bin/vazu").status(), LoginItem::Status::notRegistered);
    // SetUp() clears a folder at this path, not a plain file, so the test takes its own obstacle
    // away.
    QFile::remove(folder);
}
