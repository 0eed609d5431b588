#include "window/core/CommandSuggester.h"

#include "execution/MainThread.h"
#include "platform/HomeFolder.h"
#include "stores/AliasStore.h"
#include "stores/AppSettings.h"
#include "stores/CommandHistory.h"
#include "stores/WorkflowStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <dirent.h>
#include <unistd.h>

extern char **environ;

namespace vazu {

namespace {

using Type = Suggestion::SuggestionType;

// Every entry of a folder but "." and "..", in the order the file system
// gives them; nothing when it cannot be listed.
std::optional<QStringList> listFolder(const QString &folder, QList<bool> *isExecutable = nullptr)
{
    const QByteArray native = QFile::encodeName(folder);
    DIR *dir = ::opendir(native.constData());
    if (!dir)
        return std::nullopt;
    QStringList names;
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        names.append(QFile::decodeName(name));
        if (isExecutable) {
            struct stat st {};
            const bool ok = ::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0;
            isExecutable->append(ok && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) && (st.st_mode & S_IXUSR));
        }
    }
    ::closedir(dir);
    return names;
}

bool isDirectory(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The last component and the rest, the way path functions see them: a
// trailing "/" does not count, "/" is both, and a word without "/" has no
// folder.
void splitPath(const QString &path, QString &folder, QString &name)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    if (p == QLatin1String("/")) {
        folder = name = p;
        return;
    }
    const qsizetype slash = p.lastIndexOf(u'/');
    if (slash < 0) {
        folder.clear();
        name = p;
        return;
    }
    name = p.mid(slash + 1);
    folder = p.left(slash);
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    if (folder.isEmpty())
        folder = QStringLiteral("/");
}

std::optional<QString> shellListingScript(const QString &shellPath)
{
    const QString name = QFileInfo(shellPath).fileName();
    if (name == QLatin1String("zsh"))
        return QStringLiteral("print -rl -- ${(k)commands} ${(k)builtins} ${(k)aliases} ${(k)functions}");
    if (name == QLatin1String("bash"))
        return QStringLiteral("compgen -c");
    return std::nullopt;
}

} // namespace

CommandSuggester::CommandSuggester()
    : CommandSuggester(CommandHistory::shared(), AliasStore::shared(), WorkflowStore::shared())
{
}

CommandSuggester::CommandSuggester(CommandHistory &history, AliasStore &aliases, WorkflowStore &workflows)
    : history_(history), aliases_(aliases), workflows_(workflows)
{
}

CommandSuggester::~CommandSuggester()
{
    stopping_ = true;
    queue_.flush();
}

QDateTime CommandSuggester::now() const
{
    return clock_ ? clock_() : QDateTime::currentDateTimeUtc();
}

void CommandSuggester::suggest(const QString &line, const QString &workingDirectory, Completion completion)
{
    queue_.async([this, line, workingDirectory, completion = std::move(completion)]() mutable {
        QList<Suggestion> result;
        if (!stopping_)
            result = suggestionsForLine(line, workingDirectory);
        onMainThread([completion = std::move(completion), result = std::move(result)]() mutable {
            if (completion)
                completion(std::move(result));
        });
    });
}

QList<Suggestion> CommandSuggester::suggestionsForLine(const QString &line, const QString &workingDirectory)
{
    const qsizetype space = line.lastIndexOf(u' ');
    const QString word = space < 0 ? line : line.mid(space + 1);
    if (word.isEmpty())
        return {};
    const QChar first = word.front();
    if (first == u'/' || first == u'~' || first == u'.')
        return pathSuggestions(word, workingDirectory);
    return commandSuggestions(word);
}

QList<Suggestion> CommandSuggester::commandSuggestions(const QString &word)
{
    if (word.isEmpty())
        return {};
    QList<Suggestion> result;
    QSet<QString> taken;
    auto add = [&](const QString &text, Type type, std::optional<QString> subtitle, std::optional<qint64> count,
                   qint64 priority) {
        if (taken.contains(text))
            return;
        taken.insert(text);
        result.append(Suggestion::make(text, type, std::move(subtitle), count, priority));
    };

    for (const Workflow &workflow : workflows_.workflowsWithPrefix(word))
        add(workflow.name, Type::workflow,
            workflow.description.isEmpty() ? QStringLiteral("多行工作流") : workflow.description, std::nullopt, 600);
    for (const CommandAlias &alias : aliases_.aliasesWithPrefix(word))
        add(alias.expansion, Type::alias, alias.name, std::nullopt, 500);
    for (const HistoryEntry &entry : history_.historyPrefixMatches(word)) {
        const qint64 count = std::clamp<qint64>(entry.count, 0, 100);
        add(entry.command, Type::history, std::nullopt, count, 300 + count);
    }
    for (const QString &name : commandNames(word))
        add(name, Type::command, std::nullopt, std::nullopt, 200);

    std::stable_sort(result.begin(), result.end(),
                     [](const Suggestion &a, const Suggestion &b) { return a.priority > b.priority; });
    return result;
}

