#include "remote/RemoteCommandHandlers.h"

#include "remote/OwnFolders.h"
#include "remote/RemoteExecPayload.h"

#include "base/QueuedCall.h"
#include "corvessan/Frame.h"
#include "execution/CapturedRun.h"
#include "execution/ShellLine.h"
#include "execution/ProcessReactor.h"
#include "platform/AtomicFile.h"
#include "platform/HomeFolder.h"
#include "platform/SerialQueue.h"
#include "stores/AliasStore.h"
#include "stores/CommandHistory.h"
#include "stores/RemoteAccessPolicyStore.h"

#include <QCoreApplication>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>

namespace vazu::remote {

using corvessan::ClientMessage;
using corvessan::ServerMessage;

namespace {

struct KindRoute {
    const char *kind;
    RemoteCapability capability;
};
constexpr KindRoute kindRoutes[] = {
    {"command", RemoteCapability::execCommand},   {"workflow", RemoteCapability::runWorkflow},
    {"sudo", RemoteCapability::sudoCommand},      {"alias", RemoteCapability::modifyAliases},
    {"history", RemoteCapability::modifyHistory}, {"file", RemoteCapability::fileAccess},
};

QString expandTilde(const QString &path)
{
    return platform::expandTilde(path);
}

// Splits at the first space into at most two parts, dropping empty parts:
// the spaces before the word give empty parts and are skipped, the rest is
// what follows the space after the word, as sent ("  list" is the word list;
// "read  a b" the word read and the rest " a b").
QStringList splitOnce(const QString &text)
{
    qsizetype start = 0;
    while (start < text.size() && text.at(start) == u' ')
        ++start;
    if (start == text.size())
        return {};
    const qsizetype space = text.indexOf(u' ', start);
    if (space < 0)
        return {text.mid(start)};
    const QString rest = text.mid(space + 1);
    if (rest.isEmpty())
        return {text.mid(start, space - start)};
    return {text.mid(start, space - start), rest};
}

QString trimBlanks(const QString &text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && (text.at(start) == u' ' || text.at(start) == u'\t'))
        ++start;
    while (end > start && (text.at(end - 1) == u' ' || text.at(end - 1) == u'\t'))
        --end;
    return text.mid(start, end - start);
}

int boundedCount(const QStringList &words, qsizetype index, int fallback, int maximum)
{
    int value = fallback;
    if (index < words.size()) {
        bool ok = false;
        const qlonglong parsed = words.at(index).toLongLong(&ok, 10);
        if (ok)
            value = parsed < 1 ? 0 : int(std::min<qlonglong>(parsed, maximum));
    }
    if (value < 1)
        return 0;
    return std::min(value, maximum);
}

QByteArray historyLines(const QList<HistoryEntry> &entries)
{
    QStringList lines;
    for (const HistoryEntry &entry : entries)
        lines.append(QString::number(entry.count) + QLatin1Char('\t') + entry.command);
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

// Where requests are taken up: spawning and the sub-commands are short, and
// the processes themselves run on their own. One queue for the process, so
// that no handler's last reference can end up owning the thread it runs on.
platform::SerialQueue &dispatchQueue()
{
    static platform::SerialQueue queue(QStringLiteral("com.zendarlowe.remote.handlers"));
    return queue;
}

// A grandchild that keeps the pipes open must not hold the reply back.
constexpr double drainAfterExit = 1.0;

// How often a paused run looks whether its channel has caught up.
constexpr double backlogPollInterval = 0.01;

} // namespace

// One shell or administrator run: its output streamed to the channel in the
// order read, then done once the process has exited and both pipes are
// drained. Reading pauses while the channel is behind.
struct ProcessRun : std::enable_shared_from_this<ProcessRun> {
    std::shared_ptr<corvessan::SecureChannel> channel;
    QString id;
    QString client;
    // Output handed to the channel whose send has not completed yet.
    std::atomic<qint64> inFlight{0};

