/*
 * Installs the build tree once with cmake, then checks the programs, desktop entry, icons and
 * D-Bus service file found under the prefix. The suite set-up leaves the prefix, cmake's output
 * and the outcome in static members. Every test goes through SetUp first, so a failed install
 * shows cmake's output instead of a string of missing files.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {

// Returns what the program printed and sets exitCode. A program that cannot start, crashes or runs
// longer than two minutes gives -1, which no check here accepts.
QString run(const QString &program, const QStringList &arguments, int *exitCode)
{
    QProcess process;
    // Without merging, readAll would return standard output only, and error messages would be
    // missing from the failure text.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(120000)) {
        *exitCode = -1;
        return process.errorString();
    }
    *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAll());
}

// A file that cannot be opened reads as empty, so the caller's comparison of the contents fails.
QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One install into a prefix with a blank in it, shared by the checks.
class InstallTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new QTemporaryDir;
        // The blank makes quoting matter: an unquoted path in an Exec line would be split at "my".
        prefix_ = dir_->filePath("my prefix");
        int exitCode = 0;
        // If cmake is not found the program name is empty, the start fails with -1 and installed_
        // stays false.
        output_ = run(QStandardPaths::findExecutable("cmake"), {"--install", VAZU_BINARY_DIR, "--prefix", prefix_},
                      &exitCode);
        installed_ = exitCode == 0;
    }
    // Deleting the QTemporaryDir also removes the installed tree from the disk.
    static void TearDownTestSuite() { delete dir_; }

    // A fatal failure in SetUp keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(installed_) << output_.toStdString(); }

    static QString path(const QString &relative) { return prefix_ + '/' + relative; }

    static inline QTemporaryDir *dir_ = nullptr;
    static inline QString prefix_;
    static inline QString output_;
    static inline bool installed_ = false;
};

} // namespace

TEST_F(InstallTest, InstallsTheProgramsSideBySide)
{
    for (const char *program : {"bin/vazu", "bin/vazu-app"}) {
        const QFileInfo binary(path(program));
        EXPECT_TRUE(binary.isFile() && binary.isExecutable()) << program;
    }
    int exitCode = 0;
    const QString help = run(path("bin/vazu"), {"--help"}, &exitCode);
    EXPECT_EQ(exitCode, 0) << help.toStdString();
    EXPECT_TRUE(help.startsWith("Usage: vazu")) << help.toStdString();
}

TEST_F(InstallTest, DesktopEntryValidatesAndStartsTheInstalledBinary)
{
    const QString entry = path("share/applications/com.zendarlowe.Vazu.desktop");
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    ASSERT_FALSE(validator.isEmpty()) << "desktop-file-validate is not installed (package desktop-file-utils)";
    int exitCode = 0;
    const QString complaints = run(validator, {entry}, &exitCode);
    EXPECT_EQ(exitCode, 0) << complaints.toStdString();
    // The validator can print warnings and still exit with 0, so its output must be empty as well.
    EXPECT_EQ(complaints.trimmed(), QString());
    const QByteArray text = read(entry);
    // The line breaks on both sides pin the whole line, so nothing may follow the closing quote,
    // not even an argument.
    EXPECT_TRUE(text.contains("\nExec=\"" + QFile::encodeName(path("bin/vazu")) + "\"\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nIcon=com.zendarlowe.Vazu\n"));
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
}

TEST_F(InstallTest, IconsComeInEverySizeAndAsScalableSvg)
{
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        // Both %1 markers take the same number: 16 gives the folder 16x16.
        const QString file = path(QStringLiteral("share/icons/hicolor/%1x%1/apps/com.zendarlowe.Vazu.png").arg(size));
        const QImage image(file);
        // Stops here on a missing or unreadable file, because the pixel checks below need a loaded
        // image.
        ASSERT_FALSE(image.isNull()) << file.toStdString();
        EXPECT_EQ(image.size(), QSize(size, size)) << file.toStdString();
        // The drawing is there: the middle of the bolt is opaque, a corner is not.
        EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255) << size;
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << size;
    }
    QXmlStreamReader svg(read(path("share/icons/hicolor/scalable/apps/com.zendarlowe.Vazu.svg")));
    ASSERT_TRUE(svg.readNextStartElement());
    EXPECT_EQ(svg.name(), u"svg");
    ASSERT_TRUE(svg.readNextStartElement());
    EXPECT_EQ(svg.name(), u"path");
    EXPECT_TRUE(svg.attributes().value("d").startsWith(u"M38 4 L12 36"));
    svg.skipCurrentElement();
    // Reads on to the end so that a syntax error after the first path is found too; atEnd also
    // turns true on an error, which ends the loop.
    while (!svg.atEnd())
        svg.readNext();
    EXPECT_FALSE(svg.hasError()) << svg.errorString().toStdString();
}

TEST_F(InstallTest, BusServiceFileStartsTheInstalledBinary)
{
    const QByteArray text = read(path("share/dbus-1/services/com.zendarlowe.Vazu.service"));
    // The whole file is compared, so an extra key fails too. The path stands in single quotes
    // here, in double quotes in the desktop entry.
    EXPECT_EQ(text, "[D-BUS Service]\nName=com.zendarlowe.Vazu\nExec='" + QFile::encodeName(path("bin/vazu")) + "'\n");
}
