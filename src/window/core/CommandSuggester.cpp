/*
 * Completes the last word of a typed line, as a path when it starts with "/", "~" or "." and
 * otherwise as a command from workflows, aliases, history and command names. suggest runs this on
 * queue_ and hands the list to the main thread. Command names come from a timed cache, filled by
 * asking the user's shell or, when that gives nothing, from a scan of the PATH folders. stopping_
 * and listing_, the latter guarded by listingMutex_, let the destructor cut short a shell listing
 * in progress.
 */
#include "window/core/CommandSuggester.h"

#include "execution/CapturedRun.h"
#include "execution/MainThread.h"
#include "execution/ShellLine.h"
#include "window/core/PathScanCache.h"
#include "platform/HomeFolder.h"
#include "stores/AliasStore.h"
#include "stores/AppSettings.h"
#include "stores/CommandHistory.h"
#include "stores/WorkflowStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <sys/types.h>
#include <dirent.h>

namespace vazu {

namespace {

using Type = Suggestion::SuggestionType;

// Every entry of a folder but "." and "..", in the order the file system
// gives them; nothing when it cannot be listed.
std::optional<QStringList> listFolder(const QString &folder)
{
    const QByteArray native = QFile::encodeName(folder);
    DIR *dir = ::opendir(native.constData());
    if (!dir)
        return std::nullopt;
    QStringList names;
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        // Only the exact names "." and ".." are dropped; "..a" stays because its third character
        // is not the terminator.
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        names.append(QFile::decodeName(name));
    }
    ::closedir(dir);
    return names;
}

// stat follows symbolic links, so a link to a folder counts as one; a dangling link or any other
// failure gives false.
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
    // /usr/lib/ gives folder /usr and name lib; /usr gives / and usr; a//b gives a and b; .. alone
    // gives an empty folder.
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

// Each script prints one name per line, the form listShellCommands splits. Shells other than zsh
// and bash have none, which sends commandNames to the PATH scan.
std::optional<QString> shellListingScript(const QString &shellPath)
{
    const QString name = QFileInfo(shellPath).fileName();
    if (name == QLatin1String("zsh"))
        // zsh hashes every name in the PATH folders unless told to keep
        // only what it could run: folders and plain files are no commands.
        return QStringLiteral("setopt HASH_EXECUTABLES_ONLY; "
                              "print -rl -- ${(k)commands} ${(k)builtins} ${(k)aliases} ${(k)functions}");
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
    // The PATH folders are listed now, off the typing path; later scans
    // only look at the folders' times.
    PathScanCache::shared().refreshInBackground(pathVariable());
}

CommandSuggester::~CommandSuggester()
{
    // The flag is set before the lock is taken, so a listing that registers after this block sees
    // it and cancels itself. The flush comes last because queued tasks use this object.
    stopping_ = true;
    {
        std::lock_guard lock(listingMutex_);
        if (listing_)
            listing_->cancel();
    }
    queue_.flush();
}

QDateTime CommandSuggester::now() const
{
    return clock_ ? clock_() : QDateTime::currentDateTimeUtc();
}

void CommandSuggester::suggest(const QString &line, const QString &workingDirectory, Completion completion)
{
    // The task copies the line and folder but holds a bare this, so the object must outlive it.
    // When stopping, the completion is still handed on, with an empty list.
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
    // For "ls ./sr" the word is ./sr; a line ending in a space gives an empty word and no
    // suggestions.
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
    // The first source to offer a text keeps it, so the order of the loops below decides which
    // type a duplicate shows as.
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
        // A count of 250 becomes 100 and priority 400, so history stays between command names at
        // 200 and aliases at 500.
        const qint64 count = std::clamp<qint64>(entry.count, 0, 100);
        add(entry.command, Type::history, std::nullopt, count, 300 + count);
    }
    for (const QString &name : commandNames(word))
        add(name, Type::command, std::nullopt, std::nullopt, 200);

    // A stable sort keeps entries of equal priority in the order their source gave them.
    std::stable_sort(result.begin(), result.end(),
                     [](const Suggestion &a, const Suggestion &b) { return a.priority > b.priority; });
    return result;
}

QList<Suggestion> CommandSuggester::pathSuggestions(const QString &word, const QString &workingDirectory)
{
    // The expanded word is split into folder and name: "./src/ma" lists ./src for names starting
    // with ma, while "./src/" lists . for names starting with src.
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
    // Sorting comes before the cut, because the file system gives no useful order and the 20 kept
    // are to be the first by name.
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
        // Quoting comes last, so that the slash added for a folder lands inside the quotes while a
        // leading ~/ stays outside.
        text = CommandRewriter::shellQuotePath(platform::abbreviateWithTilde(text), family);
        result.append(Suggestion::make(text, Type::path, std::nullopt, std::nullopt, 100));
    }
    return result;
}