    std::mutex lock;
    std::shared_ptr<CapturedRun> run; // set once started
    bool stopped = false;             // the server stops: nothing more is sent
    bool paused = false;
    std::uint64_t pollTimer = 0;

    qint64 backlog() const { return inFlight.load() + channel->unsentBytes(); }

    // On the process reactor.
    void forward(ChildProcess::Stream stream, const QByteArray &chunk)
    {
        if (chunk.isEmpty())
            return;
        std::shared_ptr<CapturedRun> toPause;
        {
            std::lock_guard guard(lock);
            if (stopped)
                return;
            send(stream, chunk);
            if (paused || backlog() <= RemoteCommandHandlers::outputBacklogLimit)
                return;
            paused = true;
            toPause = run;
            schedulePollLocked();
        }
        // From this handler the pause holds at once: no further chunk is read.
        if (toPause)
            toPause->pauseReading();
    }

    // Under lock.
    void send(ChildProcess::Stream stream, const QByteArray &chunk)
    {
        inFlight += chunk.size();
        std::weak_ptr<ProcessRun> weak = weak_from_this();
        const qint64 size = chunk.size();
        channel->send(ServerMessage::output(id,
                                            stream == ChildProcess::Stream::Output ? ServerMessage::Stream::Stdout
                                                                                   : ServerMessage::Stream::Stderr,
                                            chunk),
                      [weak, size](const corvessan::Result<void, corvessan::ChannelError> &) {
                          if (auto self = weak.lock())
                              self->inFlight -= size;
                      });
    }

    void schedulePollLocked()
    {
        std::weak_ptr<ProcessRun> weak = weak_from_this();
        pollTimer = ProcessReactor::shared().addTimer(backlogPollInterval, [weak] {
            if (auto self = weak.lock())
                self->poll();
        });
    }

    void poll()
    {
        std::shared_ptr<CapturedRun> toResume;
        {
            std::lock_guard guard(lock);
            pollTimer = 0;
            if (!paused)
                return;
            if (backlog() > RemoteCommandHandlers::outputBacklogResume)
                return schedulePollLocked();
            paused = false;
            toResume = run;
        }
        if (toResume)
            toResume->resumeReading();
    }

