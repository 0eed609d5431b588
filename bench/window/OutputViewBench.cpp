// Figures of the output view and the parser in front of it, as the launcher
// window uses them: the memory taken while `seq 1 1000000` is shown and after
// the next small output; the first paint of 1, 10 and 100 MiB of coloured
// output (the view is fed directly past the 10 MiB cap); the parse of
// coloured output at 1, 10 and 100 MiB, whose per-byte cost should not grow
// with the size. Targets: <= 60 MB above idle while shown and back within
// 10 MB after; first paint < 100 ms; parse >= 1 GB/s at 10 MiB and per-byte
// cost at 100 MiB within 1.2x of 1 MiB. Beside the last, the floor under
// it: writing the parse's result into new memory at each size. The row's
// parse is of the UTF-8 bytes; the figure printed beside it is the parse of
// the converted text, the road the window takes today.

#include "ColouredSample.h"
#include "ResidentMemory.h"
#include "BenchTable.h"
#include "window/OutputTextView.h"
#include "window/core/ANSIParser.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include <malloc.h>
#include <unistd.h>

using namespace vazu;
using vazu::benchsupport::reportFigure;
using vazu::benchsupport::residentMB;

namespace {

using vazu::benchsupport::colouredBytes;

// The view at the launcher's largest output pane, painted once.
void paint(OutputTextView &view)
{
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view.render(&image);
    benchmark::DoNotOptimize(image.constBits());
}

std::map<int, double> firstPaintMs;
std::map<int, double> parseNsPerByte;
double shownAboveIdleMB = -1;
double afterNextAboveIdleMB = -1;

void BM_OutputFirstPaint(benchmark::State &state)
{
    const int mebibytes = int(state.range(0));
    const StyledText styled = ANSIParser::parse(QString::fromUtf8(colouredBytes(mebibytes)), true);
    double total = 0;
    for (auto _ : state) {
        OutputTextView view;
        view.resize(800, 220);
        view.onContentWidth = [](qreal) {};
        QElapsedTimer timer;
        timer.start();
        view.setStyledText(styled);
        paint(view);
        total += double(timer.nsecsElapsed()) / 1e6;
    }
    firstPaintMs[mebibytes] = total / double(state.iterations());
    state.counters["ms"] = firstPaintMs[mebibytes];
}
BENCHMARK(BM_OutputFirstPaint)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);

// `seq 1 1000000` as the window holds it: the output text, its parse and the
// view showing it; then the next output, a short one. Idle is the same view
// after a first short output: a launcher that has shown output has its
// view, its fonts and their caches.
void BM_OutputMemorySeq(benchmark::State &state)
{
    for (auto _ : state) {
        OutputTextView view;
        view.resize(800, 220);
        view.onContentWidth = [](qreal) {};
        const auto show = [&view](const QString &output) {
            view.setStyledText(ANSIParser::parse(output, true));
            paint(view);
            QCoreApplication::processEvents();
        };
        show(QStringLiteral("ok\n\x1b[1mok\x1b[3m ok\x1b[0m 0123456789"));
        // The benchmarks before this one dropped large outputs with their
        // views, which a launcher does not: the memory the C library kept
        // of them is no part of idle (and would hide what this one keeps).
        malloc_trim(0);
        const double idle = residentMB();
        {
            QString output;
            {
                QByteArray bytes;
                for (int i = 1; i <= 1000000; ++i) {
                    bytes += QByteArray::number(i);
                    bytes += '\n';
                }
                output = QString::fromUtf8(bytes);
            }
            show(output);
            shownAboveIdleMB = residentMB() - idle;
        }
        show(QStringLiteral("ok\n"));
        afterNextAboveIdleMB = residentMB() - idle;
    }
    state.counters["shown_MB"] = shownAboveIdleMB;
    state.counters["after_MB"] = afterNextAboveIdleMB;
}
BENCHMARK(BM_OutputMemorySeq)->Iterations(1)->Unit(benchmark::kMillisecond);

std::map<int, double> bytesParseNsPerByte;

// Runs `parse` over coloured output of the benchmark's size in MiB and
// keeps its cost per byte.
template <typename Parse>
void measureParse(benchmark::State &state, std::map<int, double> &nsPerByte, const Parse &parse)
{
    const int mebibytes = int(state.range(0));
    const QByteArray bytes = colouredBytes(mebibytes);
    const QString text = QString::fromUtf8(bytes);
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        StyledText styled = parse(bytes, text);
        benchmark::DoNotOptimize(styled.runs.data());
    }
    nsPerByte[mebibytes] = double(timer.nsecsElapsed()) / double(state.iterations()) / double(bytes.size());
    state.counters["MB/s"] = 1e3 / nsPerByte[mebibytes];
}

// The parse the window runs on a command's output, once converted.
void BM_ParseColoured(benchmark::State &state)
{
    measureParse(state, parseNsPerByte,
                 [](const QByteArray &, const QString &text) { return ANSIParser::parse(text, true); });
}
BENCHMARK(BM_ParseColoured)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->MinTime(0.5);

