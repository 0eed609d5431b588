// ./vazu.sh run builds what the launcher needs and nothing more; build (and
// test) build everything. The script runs from a copy, among stand-ins for
// cmake and dpkg-query that record what they were asked, and a stand-in
// launcher, so nothing is built or started for real.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

void writeScript(const QString &path, const QByteArray &body)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + body);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

class RunScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The data folder is tests/packaging/fixtures of the source tree.
        const QString source = QDir::cleanPath(QStringLiteral(VAZU_TEST_DATA_DIR "/../../../vazu.sh"));
        ASSERT_TRUE(QFile::copy(source, dir.filePath("vazu.sh"))) << source.toStdString();
        QFile::setPermissions(dir.filePath("vazu.sh"), QFile::ReadOwner | QFile::ExeOwner);
        QDir(dir.path()).mkpath("bin");
        QDir(dir.path()).mkpath("build");
        log = dir.filePath("log");
        writeScript(dir.filePath("bin/cmake"), "echo \"cmake $*\" >> '" + log.toUtf8() + "'\n");
        writeScript(dir.filePath("bin/dpkg-query"), "printf 'install ok installed'\n");
        writeScript(dir.filePath("build/vazu"), "echo \"launcher $*\" >> '" + log.toUtf8() + "'\n");
    }

    // The lines the stand-ins wrote while the script ran `command`.
    QStringList run(const QString &command)
    {
        QFile::remove(log);
        QProcess script;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PATH", dir.filePath("bin") + ':' + environment.value("PATH"));
        environment.remove("CI");
        script.setProcessEnvironment(environment);
        script.setProcessChannelMode(QProcess::MergedChannels);
        script.start(dir.filePath("vazu.sh"), {command});
        EXPECT_TRUE(script.waitForFinished(30000));
        EXPECT_EQ(script.exitCode(), 0) << script.readAll().toStdString();
        QFile file(log);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir dir;
    QString log;
};

TEST_F(RunScriptTest, RunBuildsOnlyTheLauncherAndStartsIt)
{
    const QStringList lines = run("run");
    ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith("cmake -S " + dir.path() + " -B " + dir.path() + "/build -G Ninja"));
    EXPECT_TRUE(lines[1].startsWith("cmake --build " + dir.path() + "/build -j "));
    EXPECT_TRUE(lines[1].endsWith(" --target vazu vazu-app")) << lines[1].toStdString();
    EXPECT_EQ(lines[2].trimmed(), "launcher");
}

TEST_F(RunScriptTest, BuildBuildsEverything)
{
    const QStringList lines = run("build");
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[1].startsWith("cmake --build " + dir.path() + "/build -j "));
    EXPECT_FALSE(lines[1].contains("--target")) << lines[1].toStdString();
}

} // namespace
