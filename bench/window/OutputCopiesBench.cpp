// What a launcher window holds of one 10 MiB coloured output once it shows,
// on each road a result takes to the view model: a one-shot login shell, the
// window's persistent zsh, and a remote host (whose reply arrives as JSON
// text). Each road runs through the window's own pieces (the session's
// router, the view model, the content view) and is measured as resident
// memory above the same window after a short output, with the memory the C
// library kept of freed blocks given back first: what stays is what the
// window holds. The target is one copy: the shown text in UTF-16 and its
// style runs, which the view needs to draw; the row prints held / one copy.

#include "BenchTable.h"
#include "ColouredSample.h"
#include "ResidentMemory.h"
#include "execution/OutputBuffer.h"
#include "execution/RemoteExecution.h"
#include "execution/SessionRouter.h"
#include "window/ContentView.h"
#include "window/OutputTextView.h"
#include "window/core/ANSIParser.h"
#include "window/core/CommandViewModel.h"
#include "window/core/HeldOutput.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include <malloc.h>
#include <unistd.h>

using namespace vazu;
using vazu::benchsupport::reportFigure;
using vazu::benchsupport::residentMB;

namespace {

// What the C library has handed out and not had back, in MB.
double inUseMB()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / 1e6;
}

// The coloured sample cut at a line end within the capture's cap, so that
// every road shows it whole.
const QByteArray &sampleBytes()
{
    static const QByteArray bytes = [] {
        QByteArray all = vazu::benchsupport::colouredBytes(10);
        const qsizetype end = all.lastIndexOf('\n', OutputBuffer::DefaultCap - 1);
        all.truncate(end + 1);
        return all;
    }();
    return bytes;
}

// A remote client as far as the window sees it: the host's reply is JSON
// text, read into the output string it carries.
class JsonReplyRemote final : public RemoteExecution {
public:
    explicit JsonReplyRemote(QByteArray reply) : reply_(std::move(reply)) {}
    void execute(const QString &command, const RemoteHost &, RemoteCommandKind, double, Completion completion) override
    {
        if (command == QLatin1String("big")) {
            const QJsonObject object = QJsonDocument::fromJson(reply_).object();
            completion(object.value(QLatin1String("output")).toString());
        } else {
            completion(QStringLiteral("ok"));
        }
    }
    void cleanupStaleTransport(const QString &, std::function<void(bool)> done) override { done(false); }

private:
    QByteArray reply_;
};

enum class Road { oneShot, persistentShell, remote };

struct RoadFigures {
    double heldMB = -1;
    double inUseMB = -1;
    double afterNextMB = -1;
};
std::map<Road, RoadFigures> figures;
double oneCopyMB = -1;

const char *roadName(Road road)
{
    switch (road) {
    case Road::oneShot:
        return "one-shot";
    case Road::persistentShell:
        return "persistent shell";
    case Road::remote:
        return "remote";
    }
    return "";
}

bool waitUntil(const std::function<bool()> &condition, int ms = 30000)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void paint(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image);
    benchmark::DoNotOptimize(image.constBits());
}