// The parse of the same output still in UTF-8 bytes, before any conversion.
void BM_ParseColouredBytes(benchmark::State &state)
{
    measureParse(state, bytesParseNsPerByte,
                 [](const QByteArray &bytes, const QString &) { return ANSIParser::parseUtf8(bytes, true); });
}
BENCHMARK(BM_ParseColouredBytes)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->MinTime(0.5);

std::map<int, double> freshWriteNsPerByte;

// The floor under the parse's growth with size: writing as many bytes as
// the parse's result holds (its text and runs) into newly allocated blocks,
// per byte of input. Blocks past the C library's mapping threshold are new
// pages each time, which the kernel must supply and clear.
void BM_FreshMemoryFloor(benchmark::State &state)
{
    const int mebibytes = int(state.range(0));
    const QByteArray bytes = colouredBytes(mebibytes);
    const StyledText styled = ANSIParser::parseUtf8(bytes, true);
    const size_t textBytes = size_t(styled.text.size()) * sizeof(char16_t);
    const size_t runBytes = size_t(styled.runs.size()) * sizeof(StyledRun);
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        char *text = static_cast<char *>(std::malloc(textBytes));
        char *runs = static_cast<char *>(std::malloc(runBytes));
        std::memset(text, 'x', textBytes);
        std::memset(runs, 1, runBytes);
        benchmark::DoNotOptimize(text);
        benchmark::DoNotOptimize(runs);
        benchmark::ClobberMemory();
        std::free(text);
        std::free(runs);
    }
    freshWriteNsPerByte[mebibytes] = double(timer.nsecsElapsed()) / double(state.iterations()) / double(bytes.size());
}
BENCHMARK(BM_FreshMemoryFloor)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond)->MinTime(0.5);

void BM_OutputSummary(benchmark::State &state)
{
    for (auto _ : state) {
    }
    for (const auto &[mebibytes, ms] : firstPaintMs) {
        const std::string figure = "output view first paint, " + std::to_string(mebibytes) + " MiB coloured (ms)";
        std::printf("figure: %s = %.1f (target < 100)\n", figure.c_str(), ms);
        reportFigure(figure, "100 ms", ms, "< 100 ms", ms < 100);
    }
    if (shownAboveIdleMB >= 0) {
        std::printf("figure: seq 1 1000000 shown, %.1f MB above idle; after the next output %.1f MB\n",
                    shownAboveIdleMB, afterNextAboveIdleMB);
        reportFigure("memory showing seq 1 1000000 (MB above idle)", "idle", shownAboveIdleMB, "<= 60 MB",
                     shownAboveIdleMB <= 60);
        reportFigure("memory after the next output (MB above idle)", "idle", afterNextAboveIdleMB, "<= 10 MB",
                     afterNextAboveIdleMB <= 10);
    }
    if (bytesParseNsPerByte.count(10)) {
        const double gbps = 1.0 / bytesParseNsPerByte[10];
        std::printf("figure: ANSI parse of the bytes, 10 MiB coloured, %.2f GB/s (target >= 1)\n", gbps);
        reportFigure("ANSI parse, 10 MiB coloured (GB/s)", "1 GB/s", gbps, ">= 1 GB/s", gbps >= 1.0);
    }
    // Beside the row, the road the launcher window takes: the parse of the
    // converted text, timed the same way, per byte of the same UTF-8 input.
    if (parseNsPerByte.count(10)) {
        std::printf("figure: text road, 10 MiB coloured: %.2f GB/s (the window's parse of the converted text)\n",
                    1.0 / parseNsPerByte[10]);
        if (bytesParseNsPerByte.count(10))
            std::printf("ratio: %.2f (parse of the bytes vs of the converted text, 10 MiB)\n",
                        parseNsPerByte[10] / bytesParseNsPerByte[10]);
    }
    if (bytesParseNsPerByte.count(1) && bytesParseNsPerByte.count(100)) {
        const double ratio = bytesParseNsPerByte[100] / bytesParseNsPerByte[1];
        std::printf("ratio: %.2f (parse per byte, 100 MiB vs 1 MiB)\n", ratio);
        reportFigure("ANSI parse per byte, 100 MiB vs 1 MiB", "1 MiB", ratio, "<= 1.2", ratio <= 1.2);
        if (freshWriteNsPerByte.count(1) && freshWriteNsPerByte.count(100)) {
            const double floor = freshWriteNsPerByte[100] / freshWriteNsPerByte[1];
            std::printf("ratio: %.2f (the floor: writing the parse's result into new blocks, 100 MiB vs 1 MiB;"
                        " %.2f vs %.2f ns per input byte)\n",
                        floor, freshWriteNsPerByte[100], freshWriteNsPerByte[1]);
            std::printf("ratio: %.2f (the parse's cost per byte at 100 MiB, the floor's taken out, vs 1 MiB)\n",
                        (bytesParseNsPerByte[100] - freshWriteNsPerByte[100] + freshWriteNsPerByte[1])
                            / bytesParseNsPerByte[1]);
        }
    }
}
BENCHMARK(BM_OutputSummary)->Iterations(1);

} // namespace
