/*
 * Points HOME and the XDG variables of the process at one temporary folder, which home() reports
 * afterwards.
 */
#include "support/TestEnvironment.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace vazu::test {

namespace {
std::unique_ptr<QTemporaryDir> &homeDir()
{
    // Created empty, filled by install() and destroyed at process exit, when QTemporaryDir deletes
    // the folder with its content.
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}

void setPath(const char *name, const QString &path)
{
    QDir().mkpath(path);
    qputenv(name, QFile::encodeName(path));
}
} // namespace

void TestEnvironment::install()
{
    auto &dir = homeDir();
    // A repeated call keeps the first folder, so paths already handed out stay valid.
    if (dir)
        return;
    dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/vazu-test-XXXXXX");
    const QString home = dir->path();
    setPath("HOME", home);
    setPath("XDG_CONFIG_HOME", home + "/.config");
    setPath("XDG_DATA_HOME", home + "/.local/share");
    setPath("XDG_CACHE_HOME", home + "/.cache");
    setPath("XDG_STATE_HOME", home + "/.local/state");
    qunsetenv("ZDOTDIR");
    // Unset and empty count alike here; a platform already chosen is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

QString TestEnvironment::home()
{
    return homeDir() ? homeDir()->path() : QString();
}

bool serviceAvailable(const char *variable)
{
    return qEnvironmentVariable(variable) == QLatin1String("1");
}

} // namespace vazu::test