QStringList CommandSuggester::commandNames(const QString &prefix)
{
    const QDateTime current = now();
    // With no earlier update the age is infinite, which forces a listing; an empty cache is
    // rebuilt too, however young.
    const double age = lastCacheUpdate_.isValid() ? double(lastCacheUpdate_.msecsTo(current)) / 1000.0
                                                  : std::numeric_limits<double>::infinity();
    if (!(age < cacheTTL && !cachedCommands_.isEmpty())) {
        // The shell is asked first because it also knows aliases, builtins and functions, which no
        // PATH folder holds.
        std::optional<QStringList> names = shellLister_ ? shellLister_() : listShellCommands();
        if (!names)
            // On the typing path: a changed folder is listed in the background.
            names = pathScanner_ ? pathScanner_()
                                 : PathScanCache::shared().names(pathVariable(), PathScanCache::Freshness::kept);
        cachedCommands_ = std::move(*names);
        lastCacheUpdate_ = current;
    }

    QStringList matches;
    // The binary search needs the cache sorted in QString order, so every source must deliver it
    // that way. For prefix gi in gcc, git, gitk, grep it lands on git, takes gitk too and stops at
    // grep.
    auto it = std::lower_bound(cachedCommands_.cbegin(), cachedCommands_.cend(), prefix);
    for (; it != cachedCommands_.cend() && matches.size() < 20 && it->startsWith(prefix); ++it)
        matches.append(*it);
    return matches;
}

QString CommandSuggester::pathVariable()
{
    // A PATH that is set but empty stays empty; only an unset one takes the default.
    if (!qEnvironmentVariableIsSet("PATH"))
        return QString::fromLatin1(defaultPath);
    return QFile::decodeName(qgetenv("PATH"));
}

QStringList CommandSuggester::scanPATH()
{
    return scanPATH(pathVariable());
}

QStringList CommandSuggester::scanPATH(const QString &pathVariable)
{
    return PathScanCache::shared().names(pathVariable);
}

std::optional<QStringList> CommandSuggester::listShellCommands()
{
    return listShellCommands(ShellLine::userShell());
}

std::optional<QStringList> CommandSuggester::listShellCommands(const QString &shellPath)
{
    const std::optional<QString> script = shellListingScript(shellPath);
    if (!script)
        return std::nullopt;

    ShellLine line;
    line.shell = shellPath;
    line.command = *script;
    line.timeLimit = shellListingTimeoutMs / 1000.0;
    CapturedRun::Options options = line.runOptions();
    options.input = ChildProcess::Input::Null;
    options.endAtLimit = true; // a descendant that keeps the pipe does not hold the listing

    struct Wait {
        std::mutex mutex;
        std::condition_variable ended;
        std::optional<CapturedRun::Outcome> outcome;
    };
    // Shared with the callback, which may still be releasing the mutex when this function has
    // already taken the outcome and returned.
    auto wait = std::make_shared<Wait>();
    auto started = CapturedRun::start(std::move(options), [wait](CapturedRun::Outcome outcome) {
        std::lock_guard lock(wait->mutex);
        wait->outcome = std::move(outcome);
        wait->ended.notify_all();
    });
    auto *run = std::get_if<std::shared_ptr<CapturedRun>>(&started);
    if (!run)
        return std::nullopt;
    {
        // The destructor may have held this lock before listing_ was set and found nothing to
        // cancel; checking stopping_ under the same lock covers that case.
        std::lock_guard lock(listingMutex_);
        listing_ = *run;
        if (stopping_)
            (*run)->cancel();
    }
    std::optional<CapturedRun::Outcome> outcome;
    {
        std::unique_lock lock(wait->mutex);
        wait->ended.wait(lock, [&] { return wait->outcome.has_value(); });
        outcome = std::move(wait->outcome);
    }
    {
        std::lock_guard lock(listingMutex_);
        listing_.reset();
    }
    // A listing that failed or was cut short counts as none, so that a partial list is not cached.
    if (outcome->timedOut || outcome->cancelled || outcome->status != 0)
        return std::nullopt;

    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(outcome->output);
    // The assignment to QString above does the decoding, so the error state can be read only after
    // it.
    if (decoder.hasError())
        return std::nullopt;
    QStringList names = text.split(u'\n', Qt::SkipEmptyParts);
    // A name can be printed twice, for instance as an alias and as a program. unique removes only
    // neighbours, hence the sort first, and commandNames relies on that order as well.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

} // namespace vazu
