#pragma once

#include "window/core/CommandRewriter.h"
#include "window/core/Suggestion.h"

#include "platform/SerialQueue.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vazu {

class AliasStore;
class CapturedRun;
class CommandHistory;
class WorkflowStore;

// The completion engine of one launcher window. Given the input line, it
// completes the last space-separated word: a word beginning with "/", "~" or
// "." gives path candidates (at most 20, in name order, quoted for the
// shell), any other word gives workflows (600), aliases (500, text = the
// expansion), history entries (300 + count, at most 20) and command names
// (200, at most 20), de-duplicated by text, highest priority first.
//
//     suggester.suggest("git sta", workingDirectory, [](QList<Suggestion> found) { ... });
//
// suggest() is called on the main thread; the work runs on the suggester's
// own queue ("com.zendarlowe.suggester") and the completion is called once
// per request, on the main thread, in request order. The other operations
// are the steps of that work; they may be called directly (tests, bench).
//
// Command names are cached for 60 s. They come from the user's shell (zsh:
// its command, builtin, alias and function tables; bash: compgen -c), run as
// a login shell with stdin from /dev/null in its own process group and cut
// off after 3 s; else from a scan of PATH, whose folders are listed in the
// background when the suggester is made.
class CommandSuggester {
public:
    using Completion = std::function<void(QList<Suggestion>)>;
    using Clock = std::function<QDateTime()>;
    using NameSource = std::function<std::optional<QStringList>()>;

    static constexpr double cacheTTL = 60.0;
    static constexpr int shellListingTimeoutMs = 3000;
    static constexpr const char *defaultPath = "/usr/bin:/bin:/usr/sbin:/sbin:/usr/local/bin:/opt/homebrew/bin";

    // Uses the shared history, alias and workflow stores.
    CommandSuggester();
    CommandSuggester(CommandHistory &history, AliasStore &aliases, WorkflowStore &workflows);
    // Stops a running shell listing and waits for queued work.
    ~CommandSuggester();
    CommandSuggester(const CommandSuggester &) = delete;
    CommandSuggester &operator=(const CommandSuggester &) = delete;

    // Relative paths are completed against workingDirectory (empty: the
    // default working directory).
    void suggest(const QString &line, const QString &workingDirectory, Completion completion);

    QList<Suggestion> suggestionsForLine(const QString &line, const QString &workingDirectory);
    QList<Suggestion> commandSuggestions(const QString &word);
    QList<Suggestion> pathSuggestions(const QString &word, const QString &workingDirectory);
    // The first 20 cached names that start with prefix; refills a cache that
    // is empty or 60 s old.
    QStringList commandNames(const QString &prefix);

    // Executable names (regular files or symbolic links with the owner's
    // execute bit; a name belongs to its first folder) in the folders of
    // pathVariable, sorted. The folders' listings are kept between scans
    // (see PathScanCache).
    static QStringList scanPATH(const QString &pathVariable);
    // scanPATH of pathVariable().
    static QStringList scanPATH();
    // $PATH, or defaultPath when PATH is not set.
    static QString pathVariable();
    // The names the user's shell knows, sorted; none when the shell is not
    // zsh or bash, fails, times out or prints something that is not UTF-8.
    std::optional<QStringList> listShellCommands();
    // The same for a given shell program.
    std::optional<QStringList> listShellCommands(const QString &shellPath);

    // For tests: where names and "now" come from.
    void setShellLister(NameSource lister) { shellLister_ = std::move(lister); }
    void setPathScanner(std::function<QStringList()> scanner) { pathScanner_ = std::move(scanner); }
    void setClock(Clock clock) { clock_ = std::move(clock); }

private:
    QDateTime now() const;

    CommandHistory &history_;
    AliasStore &aliases_;
    WorkflowStore &workflows_;
    NameSource shellLister_;
    std::function<QStringList()> pathScanner_;
    Clock clock_;
    QStringList cachedCommands_;
    QDateTime lastCacheUpdate_;
    std::atomic<bool> stopping_{false};
    std::mutex listingMutex_;              // guards listing_
    std::shared_ptr<CapturedRun> listing_; // the shell listing in flight
    // Last, so that it is the first member to go: queued work still sees
    // every other member.
    platform::SerialQueue queue_{QStringLiteral("com.zendarlowe.suggester")};
};

} // namespace vazu
