#include "execution/ShellLine.h"

#include "execution/CommandExecutor.h"
#include "platform/Executable.h"
#include "stores/AppSettings.h"
#include "stores/PathStore.h"

namespace vazu {

QString ShellLine::line() const
{
    const QString wrapped = CommandExecutor::wrapWithCustomPath(command, !pathSuffix.isEmpty(), pathSuffix);
    return closeInputFirst ? QStringLiteral("exec </dev/null; ") + wrapped : wrapped;
}

QString ShellLine::program() const
{
    return elevation.isEmpty() ? shell : elevation.front();
}

QStringList ShellLine::arguments() const
{
    QStringList arguments;
    if (!elevation.isEmpty()) {
        arguments = elevation.mid(1);
        arguments.append(shell);
    }
    if (login)
        arguments.append(QStringLiteral("-l"));
    arguments.append(QStringLiteral("-c"));
    arguments.append(line());
    return arguments;
}

namespace {
template <typename Options>
Options optionsOf(const ShellLine &line)
{
    Options options;
    options.program = line.program();
    options.arguments = line.arguments();
    options.workingDirectory = line.workingDirectory;
    return options;
}
} // namespace

CapturedRun::Options ShellLine::runOptions() const
{
    auto options = optionsOf<CapturedRun::Options>(*this);
    options.timeLimit = timeLimit;
    return options;
}

ChildProcess::Options ShellLine::childOptions() const
{
    return optionsOf<ChildProcess::Options>(*this);
}

QString ShellLine::userShell()
{
    // The same test as AppSettings::isZsh, so the shell run and the shell
    // the line is built for are always one.
    const QString shell = AppSettings::shellPath();
    return platform::isExecutableFile(shell) ? shell : QStringLiteral("/bin/zsh");
}

QString ShellLine::customPathSuffix()
{
    return AppSettings::customPathsEnabled() ? PathStore::shared().pathSuffix() : QString();
}

} // namespace vazu