QList<Suggestion> CommandSuggester::pathSuggestions(const QString &word, const QString &workingDirectory)
{
    const QString expanded = platform::expandTilde(word);
    QString folder;
    QString name;
    splitPath(expanded, folder, name);
    if (folder.isEmpty())
        return {};

    // Relative folders are where commands run, not where this program runs.
    QString listed = folder;
    if (QDir::isRelativePath(folder)) {
        const QString base = workingDirectory.isEmpty() ? AppSettings::defaultWorkingDirectory() : workingDirectory;
        listed = QDir(base).filePath(folder);
    }
    const std::optional<QStringList> entries = listFolder(listed);
    if (!entries)
        return {};

    const bool showHidden = name.startsWith(u'.');
    QStringList kept;
    for (const QString &entry : *entries) {
        if (!showHidden && entry.startsWith(u'.'))
            continue;
        if (entry.startsWith(name))
            kept.append(entry);
    }
    std::sort(kept.begin(), kept.end());
    if (kept.size() > 20)
        kept.resize(20);

    const CommandRewriter::ShellFamily family = CommandRewriter::currentShellFamily();
    const QString joiner = folder.endsWith(u'/') ? QString() : QStringLiteral("/");
    QList<Suggestion> result;
    result.reserve(kept.size());
    for (const QString &entry : kept) {
        QString text = folder + joiner + entry;
        if (isDirectory(listed + (listed.endsWith(u'/') ? QString() : QStringLiteral("/")) + entry))
            text += u'/';
        text = CommandRewriter::shellQuotePath(platform::abbreviateWithTilde(text), family);
        result.append(Suggestion::make(text, Type::path, std::nullopt, std::nullopt, 100));
    }
    return result;
}

QStringList CommandSuggester::commandNames(const QString &prefix)
{
    const QDateTime current = now();
    const double age = lastCacheUpdate_.isValid() ? double(lastCacheUpdate_.msecsTo(current)) / 1000.0
                                                  : std::numeric_limits<double>::infinity();
    if (!(age < cacheTTL && !cachedCommands_.isEmpty())) {
        std::optional<QStringList> names = shellLister_ ? shellLister_() : listShellCommands();
        if (!names)
            names = pathScanner_ ? pathScanner_() : scanPATH();
        cachedCommands_ = std::move(*names);
        lastCacheUpdate_ = current;
    }

    QStringList matches;
    auto it = std::lower_bound(cachedCommands_.cbegin(), cachedCommands_.cend(), prefix);
    for (; it != cachedCommands_.cend() && matches.size() < 20 && it->startsWith(prefix); ++it)
        matches.append(*it);
    return matches;
}

QStringList CommandSuggester::scanPATH()
{
    const QByteArray path = qgetenv("PATH");
    if (!qEnvironmentVariableIsSet("PATH"))
        return scanPATH(QString::fromLatin1(defaultPath));
    return scanPATH(QFile::decodeName(path));
}

QStringList CommandSuggester::scanPATH(const QString &pathVariable)
{
    QSet<QString> seen;
    QStringList names;
    for (const QString &folder : pathVariable.split(u':', Qt::SkipEmptyParts)) {
        QList<bool> executable;
        const std::optional<QStringList> entries = listFolder(folder, &executable);
        if (!entries)
            continue;
        for (qsizetype i = 0; i < entries->size(); ++i) {
            const QString &name = entries->at(i);
            if (name.startsWith(u'.'))
                continue;
            if (seen.contains(name))
                continue; // an earlier folder's entry of that name hides it
            seen.insert(name);
            if (executable.at(i))
                names.append(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<QStringList> CommandSuggester::listShellCommands()
{
    QString shell = AppSettings::shellPath();
    const QFileInfo info(shell);
    if (!info.isFile() || !info.isExecutable())
        shell = QStringLiteral("/bin/zsh");
    return listShellCommands(shell);
}

std::optional<QStringList> CommandSuggester::listShellCommands(const QString &shellPath)
{
    const std::optional<QString> script = shellListingScript(shellPath);
    if (!script)
        return std::nullopt;

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGCHLD, SIGQUIT, SIGHUP})
        sigaddset(&defaults, s);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    posix_spawnattr_setsigdefault(&attributes, &defaults);

    const QByteArray program = QFile::encodeName(shellPath);
    const QByteArray command = script->toUtf8();
    char *argv[] = {const_cast<char *>(program.constData()), const_cast<char *>("-l"), const_cast<char *>("-c"),
                    const_cast<char *>(command.constData()), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.constData(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        return std::nullopt;
    }

    QElapsedTimer clock;
    clock.start();
    auto remaining = [&] { return qMax<qint64>(0, shellListingTimeoutMs - clock.elapsed()); };
    auto giveUp = [&]() -> std::optional<QStringList> {
        ::kill(-pid, SIGKILL);
        ::close(fds[0]);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return std::nullopt;
    };

    QByteArray output;
    char buffer[16384];
    while (true) {
        if (stopping_ || remaining() == 0)
            return giveUp();
        pollfd p{fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, int(qMin<qint64>(remaining(), 50)));
        if (ready < 0 && errno != EINTR)
            return giveUp();
        if (ready <= 0)
            continue;
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
            output.append(buffer, n);
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        break; // end of file (or a read error: what came so far)
    }

    int status = 0;
    while (true) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR) {
            ::close(fds[0]);
            return std::nullopt;
        }
        if (stopping_ || remaining() == 0)
            return giveUp();
        ::usleep(2000);
    }
    ::close(fds[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;

    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(output);
    if (decoder.hasError())
        return std::nullopt;
    QStringList names = text.split(u'\n', Qt::SkipEmptyParts);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

} // namespace vazu
