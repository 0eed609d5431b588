#include "execution/CapturedRun.h"

#include "ExecTestSupport.h"
#include "execution/ProcessReactor.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>

#include <atomic>
#include <csignal>
#include <mutex>

using namespace vazu;

namespace {

QString home()
{
    return vazu::test::TestEnvironment::home();
}

// Runs without a session or an event loop of its own: the outcome arrives
// on the process reactor's thread.
struct Captured {
    std::mutex mutex;
    std::optional<CapturedRun::Outcome> outcome;
    std::atomic<int> calls{0};
    std::atomic<bool> onReactor{false};

    CapturedRun::Completion completion()
    {
        return [this](CapturedRun::Outcome o) {
            onReactor = ProcessReactor::shared().isCurrent();
            std::lock_guard lock(mutex);
            ++calls;
            outcome = std::move(o);
        };
    }
    bool wait(double seconds = 15.0)
    {
        return test::spinUntil(
            [this] {
                std::lock_guard lock(mutex);
                return outcome.has_value();
            },
            seconds);
    }
};

CapturedRun::Options shell(const QString &body)
{
    CapturedRun::Options options;
    options.program = QStringLiteral("/bin/sh");
    options.arguments = {QStringLiteral("-c"), body};
    options.input = ChildProcess::Input::Null;
    return options;
}

} // namespace

TEST(CapturedRun, InputFolderAndStreamsWithoutASession)
{
    const QString folder = home() + "/captured here";
    QDir().mkpath(folder);
    auto options = shell("cat; pwd; echo err >&2");
    options.input = ChildProcess::Input::Pipe;
    options.inputBytes = "line one\nline two\n";
    options.workingDirectory = folder;
    Captured captured;
    auto started = CapturedRun::start(std::move(options), captured.completion());
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<CapturedRun>>(started));
    ASSERT_TRUE(captured.wait()); // `cat` ends: the input was closed after the bytes
    test::spinUntil([] { return false; }, 0.05);
    EXPECT_EQ(captured.calls, 1);
    EXPECT_TRUE(captured.onReactor);
    const auto &o = *captured.outcome;
    EXPECT_EQ(o.output, "line one\nline two\n" + folder.toUtf8() + "\n");
    EXPECT_EQ(o.error, "err\n");
    EXPECT_EQ(o.status, 0);
    EXPECT_FALSE(o.timedOut);
    EXPECT_FALSE(o.cancelled);
    EXPECT_EQ(o.text(), "line one\nline two\n" + folder + "\n\nerr");
}

TEST(CapturedRun, CapAndSpawnError)
{
    auto options = shell("head -c 5000 /dev/zero | tr '\\0' a; sleep 0.1; printf tail");
    options.outputCap = 1000;
    Captured captured;
    CapturedRun::start(std::move(options), captured.completion());
    ASSERT_TRUE(captured.wait());
    const QByteArray &kept = captured.outcome->output;
    EXPECT_LE(kept.size(), 1000 + OutputBuffer::truncationNotice().size() + 4);
    EXPECT_TRUE(kept.contains(OutputBuffer::truncationNotice()));

    CapturedRun::Options missing;
    missing.program = "/nonexistent/program";
    Captured never;
    auto started = CapturedRun::start(std::move(missing), never.completion());
    ASSERT_TRUE(std::holds_alternative<ChildProcess::SpawnError>(started));
    EXPECT_EQ(std::get<ChildProcess::SpawnError>(started).error, ENOENT);
    test::spinUntil([] { return false; }, 0.1);
    EXPECT_EQ(never.calls, 0);
}

TEST(CapturedRun, HowARunEnds)
{
    const struct {
        const char *name;
        const char *body;
        double limit;
        std::optional<double> drain;
        std::optional<double> exitWait;
        bool endAtLimit;
        bool cancel;
        int status;
        bool timedOut;
        qint64 atLeastMs;
        qint64 belowMs;
    } cases[] = {
        // A background job keeps the streams: the drain limit ends the run.
        {"drain", "sleep 30 & echo started", 2, 0.2, {}, false, false, 0, false, 150, 5000},
        // No drain limit: the limit stops the group and so the job.
        {"limit", "sleep 30 & echo started", 1, {}, {}, false, false, 0, true, 900, 8000},
        // The streams are closed and the process lives on: the exit wait stops it.
        {"exit wait", "exec >/dev/null 2>&1; sleep 30", 20, {}, 0.3, false, false, SIGTERM, false, 250, 8000},
        // A process outside the group holds the streams: let go at the limit.
        {"end at limit", "setsid sleep 4 & sleep 30", 1, {}, 3.0, true, false, SIGTERM, true, 900, 8000},
        {"cancel", "echo started; sleep 30", 20, {}, {}, false, true, SIGTERM, false, 0, 8000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto options = shell(QString::fromUtf8(c.body));
        options.timeLimit = c.limit;
        options.drainAfterExit = c.drain;
        options.exitWaitAfterClose = c.exitWait;
        options.endAtLimit = c.endAtLimit;
        Captured captured;
        QElapsedTimer clock;
        clock.start();
        auto started = CapturedRun::start(std::move(options), captured.completion());
        ASSERT_TRUE(std::holds_alternative<std::shared_ptr<CapturedRun>>(started));
        auto run = std::get<std::shared_ptr<CapturedRun>>(started);
        const pid_t pgid = run->pid();
        if (c.cancel) {
            test::spinUntil([] { return false; }, 0.2);
            run->cancel();
        }
        ASSERT_TRUE(captured.wait(20));
        EXPECT_GE(clock.elapsed(), c.atLeastMs);
        EXPECT_LT(clock.elapsed(), c.belowMs);
        const auto &o = *captured.outcome;
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.timedOut, c.timedOut);
        EXPECT_EQ(o.cancelled, c.cancel);
        // Whatever ended the run, its group is stopped by the limit at the latest.
        EXPECT_TRUE(test::groupGone(pgid, c.limit + 5));
    }
}

