#include "execution/SessionRouter.h"

#include "execution/CapturedRun.h"
#include "execution/LineSettings.h"
#include "execution/ShellLine.h"
#include "execution/MainLoopReactor.h"
#include "execution/MainThread.h"
#include "execution/PersistentShell.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "stores/AppSettings.h"
#include "stores/RemoteHostStore.h"

#include <QPointer>

namespace vazu {

namespace {

constexpr double DrainLimit = 0.5;

ExecutionError oneShotFailure(int status, const QString &text)
{
    return ExecutionError::make(status,
                                text.isEmpty() ? QStringLiteral("exit code: ") + QString::number(status) : text);
}

} // namespace

SessionRouter::SessionRouter(bool sessionModeWanted, Hooks hooks, QObject *parent)
    : SessionRouter(sessionModeWanted, std::move(hooks), Services{}, parent)
{
}

SessionRouter::SessionRouter(bool sessionModeWanted, Hooks hooks, Services services, QObject *parent)
    : QObject(parent), hooks_(std::move(hooks)), services_(std::move(services)),
      sudoAuth_(services_.executor ? *services_.executor : CommandExecutor::shared())
{
    usesSessionMode_ = sessionModeWanted && AppSettings::isZsh();
    currentWorkingDirectory_ = AppSettings::defaultWorkingDirectory();
    if (usesSessionMode_)
        installShell(currentWorkingDirectory_);
}

SessionRouter::~SessionRouter()
{
    if (persistentShell_)
        persistentShell_->stop();
    sudoAuth_.cancelActiveExecution();
    std::shared_ptr<CapturedRun> task;
    {
        std::lock_guard lock(activeTaskLock_);
        task.swap(activeTask_);
    }
    terminateTask(task);
}

CommandExecutor &SessionRouter::executor() const
{
    return services_.executor ? *services_.executor : CommandExecutor::shared();
}

void SessionRouter::installShell(const QString &workingDirectory)
{
    auto shell = std::make_unique<PersistentShell>(workingDirectory);
    QPointer<SessionRouter> self(this);
    shell->setOnCWDChange([self](const QString &directory) {
        if (self)
            self->handleCWDChange(directory);
    });
    shell->setOnCrash([self](bool beforeFirstCommand) {
        if (self)
            self->handleShellCrash(beforeFirstCommand);
    });
    persistentShell_ = std::move(shell);
    persistentShell_->start();
}

SessionRouter::ExecuteHandler SessionRouter::executeHandler()
{
    QPointer<SessionRouter> self(this);
    return [self](const QString &command, bool isWorkflow, bool useSudo, const std::optional<QString> &password,
                  Completion completion) {
        if (self)
            self->execute(command, isWorkflow, useSudo, password, std::move(completion));
    };
}

SessionRouter::CancelHandler SessionRouter::cancelHandler()
{
    QPointer<SessionRouter> self(this);
    return [self] {
        if (self)
            self->cancel();
    };
}

void SessionRouter::execute(const QString &command, bool isWorkflow, bool useSudo,
                            const std::optional<QString> &password, Completion completion)
{
    const QString hostId = hooks_.activeRemoteHostId ? hooks_.activeRemoteHostId() : QString();
    if (!hostId.isEmpty()) {
        const auto host =
            services_.hostForID ? services_.hostForID(hostId) : RemoteHostStore::shared().hostForID(hostId);
        if (host) {
            platform::log(QStringLiteral("🌐 [Session.execute] 路由结论：执行【远程主机】 - ") + host->name
                          + QStringLiteral(" (") + host->host + QStringLiteral(")"));
            const RemoteCommandKind kind = useSudo      ? RemoteCommandKind::sudo
                                           : isWorkflow ? RemoteCommandKind::workflow
                                                        : RemoteCommandKind::command;
            runRemote(command, *host, kind, std::move(completion));
            return;
        }
    }
    platform::log(QStringLiteral("💻 [Session.execute] 路由结论：执行【本地】"));

    if (useSudo) {
        if (!password) {
            if (completion)
                completion(ExecutionError::localized(ExecutionError::NotRunning,
                                                     QStringLiteral("error.sudo.missing.password")));
            return;
        }
        sudoAuth_.cancelActiveExecution();
        auto handle = executor().runSudo(command, *password, services_.runLimit,
                                         [completion = std::move(completion)](ExecResult<QString> result) {
                                             SudoAuthManager::wrongPasswordCompletion(std::move(result), completion);
                                         });
        sudoAuth_.setActiveExecution(handle);
        return;
    }

    if (usesSessionMode_ && persistentShell_) {
        persistentShell_->execute(command, services_.runLimit,
                                  [completion = std::move(completion)](ExecResult<PersistentShell::ShellResult> r) {
                                      if (!completion)
                                          return;
                                      if (r)
                                          completion(r->output);
                                      else
                                          completion(r.error());
                                  });
        return;
    }

    runOneShot(command, std::move(completion), services_.runLimit);
}

void SessionRouter::runOneShot(const QString &command, Completion completion, double timeout)
{
    const LineSettings settings = LineSettings::current();
    ShellLine line;
    line.shell = settings.shell;
    line.command = command;
    line.pathSuffix = settings.pathSuffix; // only ever on for zsh
    line.workingDirectory = settings.workingDirectory;
    // The limit stops the group whether or not the session still exists,
    // also after a delivery that a background job's open pipes did not
    // hold back.
    line.timeLimit = timeout;
    CapturedRun::Options options = line.runOptions();
    options.input = ChildProcess::Input::Inherit;
    options.drainAfterExit = DrainLimit;
    // Watched on the main loop, where the result goes: the shell's end then
    // wakes this thread alone.
    options.reactor = &MainLoopReactor::shared();

    auto started = CapturedRun::start(std::move(options), [completion](CapturedRun::Outcome outcome) {
        onMainThread([completion, code = outcome.status, text = std::move(outcome).text()] {
            if (!completion)
                return;
            if (code == 0)
                completion(text);
            else
                completion(oneShotFailure(code, text));
        });
    });
    if (auto *failure = std::get_if<ChildProcess::SpawnError>(&started)) {
        if (completion)
            completion(ExecutionError::posix(failure->error, failure->description));
        return;
    }
    std::lock_guard lock(activeTaskLock_);
    activeTask_ = std::get<std::shared_ptr<CapturedRun>>(started); // an earlier run is replaced, not stopped
}

void SessionRouter::terminateTask(const std::shared_ptr<CapturedRun> &run)
{
    if (run)
        run->terminate();
}

void SessionRouter::runRemote(const QString &command, const RemoteHost &host, RemoteCommandKind kind,
                              Completion completion)
{
    auto remote = services_.remote ? services_.remote : RemoteExecution::shared();
    auto deliver = [completion](RemoteExecution::Outcome outcome) {
        onMainThread([completion, outcome = std::move(outcome)] {
            if (!completion)
                return;
            if (auto *output = std::get_if<QString>(&outcome))
                completion(*output);
            else
                completion(std::get<RemoteExecError>(outcome).toError());
        });
    };
    runRemoteRetryingOnce(std::move(remote), command, host, kind, services_.runLimit, std::move(deliver));
}

void SessionRouter::cancel()
{
    std::shared_ptr<CapturedRun> task;
    {
        std::lock_guard lock(activeTaskLock_);
        task.swap(activeTask_);
    }
    terminateTask(task);
    sudoAuth_.cancelActiveExecution();
    if (usesSessionMode_ && persistentShell_)
        persistentShell_->interrupt();
}

void SessionRouter::handleCWDChange(const QString &directory)
{
    consecutiveResets_ = 0;
    currentWorkingDirectory_ = directory;
    if (hooks_.refreshTitle)
        hooks_.refreshTitle();
}

void SessionRouter::handleShellCrash(bool beforeFirstCommand)
{
    if (!usesSessionMode_)
        return;
    QPointer<SessionRouter> self(this);
    onMainThread([self, beforeFirstCommand] {
        if (self)
            self->replaceShell(beforeFirstCommand);
    });
}

void SessionRouter::resetPersistentShell()
{
    replaceShell(true);
}

void SessionRouter::replaceShell(bool counts)
{
    // Only a shell that ends before it got a command counts towards the
    // limit; one that a command ended (`exit`) starts the count afresh.
    if (!counts) {
        consecutiveResets_ = 0;
    } else if (++consecutiveResets_ > MaxConsecutiveShellResets) {
        // The shell keeps ending before it runs anything (a start-up file
        // that exits, say): stop replacing it; commands run one-shot.
        persistentShell_.reset();
        if (hooks_.showOutputText)
            hooks_.showOutputText(platform::localized(QStringLiteral("session.reset.failed")));
        return;
    }
    if (hooks_.showOutputText)
        hooks_.showOutputText(platform::localized(QStringLiteral("session.reset.notice")));
    installShell(AppSettings::defaultWorkingDirectory()); // the ended shell is dropped, not stopped
    // The new shell is in the default folder: the title says so now, not
    // after its first command.
    currentWorkingDirectory_ = AppSettings::defaultWorkingDirectory();
    if (hooks_.refreshTitle)
        hooks_.refreshTitle();
}

} // namespace vazu