    void finished(const CapturedRun::Outcome &outcome)
    {
        std::lock_guard guard(lock);
        if (pollTimer)
            ProcessReactor::shared().cancelTimer(pollTimer);
        pollTimer = 0;
        paused = false;
        if (!stopped)
            channel->send(ServerMessage::done(id, outcome.status, QStringLiteral("/")));
        stopped = true;
        run.reset();
    }
};

void sendError(const std::shared_ptr<corvessan::SecureChannel> &channel, const std::optional<QString> &id,
               const QString &message)
{
    channel->send(ServerMessage::error(id, message));
}

bool RemoteCommandHandlers::fitsOneFrame(qsizetype size)
{
    // Base64 of the bytes, the JSON around them and the sealed box's overhead.
    const qint64 encoded = 4 * ((qint64(size) + 2) / 3) + 512 + 28;
    return encoded <= corvessan::Frame::maxPayloadSize;
}

void sendText(const std::shared_ptr<corvessan::SecureChannel> &channel, const QString &id, const QByteArray &bytes)
{
    if (!RemoteCommandHandlers::fitsOneFrame(bytes.size())) {
        sendError(channel, id, QStringLiteral("reply too large for one frame: %1 bytes").arg(bytes.size()));
        return;
    }
    std::weak_ptr<corvessan::SecureChannel> weak = channel;
    channel->send(ServerMessage::output(id, ServerMessage::Stream::Stdout, bytes),
                  [weak, id](const corvessan::Result<void, corvessan::ChannelError> &sent) {
                      auto self = weak.lock();
                      if (!self)
                          return;
                      if (sent)
                          self->send(ServerMessage::done(id, 0, QStringLiteral("/")));
                      else
                          self->send(ServerMessage::error(id, sent.error().errorDescription()));
                  });
}

std::shared_ptr<RemoteCommandHandlers> RemoteCommandHandlers::create(Options options)
{
    return std::shared_ptr<RemoteCommandHandlers>(new RemoteCommandHandlers(std::move(options)));
}

RemoteCommandHandlers::RemoteCommandHandlers(Options options) : options_(std::move(options))
{
    if (!options_.policy)
        options_.policy = &RemoteAccessPolicyStore::shared();
    if (!options_.aliases)
        options_.aliases = &AliasStore::shared();
    if (!options_.history)
        options_.history = &CommandHistory::shared();
    if (options_.ownFolders.isEmpty())
        options_.ownFolders = ownfolders::defaults();
}

void RemoteCommandHandlers::handle(const ClientMessage &message, const Channel &channel, const QString &client)
{
    QString id, cmd, kind = QStringLiteral("command");
    double timeout = 0;
    if (const auto *exec = message.get<ClientMessage::Exec>()) {
        id = exec->id;
        cmd = exec->cmd;
        timeout = exec->timeout;
    } else if (const auto *custom = message.get<ClientMessage::Custom>();
               custom && custom->type == QLatin1String(execV2Type)) {
        auto payload = RemoteExecPayload::fromJson(custom->payload);
        if (!payload) {
            sendError(channel, std::nullopt, QStringLiteral("invalid exec-v2 payload"));
            return;
        }
        id = payload->id;
        cmd = payload->cmd;
        kind = payload->kind;
        timeout = payload->timeout;
    } else {
        return; // cancel, ping and other custom types carry nothing to act on
    }

    RemoteCapability capability = RemoteCapability::execCommand;
    QString route = QStringLiteral("command");
    for (const KindRoute &r : kindRoutes)
        if (kind == QLatin1String(r.kind)) {
            capability = r.capability;
            route = kind;
        }
    if (auto refusal = options_.policy->checkRemoteCommand(cmd, capability)) {
        sendError(channel, id, *refusal);
        return;
    }

    auto self = shared_from_this();
    dispatchQueue().async([self, route, cmd, id, timeout, channel, client] {
        if (route == QLatin1String("alias"))
            return self->handleAlias(cmd, id, channel);
        if (route == QLatin1String("history"))
            return self->handleHistory(cmd, id, channel);
        if (route == QLatin1String("file"))
            return self->handleFile(cmd, id, channel);
        ShellLine line;
        line.shell = self->options_.shell;
        line.command = cmd;
        if (route == QLatin1String("sudo"))
            line.elevation = {self->options_.elevate};
        self->runProcess(line.program(), line.arguments(), id, timeout, channel, client);
    });
}

void RemoteCommandHandlers::runProcess(const QString &program, const QStringList &arguments, const QString &id,
                                       double timeout, const Channel &channel, const QString &client)
{
    {
        std::lock_guard guard(runsLock_);
        if (!client.isEmpty() && revoked_.contains(client))
            return; // removed while the request waited here
    }
    auto process = std::make_shared<ProcessRun>();
    process->channel = channel;
    process->id = id;
    process->client = client;

    CapturedRun::Options options;
    options.program = program;
    options.arguments = arguments;
    options.input = ChildProcess::Input::Null;
    // The request's timeout, with the client's own margin, ends the whole
    // group and the run, however far behind its reader is.
    options.timeLimit = std::isfinite(timeout) && timeout > 0 ? std::min(timeout, 86400.0) + 2 : 0;
    options.endAtLimit = true;
    options.drainAfterExit = drainAfterExit;
    auto started = CapturedRun::start(
        std::move(options),
        [process](ChildProcess::Stream stream, const QByteArray &chunk) { process->forward(stream, chunk); },
        [process](CapturedRun::Outcome outcome) { process->finished(outcome); });
    if (auto *failure = std::get_if<ChildProcess::SpawnError>(&started)) {
        sendError(channel, id, failure->description);
        return;
    }
    auto run = std::get<std::shared_ptr<CapturedRun>>(started);
    bool revoked = false;
    {
        std::lock_guard runsGuard(runsLock_);
        std::erase_if(runs_, [](const std::weak_ptr<ProcessRun> &r) { return r.expired(); });
        runs_.push_back(process);
        revoked = !client.isEmpty() && revoked_.contains(client);
    }
    bool behind = false;
    {
        std::lock_guard guard(process->lock);
        if (process->stopped)
            return; // over already
        process->run = run;
        behind = process->paused;
    }
    if (behind)
        run->pauseReading(); // behind before it was known here
    if (revoked)
        stopRuns({process}, revokedKillAfter); // removed while it started
}

void RemoteCommandHandlers::stopAll()
{
    std::vector<std::shared_ptr<ProcessRun>> runs;
    {
        std::lock_guard guard(runsLock_);
        for (const auto &weak : runs_)
            if (auto process = weak.lock())
                runs.push_back(std::move(process));
        runs_.clear();
    }
    stopRuns(runs, 0.1);
}

void RemoteCommandHandlers::endRunsOf(const QString &client)
{
    if (client.isEmpty())
        return;
    std::vector<std::shared_ptr<ProcessRun>> runs;
    {
        std::lock_guard guard(runsLock_);
        revoked_.insert(client);
        for (const auto &weak : runs_)
            if (auto process = weak.lock(); process && process->client == client)
                runs.push_back(std::move(process));
    }
    stopRuns(runs, revokedKillAfter);
}

void RemoteCommandHandlers::stopRuns(const std::vector<std::shared_ptr<ProcessRun>> &runs, double killAfter)
{
    for (const auto &process : runs) {
        std::shared_ptr<CapturedRun> run;
        {
            std::lock_guard guard(process->lock);
            process->stopped = true;
            run = process->run;
        }
        if (run) {
            run->cancel(killAfter);
            run->resumeReading(); // a paused run reads on to its end, sending nothing
        }
    }
}

void RemoteCommandHandlers::handleAlias(const QString &text, const QString &id, const Channel &channel)
{
    AliasStore *store = options_.aliases;
    // The alias store lives on the GUI thread.
    base::postTo(QCoreApplication::instance(), [store, text, id, channel] {
        const QStringList parts = splitOnce(text);
        if (parts.isEmpty())
            return sendError(channel, id, QStringLiteral("alias: missing subcommand"));
        const QString word = parts.at(0).toLower();
        if (word == QLatin1String("list")) {
            QStringList lines;
            for (const CommandAlias &alias : store->aliases())
                lines.append(alias.name + QLatin1Char('\t') + alias.expansion);
            return sendText(channel, id, (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        }
        if (word == QLatin1String("add")) {
            const QString usage = QStringLiteral("alias add <name> <expansion>");
            if (parts.size() < 2)
                return sendError(channel, id, usage);
            // The name is the rest's first word, however many spaces lead to it.
            QString rest = parts.at(1);
            while (rest.startsWith(u' '))
                rest.remove(0, 1);
            const qsizetype space = rest.indexOf(u' ');
            const QString name = space < 0 ? rest : rest.left(space);
            const QString expansion = space < 0 ? QString() : trimBlanks(rest.mid(space + 1));
            if (name.isEmpty() || expansion.isEmpty())
                return sendError(channel, id, usage);
            store->setAlias(name, expansion);
            return sendText(channel, id, "ok\n");
        }
        if (word == QLatin1String("remove")) {
            if (parts.size() < 2)
                return sendError(channel, id, QStringLiteral("alias remove <name>"));
            const QString name = trimBlanks(parts.at(1));
            QList<CommandAlias> list = store->aliases();
            list.removeIf([&name](const CommandAlias &alias) { return alias.name == name; });
            store->setAliases(list);
            store->saveAliases();
            return sendText(channel, id, "ok\n");
        }
        sendError(channel, id, QStringLiteral("unknown alias subcommand: ") + parts.at(0));
    });
}

void RemoteCommandHandlers::handleHistory(const QString &text, const QString &id, const Channel &channel)
{
    CommandHistory &history = *options_.history;
    QStringList words = text.split(u' ');
    words.removeAll(QString());
    if (words.isEmpty())
        return sendError(channel, id, QStringLiteral("history: missing subcommand"));
    const QString word = words.at(0).toLower();
    if (word == QLatin1String("list")) {
        const int count = boundedCount(words, 1, historyListDefault, historyListMax);
        QList<HistoryEntry> all = history.allEntries();
        CommandHistory::sortByLastUsed(all);
        return sendText(channel, id, historyLines(all.mid(0, count)));
    }
    if (word == QLatin1String("search")) {
        if (words.size() < 2)
            return sendError(channel, id, QStringLiteral("history search <query> [limit]"));
        const int limit = boundedCount(words, 2, historySearchDefault, historySearchMax);
        return sendText(channel, id, historyLines(history.searchHistory(words.at(1)).mid(0, limit)));
    }
    if (word == QLatin1String("clear")) {
        history.clearAll();
        return sendText(channel, id, "ok\n");
    }
    sendError(channel, id, QStringLiteral("unknown history subcommand: ") + words.at(0));
}

void RemoteCommandHandlers::handleFile(const QString &text, const QString &id, const Channel &channel)
{
    const QStringList parts = splitOnce(text);
    if (parts.isEmpty())
        return sendError(channel, id, QStringLiteral("file: missing subcommand"));
    const QString word = parts.at(0).toLower();
    if (word == QLatin1String("read")) {
        if (parts.size() < 2)
            return sendError(channel, id, QStringLiteral("file read <path>"));
        auto data = platform::readWholeFile(expandTilde(parts.at(1)));
        if (!data)
            return sendError(channel, id, data.error().description);
        return sendText(channel, id, *data);
    }
    if (word == QLatin1String("write")) {
        const QString usage = QStringLiteral("file write <path>\\n<content>");
        if (parts.size() < 2 || !parts.at(1).contains(u'\n'))
            return sendError(channel, id, usage);
        const QString rest = parts.at(1);
        const qsizetype lineBreak = rest.indexOf(u'\n');
        const QString path = expandTilde(rest.left(lineBreak));
        if (ownfolders::writesInto(path, options_.ownFolders))
            return sendError(channel, id,
                             QStringLiteral("file write refused: ") + path
                                 + QStringLiteral(" is in this program's own settings, data or autostart folders"));
        auto written = platform::writeFileAtomically(path, rest.mid(lineBreak + 1).toUtf8());
        if (!written)
            return sendError(channel, id, written.error().description);
        return sendText(channel, id, "ok\n");
    }
    if (word == QLatin1String("list")) {
        if (parts.size() < 2)
            return sendError(channel, id, QStringLiteral("file list <path>"));
        const QByteArray path = expandTilde(parts.at(1)).toLocal8Bit();
        DIR *folder = ::opendir(path.constData());
        if (!folder)
            return sendError(channel, id, QString::fromLocal8Bit(std::strerror(errno)));
        QStringList names;
        while (const dirent *entry = ::readdir(folder)) {
            const QString name = QString::fromLocal8Bit(entry->d_name);
            if (name != QLatin1String(".") && name != QLatin1String(".."))
                names.append(name);
        }
        ::closedir(folder);
        std::sort(names.begin(), names.end());
        return sendText(channel, id, (names.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    }
    sendError(channel, id, QStringLiteral("unknown file subcommand: ") + parts.at(0));
}

} // namespace vazu::remote