TEST(CapturedRun, AStreamingRunPausedByItsReaderBlocksTheChildAndLosesNothing)
{
    struct Sink {
        std::mutex mutex;
        QByteArray received;
        int chunks = 0;
        std::weak_ptr<CapturedRun> run;
        bool pauseOnFirst = false;
        qsizetype size()
        {
            std::lock_guard lock(mutex);
            return received.size();
        }
    };

    // Paused from the sink after its first chunk: the child blocks on its
    // full pipe, and everything arrives, in order, once reading resumes.
    {
        auto sink = std::make_shared<Sink>();
        sink->pauseOnFirst = true;
        auto options = shell("head -c 4194304 /dev/zero | tr '\\0' x; printf tail; exit 3");
        options.drainAfterExit = 0.05;
        Captured captured;
        auto started = CapturedRun::start(
            std::move(options),
            [sink](ChildProcess::Stream, const QByteArray &chunk) {
                std::lock_guard lock(sink->mutex);
                sink->received += chunk;
                if (++sink->chunks == 1 && sink->pauseOnFirst)
                    if (auto run = sink->run.lock())
                        run->pauseReading();
            },
            captured.completion());
        ASSERT_TRUE(std::holds_alternative<std::shared_ptr<CapturedRun>>(started));
        auto run = std::get<std::shared_ptr<CapturedRun>>(started);
        {
            std::lock_guard lock(sink->mutex);
            sink->run = run;
        }
        ASSERT_TRUE(test::spinUntil([&] { return sink->size() > 0 || captured.calls > 0; }, 10));
        // The race with the first chunk: the sink may have seen it before it
        // knew the run; pausing again is harmless.
        run->pauseReading();
        test::spinUntil([] { return false; }, 0.2);
        const qsizetype whilePaused = sink->size();
        test::spinUntil([] { return false; }, 0.3);
        EXPECT_EQ(sink->size(), whilePaused);
        EXPECT_LT(whilePaused, 4194304);
        EXPECT_FALSE(run->hasExited());
        EXPECT_EQ(captured.calls, 0);
        run->resumeReading();
        ASSERT_TRUE(captured.wait());
        EXPECT_EQ(captured.outcome->status, 3);
        EXPECT_TRUE(captured.outcome->output.isEmpty()); // the sink had it
        std::lock_guard lock(sink->mutex);
        EXPECT_EQ(sink->received.size(), 4194304 + 4);
        EXPECT_EQ(sink->received.count('x'), 4194304);
        EXPECT_TRUE(sink->received.endsWith("tail"));
    }

    // Paused before anything was read, past the child's exit and well past
    // the drain wait: the wait does not run while paused, so the output is
    // still there on resume.
    {
        auto sink = std::make_shared<Sink>();
        auto options = shell("sleep 0.2; printf abc");
        options.drainAfterExit = 0.05;
        Captured captured;
        auto started = CapturedRun::start(
            std::move(options),
            [sink](ChildProcess::Stream, const QByteArray &chunk) {
                std::lock_guard lock(sink->mutex);
                sink->received += chunk;
            },
            captured.completion());
        ASSERT_TRUE(std::holds_alternative<std::shared_ptr<CapturedRun>>(started));
        auto run = std::get<std::shared_ptr<CapturedRun>>(started);
        run->pauseReading();
        ASSERT_TRUE(test::spinUntil([&] { return run->hasExited(); }, 10));
        test::spinUntil([] { return false; }, 0.4);
        EXPECT_EQ(captured.calls, 0);
        EXPECT_EQ(sink->size(), 0);
        run->resumeReading();
        ASSERT_TRUE(captured.wait());
        EXPECT_EQ(captured.outcome->status, 0);
        std::lock_guard lock(sink->mutex);
        EXPECT_EQ(sink->received, "abc");
    }
}