void measureRoad(benchmark::State &state, Road road)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("coloured.txt"));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(sampleBytes()) != sampleBytes().size()) {
            state.SkipWithError("cannot write the sample");
            return;
        }
    }
    QByteArray reply;
    if (road == Road::remote) {
        QJsonObject object;
        object.insert(QLatin1String("output"), QString::fromUtf8(sampleBytes()));
        reply = QJsonDocument(object).toJson(QJsonDocument::Compact);
    }
    const QString command = road == Road::remote ? QStringLiteral("big") : QStringLiteral("cat ") + file;

    for (auto _ : state) {
        CommandViewModel model;
        SessionRouter::Hooks hooks;
        hooks.activeRemoteHostId = [road] { return road == Road::remote ? QStringLiteral("bench#1") : QString(); };
        SessionRouter::Services services;
        services.remote = std::make_shared<JsonReplyRemote>(reply);
        services.hostForID = [](const QString &) { return std::optional<RemoteHost>(RemoteHost{"bench", "bench", 1}); };
        services.runLimit = 60;
        SessionRouter router(road == Road::persistentShell, hooks, services);
        if (road == Road::persistentShell && !router.usesSessionMode()) {
            state.SkipWithError("no zsh for the persistent shell");
            return;
        }
        model.setExecuteHandler(router.executeHandler());
        ContentView view(&model, ContentView::SessionHooks{});
        view.resize(800, 320);
        auto *output = view.findChild<OutputTextView *>(QStringLiteral("outputView"));

        const auto run = [&](const QString &line) {
            bool finished = false;
            model.setInputText(line);
            model.execute(false, std::nullopt, [&finished](const QString &) { finished = true; });
            const bool ended = waitUntil([&] { return finished; });
            // The widest line is measured on a later turn; the view then
            // has all it keeps.
            QCoreApplication::processEvents();
            paint(view);
            QCoreApplication::processEvents();
            return ended;
        };
        if (!run(QStringLiteral("echo ok")) || !run(QStringLiteral("echo ok"))) {
            state.SkipWithError("the short run did not finish");
            return;
        }
        malloc_trim(0);
        const double idle = residentMB();
        const double idleInUse = inUseMB();
        if (!run(command)) {
            state.SkipWithError("the large run did not finish");
            return;
        }
        if (output && output->styledText().text.size() < 1000000) {
            state.SkipWithError("the output did not arrive whole");
            return;
        }
        const StyledText &shown = model.outputAttributed();
        oneCopyMB = (double(shown.text.size()) * 2 + double(shown.runs.size()) * double(sizeof(StyledRun))) / 1e6;
        malloc_trim(0);
        figures[road].heldMB = residentMB() - idle;
        figures[road].inUseMB = inUseMB() - idleInUse;
        run(QStringLiteral("echo ok"));
        malloc_trim(0);
        figures[road].afterNextMB = residentMB() - idle;
    }
    state.counters["held_MB"] = figures[road].heldMB;
    state.counters["in_use_MB"] = figures[road].inUseMB;
    state.counters["one_copy_MB"] = oneCopyMB;
    state.counters["after_MB"] = figures[road].afterNextMB;
}

void BM_OutputCopiesOneShot(benchmark::State &state)
{
    measureRoad(state, Road::oneShot);
}
BENCHMARK(BM_OutputCopiesOneShot)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_OutputCopiesPersistentShell(benchmark::State &state)
{
    measureRoad(state, Road::persistentShell);
}
BENCHMARK(BM_OutputCopiesPersistentShell)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_OutputCopiesRemote(benchmark::State &state)
{
    measureRoad(state, Road::remote);
}
BENCHMARK(BM_OutputCopiesRemote)->Iterations(1)->Unit(benchmark::kMillisecond);

double holdMs = -1;
double rawAgainMs = -1;
double parseMs = -1;

// What holding the raw text against its shown text costs at the end of a
// run, beside the parse that comes before it; and making it again (Copy).
void BM_HoldOutput(benchmark::State &state)
{
    const QString raw = QString::fromUtf8(sampleBytes());
    double hold = 0;
    double again = 0;
    double parse = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const StyledText shown = ANSIParser::parse(raw);
        parse += double(timer.nsecsElapsed()) / 1e6;
        timer.restart();
        HeldOutput held;
        held.hold(raw, shown.text);
        hold += double(timer.nsecsElapsed()) / 1e6;
        timer.restart();
        const QString text = held.text();
        again += double(timer.nsecsElapsed()) / 1e6;
        if (text.size() != raw.size())
            state.SkipWithError("the raw text came back changed");
    }
    const double runs = double(state.iterations());
    holdMs = hold / runs;
    rawAgainMs = again / runs;
    parseMs = parse / runs;
    state.counters["hold_ms"] = holdMs;
    state.counters["text_ms"] = rawAgainMs;
    state.counters["parse_ms"] = parseMs;
}
BENCHMARK(BM_HoldOutput)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_OutputCopiesSummary(benchmark::State &state)
{
    for (auto _ : state) {
    }
    if (holdMs >= 0)
        std::printf("figure: holding a 10 MiB coloured output against its shown text %.1f ms (its parse %.1f ms,"
                    " ratio %.2f); making the raw text again %.1f ms\n",
                    holdMs, parseMs, holdMs / parseMs, rawAgainMs);
    if (oneCopyMB <= 0)
        return;
    for (const auto &[road, found] : figures) {
        if (found.heldMB < 0)
            continue;
        const double copies = found.heldMB / oneCopyMB;
        std::printf("figure: 10 MiB coloured output, %s road: %.1f MB held above idle, one copy %.1f MB;"
                    " %.1f MB after the next output\n",
                    roadName(road), found.heldMB, oneCopyMB, found.afterNextMB);
        std::printf("ratio: %.2f (held / one copy, %s)\n", copies, roadName(road));
        reportFigure(std::string("copies of a 10 MiB coloured output held, ") + roadName(road) + " (x one copy)",
                     "one copy", copies, "<= 1.2", copies <= 1.2);
    }
}
BENCHMARK(BM_OutputCopiesSummary)->Iterations(1);

} // namespace
