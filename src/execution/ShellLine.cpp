/*
 * Turns the plain fields of a shell run into what a process launch needs. line() composes the text
 * that follows -c, program() and arguments() divide the elevation between the started program and
 * its arguments, and both option builders draw on those same methods.
 */
#include "execution/ShellLine.h"

#include "execution/CommandExecutor.h"
#include "execution/LineSettings.h"

namespace vazu {

QString ShellLine::line() const
{
    // Wrapped first, so that the input redirection stands before the PATH export and the command
    // alike.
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
        // With {"/usr/bin/sudo", "-S", "-k"} the list begins -S, -k, then the shell; program()
        // gives the first entry.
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
    return LineSettings::current().shell;
}

QString ShellLine::customPathSuffix()
{
    return LineSettings::current().pathSuffix;
}

} // namespace vazu
