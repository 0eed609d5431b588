#include "execution/PersistentShell.h"

#include "base/SerialQueue.h"
#include "execution/ChildProcess.h"
#include "execution/MainLoopReactor.h"
#include "execution/MainThread.h"
#include "execution/OutputBuffer.h"
#include "execution/ProcessReactor.h"
#include "execution/ShellLine.h"
#include "platform/Localization.h"
#include "platform/Log.h"

#include <QFileInfo>
#include <QUuid>

#include <signal.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

namespace vazu {

namespace {

const QString Placeholder = QStringLiteral("__ZL_CUSTOM_PATH__");
const QString MarkerPrefix = QStringLiteral("__ZENDARLOWE_DONE_");
constexpr double FinishTimeoutDelay = 2.0;
constexpr double StopPollLimit = 0.2;
constexpr qsizetype RecentWindow = 64 * 1024;
// Characters of a command that may be sent on the caller's thread: its frame
// stays below PIPE_BUF (4096 bytes) even at three bytes per character.
constexpr qsizetype InlineCommandLimit = 1024;

// The bootstrap. It reads the frames in blocks (zsh/system's sysread, since
// `read` from a pipe takes one system call per byte) from a descriptor of
// its own, opened close-on-exec on the protocol pipe, and splits them into
// the lines `read -r` would give; without the module it reads them that
// way, one at a time. A command's lines are taken up to the end line at
// once.
//
// Every command is evaluated by one long-running function, __zl_main, which
// loops over the frames: a zsh function call costs more than the rest of a
// round trip (it maps and unmaps a heap each time), so there is one per
// session, not one per command. The function is called in an `if`
// condition, so that ERR_EXIT never ends the shell, with its standard input
// from /dev/null, so that a command never reads the frames; it is called
// again only when a command leaves it early: by `return`, which ends the
// command as at a prompt, by ERR_RETURN, or by an interrupt; and after a
// command that made its options, traps or patterns local (`emulate -L`,
// say), which then go with the command as they would with a function.
//
// The command reads as if typed at a prompt: its positional parameters are
// those of __zl_main, handed on to the next call by the `always` block; $0
// is the shell's, since FUNCTION_ARGZERO is off whenever __zl_main is
// called (the user's own setting is back inside it); and an EXIT trap set
// at the command's top level (not inside one of its functions) is kept
// aside by the `trap` function and run by the exit hook when the shell
// exits. zsh itself takes back XTRACE, PRINT_EXIT_VALUE, WARN_NESTED_VAR
// and LOCAL_LOOPS when a function returns, and turns PRINT_EXIT_VALUE off
// when one is called: the `always` block notes these settings, like
// FUNCTION_ARGZERO's, and __zl_main sets them again when it is called.
//
// Options a command sets for good (`setopt KSH_ARRAYS`, `emulate sh`) hold
// for the next commands, as at a prompt, but the loop's own statements are
// written for zsh's defaults. So each turn of the loop first checks, in one
// condition, the options they depend on; when a command changed any of
// them, the loop notes the user's settings, goes back to the defaults, and
// sets the user's again just before it evaluates the next command. The few
// statements between a command and that check depend on none of them, nor
// does the loop on IFS (it splits no words while SH_WORD_SPLIT is off), and
// whatever it runs with the user's settings in place has its errors sent to
// /dev/null, so that a warning such as WARN_CREATE_GLOBAL's never reaches a
// command's output. With XTRACE on, the `eval` and those few statements are
// still traced. The `trap` function sets zsh's defaults for itself alone.
//
// The interrupt: while a command runs, the INT trap turns on ERR_RETURN
// (unless the command had it on, which then stays on) and returns 130 from
// the innermost function; every enclosing function then returns at once
// because of ERR_RETURN, up to __zl_main, whose failure in the `if`
// condition does not end the shell. The trap does nothing while no
// command runs or outside __zl_main (a `return` at the loop's level would end
// the shell), so a late interrupt cannot end the shell either; a read it
// interrupts is taken up again. It is set again after every command, which
// may have set its own.
//
// The reply ends with what the `pwd` builtin prints, the shell's own idea of
// its folder whatever PWD holds, without a subshell per command. When PWD
// holds just that (the prompt's "%/" shows the same folder), the reply goes
// out in one write with PWD, so the reader wakes once for it.
//
// On a command's way the loop writes `test && { ... }`, not `if`: an `if`
// whose test fails costs zsh three system calls (signal masks).
const char *const Bootstrap = R"ZL(if [ -f ~/.zshrc ]; then
  source ~/.zshrc
fi
if [ -n "__ZL_CUSTOM_PATH__" ]; then
  export PATH="$PATH:__ZL_CUSTOM_PATH__"
fi
unsetopt PROMPT_SP 2>/dev/null
unsetopt PROMPT_CR 2>/dev/null
PROMPT=''
RPROMPT=''
PS1=''
unsetopt INC_APPEND_HISTORY 2>/dev/null
unsetopt SHARE_HISTORY 2>/dev/null
setopt NO_HIST_VERIFY 2>/dev/null
__zl_marker=''
__zl_argv=()
__zl_reply=0
__zl_exit=0
__zl_intr=''
__zl_onint='if (( __zl_reply && ${#funcstack} )); then typeset -g __zl_intr=${options[errreturn]}; setopt ERR_RETURN; return 130; fi'
__zl_own=0
__zl_user=()
__zl_keep='__zl_kept=(); for __zl_option in FUNCTION_ARGZERO PRINT_EXIT_VALUE XTRACE WARN_NESTED_VAR LOCAL_LOOPS; do if [[ -o $__zl_option ]]; then __zl_kept+=("$__zl_option"); else __zl_kept+=("NO_$__zl_option"); fi; done'
builtin eval "$__zl_keep"
trap() {
  builtin emulate -R zsh -o LOCAL_OPTIONS
  local -a __zl_args __zl_sigs
  __zl_args=("$@")
  if [[ $__zl_args[1] == -- ]]; then shift __zl_args; fi
  if (( ${#__zl_args} >= 2 )) && [[ ${(j: :)${funcstack[2,-1]:#\(eval\)}} == __zl_main ]]; then
    __zl_sigs=(${__zl_args[2,-1]:#(EXIT|SIGEXIT|0)})
    if (( ${#__zl_sigs} + 1 < ${#__zl_args} )); then
      __zl_exit_trap=$__zl_args[1]
      if (( ${#__zl_sigs} == 0 )); then return 0; fi
      builtin trap -- "$__zl_args[1]" "${__zl_sigs[@]}"
      return
    fi
  fi
  builtin trap "$@"
}
__zl_at_exit() {
  if (( ${+__zl_exit_trap} )) && [[ $__zl_exit_trap != - ]]; then eval "$__zl_exit_trap"; fi
}
zshexit_functions+=(__zl_at_exit)
__zl_lines=()
__zl_at=1
__zl_rest=''
if zmodload zsh/system 2>/dev/null && sysopen -r -o cloexec -u __zl_in /dev/fd/0 2>/dev/null; then
  __zl_more=(builtin sysread -i $__zl_in -s 8192 __zl_chunk)
else
  exec {__zl_in}<&0
  __zl_readline() {
    IFS= builtin read -r -u $__zl_in __zl_chunk || return 1
    __zl_chunk+=$'\n'
  }
  __zl_more=(__zl_readline)
fi
__zl_main() {
  builtin setopt -- "${__zl_kept[@]}"
  local __zl_exit=$__zl_exit
  {
    while (( 1 )); do
      [[ -o KSH_ARRAYS || -o KSH_ZERO_SUBSCRIPT || -o SH_WORD_SPLIT || -o NO_UNSET || -o ERR_EXIT ||
            -o ERR_RETURN || -o NO_GLOB || -o SH_GLOB || -o KSH_GLOB || -o GLOB_SUBST || -o GLOB_ASSIGN ||
            -o RC_EXPAND_PARAM || -o POSIX_BUILTINS || -o FORCE_FLOAT || -o XTRACE || -o WARN_CREATE_GLOBAL ||
            -o WARN_NESTED_VAR ]] && {
          (( __zl_own )) || __zl_user=()
          for __zl_option in KSH_ARRAYS KSH_ZERO_SUBSCRIPT SH_WORD_SPLIT NO_UNSET ERR_EXIT ERR_RETURN NO_GLOB \
              SH_GLOB KSH_GLOB GLOB_SUBST GLOB_ASSIGN RC_EXPAND_PARAM POSIX_BUILTINS FORCE_FLOAT XTRACE \
              WARN_CREATE_GLOBAL WARN_NESTED_VAR; do
            if [[ -o $__zl_option ]]; then __zl_user+=("$__zl_option"); fi
          done
          builtin unsetopt -- "${__zl_user[@]}"
          __zl_own=1
        } 2>/dev/null
      if (( __zl_reply )); then
        __zl_reply=0
        if [[ ${(%):-%/} == "$PWD" ]]; then
          builtin printf '\n%s:%d:%s\n' "$__zl_marker" "$__zl_exit" "$PWD"
        else
          builtin printf '\n%s:%d:' "$__zl_marker" "$__zl_exit"
          builtin pwd
        fi
      fi
      __zl_begin=${__zl_lines[(ieb:__zl_at:)__ZL_BEGIN__]}
      (( __zl_begin > __zl_at )) && {
        __zl_set=("${(@M)__zl_lines[__zl_at,__zl_begin-1]:#__ZL_MARKER_SET__*}")
        (( ${#__zl_set} )) && __zl_marker=${__zl_set[-1]#__ZL_MARKER_SET__ }
        __zl_at=$__zl_begin
      }
      __zl_end=${__zl_lines[(ieb:__zl_begin+1:)__ZL_END__]}
      (( __zl_end > ${#__zl_lines} )) && {
        if "${__zl_more[@]}"; then
          __zl_rest+=$__zl_chunk
          if [[ $__zl_chunk == *$'\n'* ]]; then
            __zl_lines=("${(@)__zl_lines[__zl_at,-1]}" "${(@f)__zl_rest%$'\n'*}")
            __zl_at=1
            __zl_rest=${__zl_rest##*$'\n'}
          fi
          continue
        fi
        (( __zl_begin <= ${#__zl_lines} )) || return 0
      }
      __zl_script="${(pj:\n:)__zl_lines[__zl_begin+1,__zl_end-1]}"$'\n'
      __zl_at=$(( __zl_end + 1 ))
      __zl_reply=1
      (( __zl_own )) && { __zl_own=0; builtin setopt -- "${__zl_user[@]}"; }
      builtin eval "$__zl_script"
      __zl_exit=$?
      builtin trap "$__zl_onint" INT
      [[ -o LOCAL_OPTIONS || -o LOCAL_TRAPS || -o LOCAL_PATTERNS ]] && return $__zl_exit
    done
  } always {
    {
      if [[ $__zl_intr == off ]]; then builtin unsetopt ERR_RETURN; fi
      if (( __zl_own )); then __zl_own=0; builtin setopt -- "${__zl_user[@]}"; fi
      __zl_argv=("$@")
      if [[ ! -o LOCAL_OPTIONS ]]; then builtin eval "$__zl_keep"; fi
      builtin unsetopt FUNCTION_ARGZERO
    } 2>/dev/null
  }
}
unsetopt FUNCTION_ARGZERO
builtin trap '' INT
while (( 1 )); do
  builtin trap "$__zl_onint" INT
  if __zl_main "${__zl_argv[@]}" </dev/null; then __zl_exit=0; else __zl_exit=$?; fi
  (( __zl_reply )) || break
  if [[ -n $__zl_intr ]]; then __zl_intr=''; __zl_exit=130; fi
done
)ZL";

QString makeMarker()
{
    return MarkerPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral("__");
}

std::optional<int> parseInt32(const QByteArray &text)
{
    if (text.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    if (text[0] == '-' || text[0] == '+')
        i = 1;
    if (i == text.size())
        return std::nullopt;
    for (qsizetype j = i; j < text.size(); ++j)
        if (text[j] < '0' || text[j] > '9')
            return std::nullopt;
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

struct PersistentShell::Core {
    // Everything below is touched on the queue only, unless noted.
    std::weak_ptr<base::SerialQueue> queue;
    std::shared_ptr<ChildProcess> process;
    std::uint64_t generation = 0;
    OutputBuffer outputBuffer;
    OutputBuffer errorBuffer;
    bool outputDropped = false;
    QByteArray recentOutput; // the last bytes of standard output, also those the cap dropped
    qsizetype scannedUpTo = 0;
    std::optional<QString> pendingMarker;
    Completion pendingCompletion;
    std::uint64_t pendingTimeoutWork = 0;
    bool suppressCrashCallback = false;
    bool sentCommand = false; // a frame went to the current process
    QString currentWorkingDirectory;
    bool isAlive = false;
    std::atomic<bool> released{false}; // any thread

    std::mutex callbackMutex; // guards the two callbacks
    std::function<void(bool beforeFirstCommand)> onCrash;
    std::function<void(const QString &)> onCWDChange;

    // Runs `job` on the queue with the core, when both still exist.
    static void onQueue(const std::weak_ptr<Core> &weak, std::function<void(Core &)> job);
    // The same, but right here when the queue is idle; for steps that never
    // block, such as handing over output.
    static void onQueueNow(const std::weak_ptr<Core> &weak, std::function<void(Core &)> job);
    static void onQueueAfter(const std::weak_ptr<Core> &weak, double seconds, std::function<void(Core &)> job);

    std::optional<QString> launchShell(const std::shared_ptr<Core> &self);
    void sendCommand(const std::shared_ptr<Core> &self, const QString &command, double timeLimit,
                     Completion completion);
    void appendStdout(std::uint64_t gen, const QByteArray &data);
    void appendStderr(std::uint64_t gen, const QByteArray &data);
    void parseCompletion();
    void writeInterrupt();
    void handleTimeout(const std::shared_ptr<Core> &self, const QString &marker, double timeLimit);
    void finishTimeout(const std::shared_ptr<Core> &self, const QString &marker, double timeLimit);
    void stopProcess();
    void handleTermination(std::uint64_t gen);
    void clearPending();
    void fail(Completion completion, ExecutionError error);
};

void PersistentShell::Core::onQueue(const std::weak_ptr<Core> &weak, std::function<void(Core &)> job)
{
    auto core = weak.lock();
    if (!core)
        return;
    auto queue = core->queue.lock();
    if (!queue)
        return;
    queue->async([weak, job = std::move(job)] {
        if (auto alive = weak.lock(); alive && !alive->released)
            job(*alive);
    });
}

void PersistentShell::Core::onQueueNow(const std::weak_ptr<Core> &weak, std::function<void(Core &)> job)
{
    auto core = weak.lock();
    if (!core)
        return;
    auto queue = core->queue.lock();
    if (!queue)
        return;
    std::function<void()> step = [weak, job = std::move(job)] {
        if (auto alive = weak.lock(); alive && !alive->released)
            job(*alive);
    };
    core.reset(); // the step holds the core weakly, like a queued one
    if (!queue->runNowIfIdle(step))
        queue->async(std::move(step));
}

void PersistentShell::Core::onQueueAfter(const std::weak_ptr<Core> &weak, double seconds,
                                         std::function<void(Core &)> job)
{
    // Stored by the caller as pendingTimeoutWork when it needs cancelling.
    (void)ProcessReactor::shared().addTimer(seconds, [weak, job = std::move(job)] { onQueue(weak, job); });
}

QString PersistentShell::escapeForDoubleQuotes(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (QChar c : text) {
        if (c == u'\\' || c == u'"' || c == u'$' || c == u'`')
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped;
}

QString PersistentShell::bootstrapScript(const QString &pathSuffix)
{
    QString script = QString::fromUtf8(Bootstrap);
    script.replace(Placeholder, escapeForDoubleQuotes(pathSuffix));
    return script;
}

std::optional<QByteArray> PersistentShell::encodeUtf8Strictly(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text[i + 1].isLowSurrogate())
                return std::nullopt;
            ++i;
        } else if (c.isLowSurrogate()) {
            return std::nullopt;
        }
    }
    return text.toUtf8();
}

std::optional<QString> PersistentShell::Core::launchShell(const std::shared_ptr<Core> &self)
{
    if (isAlive)
        return std::nullopt;
    ShellLine line;
    line.shell = ShellLine::userShell();
    if (QFileInfo(line.shell).fileName() != QLatin1String("zsh"))
        return ExecutionError::make(ExecutionError::ZshRequired, QStringLiteral("Session mode requires zsh"))
            .description;
    // The extra folders go into the bootstrap, escaped there.
    line.command = PersistentShell::bootstrapScript(ShellLine::customPathSuffix());
    line.workingDirectory = currentWorkingDirectory;
    ChildProcess::Options options = line.childOptions();
    // Read on the main loop, where the results go: a reply then wakes that
    // thread alone, not the reactor thread and then the main thread.
    options.reactor = &MainLoopReactor::shared();
    options.input = ChildProcess::Input::Pipe;

    const std::uint64_t gen = ++generation;
    std::weak_ptr<Core> weak = self;
    ChildProcess::Handlers handlers;
    handlers.onData = [weak, gen](ChildProcess::Stream stream, const QByteArray &chunk) {
        onQueueNow(weak, [gen, stream, chunk](Core &core) {
            if (stream == ChildProcess::Stream::Output)
                core.appendStdout(gen, chunk);
            else
                core.appendStderr(gen, chunk);
        });
    };
    handlers.onExit = [weak, gen](int) { onQueue(weak, [gen](Core &core) { core.handleTermination(gen); }); };

    auto spawned = ChildProcess::spawn(options, std::move(handlers));
    if (auto *failure = std::get_if<ChildProcess::SpawnError>(&spawned))
        return failure->description;
    process = std::get<std::shared_ptr<ChildProcess>>(spawned);
    isAlive = true;
    sentCommand = false;
    return std::nullopt;
}

void PersistentShell::Core::fail(Completion completion, ExecutionError error)
{
    onMainThread([completion = std::move(completion), error = std::move(error)] {
        if (completion)
            completion(error);
    });
}

void PersistentShell::Core::clearPending()
{
    pendingMarker.reset();
    pendingCompletion = nullptr;
    if (pendingTimeoutWork)
        ProcessReactor::shared().cancelTimer(pendingTimeoutWork);
    pendingTimeoutWork = 0;
}

void PersistentShell::Core::sendCommand(const std::shared_ptr<Core> &self, const QString &command, double timeLimit,
                                        Completion completion)
{
    if (!isAlive || !process) {
        fail(std::move(completion), ExecutionError::make(ExecutionError::NotRunning, QStringLiteral("会话未启动")));
        return;
    }
    if (pendingCompletion) {
        fail(std::move(completion), ExecutionError::make(ExecutionError::Busy, QStringLiteral("会话正忙")));
        return;
    }
    const QString marker = makeMarker();
    pendingMarker = marker;
    pendingCompletion = std::move(completion);
    outputBuffer.clear();
    errorBuffer.clear();
    outputDropped = false;
    recentOutput.clear();
    scannedUpTo = 0;

    const QString frame = QStringLiteral("__ZL_MARKER_SET__ ") + marker + QStringLiteral("\n__ZL_BEGIN__\n") + command
                          + QStringLiteral("\n__ZL_END__\n");
    const auto bytes = PersistentShell::encodeUtf8Strictly(frame);
    if (!bytes) {
        auto done = std::move(pendingCompletion);
        clearPending();
        fail(std::move(done), ExecutionError::make(ExecutionError::Encoding, QStringLiteral("命令编码失败")));
        return;
    }
    sentCommand = true;
    if (!process->writeInput(*bytes)) {
        const int err = errno;
        auto done = std::move(pendingCompletion);
        clearPending();
        fail(std::move(done), ExecutionError::posix(err, QString::fromLocal8Bit(std::strerror(err))));
        return;
    }
    std::weak_ptr<Core> weak = self;
    pendingTimeoutWork = ProcessReactor::shared().addTimer(timeLimit, [weak, marker, timeLimit] {
        onQueue(weak, [weak, marker, timeLimit](Core &core) {
            if (auto alive = weak.lock())
                core.handleTimeout(alive, marker, timeLimit);
        });
    });
}

void PersistentShell::Core::appendStdout(std::uint64_t gen, const QByteArray &data)
{
    if (gen != generation || !process)
        return; // output of a shell that was stopped
    const qsizetype before = outputBuffer.size();
    outputBuffer.append(data);
    if (outputBuffer.size() != before + data.size())
        outputDropped = true;
    // Copied, not shared: the chunk's bytes belong to the reactor's thread,
    // which lets go of them on its own.
    recentOutput.append(data.constData(), data.size());
    if (recentOutput.size() > 2 * RecentWindow)
        recentOutput.remove(0, recentOutput.size() - RecentWindow);
    parseCompletion();
}

void PersistentShell::Core::appendStderr(std::uint64_t gen, const QByteArray &data)
{
    if (gen != generation || !process)
        return;
    errorBuffer.append(data);
}

void PersistentShell::Core::parseCompletion()
{
    if (!pendingMarker)
        return;
    const QByteArray needle = (*pendingMarker + QLatin1Char(':')).toUtf8();

    // First in the stored output, then in the recent raw stream when the cap
    // dropped data: the reply may lie in what was not kept.
    const QByteArray &stored = outputBuffer.bytes();
    const qsizetype from = std::max<qsizetype>(0, scannedUpTo - needle.size());
    qsizetype at = stored.indexOf(needle, from);
    const QByteArray *source = &stored;
    if (at < 0) {
        scannedUpTo = stored.size();
        if (!outputDropped)
            return;
        at = recentOutput.indexOf(needle);
        if (at < 0)
            return;
        source = &recentOutput;
    }
    const qsizetype lineStart = at + needle.size();
    const qsizetype lineEnd = source->indexOf('\n', lineStart);
    if (lineEnd < 0) {
        if (source == &stored)
            scannedUpTo = at; // look here again when more arrives
        return;
    }
    const QString line = decodeUtf8Lossy(source->mid(lineStart, lineEnd - lineStart));
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return; // unparsable: the command ends by its limit
    const auto exitCode = parseInt32(line.left(colon).toUtf8());
    if (!exitCode)
        return;
    const QString cwd = line.mid(colon + 1);

    QString output = decodeUtf8Lossy(source == &stored ? QByteArrayView(stored).first(at) : QByteArrayView(stored));
    output = trimTrailingLineFeeds(output);
    const QString err = decodeUtf8Lossy(errorBuffer.bytes());
    // The bytes are text now: holding them until the next command would
    // keep a second copy of a large output.
    outputBuffer.clear();
    errorBuffer.clear();
    recentOutput.clear();
    if (!err.isEmpty()) {
        if (!output.isEmpty())
            output += QLatin1Char('\n');
        output += trimLineBreaks(err);
    }

    auto done = std::move(pendingCompletion);
    clearPending();
    currentWorkingDirectory = cwd;

    std::function<void(const QString &)> cwdCallback;
    {
        std::lock_guard lock(callbackMutex);
        cwdCallback = onCWDChange;
    }
    const int code = *exitCode;
    onMainThread([cwdCallback, cwd, done = std::move(done), output, code]() mutable {
        if (cwdCallback)
            cwdCallback(cwd);
        onMainThread([done = std::move(done), output, code, cwd] {
            if (!done)
                return;
            if (code == 0)
                done(ShellResult{output, 0, cwd});
            else
                done(ExecutionError::make(code, output.isEmpty() ? QStringLiteral("退出码: ") + QString::number(code)
                                                                 : output));
        });
    });
}

void PersistentShell::Core::writeInterrupt()
{
    if (!pendingCompletion || !process)
        return;
    process->signalGroup(SIGINT);
}

void PersistentShell::Core::handleTimeout(const std::shared_ptr<Core> &self, const QString &marker, double timeLimit)
{
    if (!pendingCompletion || pendingMarker != marker)
        return; // completed (and maybe a newer command is pending)
    pendingTimeoutWork = 0;
    writeInterrupt();
    std::weak_ptr<Core> weak = self;
    onQueueAfter(weak, FinishTimeoutDelay, [weak, marker, timeLimit](Core &core) {
        if (auto alive = weak.lock())
            core.finishTimeout(alive, marker, timeLimit);
    });
}

void PersistentShell::Core::finishTimeout(const std::shared_ptr<Core> &self, const QString &marker, double timeLimit)
{
    if (!pendingCompletion || pendingMarker != marker)
        return;
    auto done = std::move(pendingCompletion);
    clearPending();
    auto error = ExecutionError::localized(ExecutionError::Timeout, QStringLiteral("error.timeout.short"),
                                           static_cast<qint64>(std::trunc(timeLimit)));
    suppressCrashCallback = true;
    stopProcess();
    if (auto failure = launchShell(self))
        platform::log(QStringLiteral("⚠️ 超时后重启 Shell 失败: ") + *failure);
    fail(std::move(done), std::move(error));
}

void PersistentShell::Core::stopProcess()
{
    suppressCrashCallback = true;
    if (process) {
        process->stopReading();
        process->closeInput();
        if (!process->hasExited()) {
            process->signalGroup(SIGTERM);
            if (!process->waitForExit(StopPollLimit))
                process->signalGroup(SIGKILL);
        }
    }
    process.reset();
    outputBuffer.clear();
    errorBuffer.clear();
    recentOutput.clear();
    outputDropped = false;
    clearPending(); // a pending completion is dropped without a call
    isAlive = false;
}

void PersistentShell::Core::handleTermination(std::uint64_t gen)
{
    if (gen != generation || !process) {
        suppressCrashCallback = false;
        return;
    }
    isAlive = false;
    auto done = std::move(pendingCompletion);
    clearPending();
    const bool suppressed = suppressCrashCallback;
    suppressCrashCallback = false;
    process.reset();
    if (done)
        fail(std::move(done), ExecutionError::make(ExecutionError::NotRunning, QStringLiteral("会话已结束")));
    if (!suppressed) {
        std::function<void(bool)> crash;
        {
            std::lock_guard lock(callbackMutex);
            crash = onCrash;
        }
        if (crash)
            onMainThread([crash, beforeFirstCommand = !sentCommand] { crash(beforeFirstCommand); });
    }
}

PersistentShell::PersistentShell(const QString &workingDirectory)
    : core_(std::make_shared<Core>()),
      queue_(std::make_shared<base::SerialQueue>(QStringLiteral("com.zendarlowe.persistent-shell")))
{
    core_->queue = queue_;
    core_->currentWorkingDirectory = workingDirectory;
}

PersistentShell::~PersistentShell()
{
    core_->released = true;
    std::shared_ptr<Core> core = core_;
    queue_->async([core] {
        // Released: no more callbacks, the group killed at once.
        {
            std::lock_guard lock(core->callbackMutex);
            core->onCrash = nullptr;
            core->onCWDChange = nullptr;
        }
        if (core->process) {
            core->process->stopReading();
            core->process->closeInput();
            if (!core->process->hasExited())
                core->process->signalGroup(SIGKILL);
        }
        core->process.reset();
        core->pendingCompletion = nullptr;
        if (core->pendingTimeoutWork)
            ProcessReactor::shared().cancelTimer(core->pendingTimeoutWork);
    });
}

void PersistentShell::setOnCrash(std::function<void(bool beforeFirstCommand)> callback)
{
    std::lock_guard lock(core_->callbackMutex);
    core_->onCrash = std::move(callback);
}

void PersistentShell::setOnCrash(std::function<void()> callback)
{
    if (!callback) {
        setOnCrash(std::function<void(bool)>());
        return;
    }
    setOnCrash([callback = std::move(callback)](bool) { callback(); });
}

void PersistentShell::setOnCWDChange(std::function<void(const QString &)> callback)
{
    std::lock_guard lock(core_->callbackMutex);
    core_->onCWDChange = std::move(callback);
}

void PersistentShell::start(std::function<void()> completion)
{
    std::weak_ptr<Core> weak = core_;
    queue_->async([weak, completion = std::move(completion)] {
        auto core = weak.lock();
        if (core && !core->released) {
            if (auto failure = core->launchShell(core))
                platform::log(QStringLiteral("⚠️ Shell 启动失败: ") + *failure);
        }
        if (completion)
            onMainThread(completion);
    });
}

void PersistentShell::execute(const QString &command, double timeLimit, Completion completion)
{
    std::weak_ptr<Core> weak = core_;
    auto shared = std::make_shared<Completion>(std::move(completion));
    std::function<void()> step = [weak, command, timeLimit, shared] {
        auto core = weak.lock();
        if (!core || core->released)
            return; // released: the completion is never called
        core->sendCommand(core, command, timeLimit, std::move(*shared));
    };
    // A short command is sent right away when the queue is idle: its frame
    // fits into the empty pipe at once (the shell reads one frame at a
    // time), so the write cannot block the caller. Longer ones are written
    // from the queue.
    if (command.size() <= InlineCommandLimit && queue_->runNowIfIdle(step))
        return;
    queue_->async(std::move(step));
}

void PersistentShell::interrupt()
{
    std::weak_ptr<Core> weak = core_;
    queue_->async([weak] {
        if (auto core = weak.lock(); core && !core->released)
            core->writeInterrupt();
    });
}

void PersistentShell::stop()
{
    std::weak_ptr<Core> weak = core_;
    queue_->async([weak] {
        if (auto core = weak.lock())
            core->stopProcess();
    });
    queue_->flush();
}

} // namespace vazu
