// Figures of the launcher logic: the output parser against libvterm fed the
// same bytes, stripANSI, warm completion, a cold PATH scan, a keystroke, and
// the output view showing 10 MiB of short lines against a bare QPlainTextEdit.
// Targets: parser >= 200 MB/s and faster than libvterm; warm completion
// < 1 ms; cold scan < 20 ms.

#include "ColouredSample.h"
#include "window/OutputTextView.h"
#include "window/core/ANSIParser.h"
#include "window/core/CommandSuggester.h"
#include "window/core/CommandViewModel.h"
#include "window/core/PathScanCache.h"

#include "PathFolders.h"

#include "stores/AliasStore.h"
#include "stores/CommandHistory.h"
#include "stores/PathStore.h"
#include "stores/WorkflowStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#if __has_include(<vterm.h>)
#include <vterm.h>
// Without the header the libvterm benchmark is not compiled, vtermBytesPerSecond stays 0, and
// BM_Summary leaves out the two lines that divide by it.
#define VAZU_HAVE_VTERM 1
#endif

#include <cstdio>
#include <mutex>

using namespace vazu;

namespace {

// About 10 MiB of coloured output.
const QByteArray &sampleBytes()
{
    // Built on the first call and kept for the process. Callers take it before they start their
    // timer, so that building it is not measured.
    static const QByteArray bytes = benchsupport::colouredBytes(10);
    return bytes;
}

const QString &sampleText()
{
    // The parser reads UTF-16, but its speed is still counted in the UTF-8 bytes of sampleBytes(),
    // so that it and libvterm are rated over the same amount of input.
    static const QString text = QString::fromUtf8(sampleBytes());
    return text;
}

// Results left behind for BM_Summary. The library may call a benchmark function several times
// while it looks for an iteration count; each call overwrites its figure, so the last one stands.
// A figure still at 0 means that its benchmark did not run.
double oursBytesPerSecond = 0;
double vtermBytesPerSecond = 0;
double stripBytesPerSecond = 0;
double warmCompletionMs = 0;
double coldScanMs = 0;
double outputViewMs = 0;
double plainEditMs = 0;
double widestLineMs = 0;

// Call it after the loop, when the iteration count is complete. For example, 10,000,000 bytes over
// 20 iterations in 1 s give 2e8, shown as 200 MB/s. A time of zero gives 0 instead of a division
// by zero.
double bytesPerSecond(benchmark::State &state, qint64 bytesPerIteration, double seconds)
{
    return seconds > 0 ? double(bytesPerIteration) * double(state.iterations()) / seconds : 0;
}

void BM_ParseOutput(benchmark::State &state)
{
    const QString &text = sampleText();
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        // The result is destroyed within the iteration, so freeing it is part of the measured
        // time.
        StyledText styled = ANSIParser::parse(text, true);
        benchmark::DoNotOptimize(styled.runs.data());
    }
    oursBytesPerSecond = bytesPerSecond(state, sampleBytes().size(), double(timer.nsecsElapsed()) / 1e9);
    state.SetBytesProcessed(state.iterations() * sampleBytes().size());
    state.counters["MB/s"] = oursBytesPerSecond / 1e6;
}
BENCHMARK(BM_ParseOutput)->Unit(benchmark::kMillisecond)->MinTime(1.0);

#ifdef VAZU_HAVE_VTERM
void BM_LibVtermSameBytes(benchmark::State &state)
{
    const QByteArray &bytes = sampleBytes();
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        // A new terminal for each iteration, so no state carries over from the previous pass;
        // making and freeing it count in libvterm's time.
        VTerm *vt = vterm_new(24, 80);
        vterm_set_utf8(vt, 1);
        // The screen layer: the usual way to read output with libvterm
        // (its bare state layer needs callbacks of its own).
        VTermScreen *screen = vterm_obtain_screen(vt);
        // The screen has to be reset before its first input; the 1 asks for a hard reset.
        vterm_screen_reset(screen, 1);
        // In pipe-sized pieces: libvterm 0.1.4 crashes on one 10 MiB write.
        for (qsizetype offset = 0; offset < bytes.size(); offset += 65536)
            benchmark::DoNotOptimize(vterm_input_write(vt, bytes.constData() + offset,
                                                       size_t(qMin<qsizetype>(65536, bytes.size() - offset))));
        // Frees the screen along with the terminal, so the screen pointer must not be used after
        // this.
        vterm_free(vt);
    }
    vtermBytesPerSecond = bytesPerSecond(state, bytes.size(), double(timer.nsecsElapsed()) / 1e9);
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.counters["MB/s"] = vtermBytesPerSecond / 1e6;
}
BENCHMARK(BM_LibVtermSameBytes)->Unit(benchmark::kMillisecond)->MinTime(1.0);
#endif

void BM_StripANSI(benchmark::State &state)
{
    const QString &text = sampleText();
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        QString plain = ANSIParser::stripANSI(text);
        benchmark::DoNotOptimize(plain.data());
    }
    stripBytesPerSecond = bytesPerSecond(state, sampleBytes().size(), double(timer.nsecsElapsed()) / 1e9);
    state.SetBytesProcessed(state.iterations() * sampleBytes().size());
    state.counters["MB/s"] = stripBytesPerSecond / 1e6;
}
BENCHMARK(BM_StripANSI)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Stores in a folder of their own, filled for completion.
struct CompletionFixture {
    // Declared before the stores, which take its path when they are constructed: the folder thus
    // exists before them and is removed only after they are destroyed.
    QTemporaryDir dir;
    CommandHistory history{dir.path()};
    AliasStore aliases{dir.path()};
    WorkflowStore workflows{dir.path()};
    QStringList names;

    CompletionFixture()
    {
        // The first letter cycles through the alphabet: 0 gives acmd0, 27 gives bcmd27. The second
        // letter is always c, so only the four names appended below begin with "gi".
        for (int i = 0; i < 5000; ++i)
            names.append(QStringLiteral("%1cmd%2").arg(QChar(u'a' + i % 26)).arg(i));
        names.append({"git", "git-lfs", "gitk", "gio"});
        std::sort(names.begin(), names.end());
        // Held to the end of the constructor, because the loop writes to the entries directly.
        std::lock_guard lock(history.readWriteLock);
        for (int i = 0; i < 500; ++i) {
            // Every third command is an ls, the others git: 0 gives "ls --option 0", 1 gives "git
            // --option 1". The number keeps the keys distinct, so no insert replaces an earlier
            // one. The times step back ten minutes per entry, about 83 hours in all.
            const QString command = QStringLiteral("%1 --option %2").arg(i % 3 ? "git" : "ls").arg(i);
            history.entries.insert(command,
                                   HistoryEntry{command, i % 40, QDateTime::currentDateTimeUtc().addSecs(-i * 600)});
        }
    }
};

void BM_WarmCompletion(benchmark::State &state)
{
    CompletionFixture fixture;
    CommandSuggester suggester(fixture.history, fixture.aliases, fixture.workflows);
    // The lister refers to the fixture, which must therefore outlive the suggester; the order of
    // declaration sees to that.
    suggester.setShellLister([&] { return std::optional<QStringList>(fixture.names); });
    suggester.suggestionsForLine("gi", {}); // fills the cache
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        // Not the line used for warming: the word to complete is the same, but here it follows
        // sudo.
        QList<Suggestion> found = suggester.suggestionsForLine("sudo gi", {});
        benchmark::DoNotOptimize(found.data());
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6 / double(state.iterations());
    state.counters["ms"] = ms;
    state.counters["vs_1ms_target"] = ms / 1.0;
    warmCompletionMs = ms;
}
BENCHMARK(BM_WarmCompletion)->Unit(benchmark::kMicrosecond);

void BM_ColdPathScan(benchmark::State &state)
{
    // The 3000 files are created before the timer starts, so only forgetting and scanning are
    // measured.
    const vazu::benchsupport::PathFolders folders;
    const QString &path = folders.path;
    PathScanCache cache;
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        cache.forget(); // a first scan each time (see PathScanBench for the kept listings)
        QStringList names = cache.names(path);
        benchmark::DoNotOptimize(names.data());
    }
    // A mean over all iterations, so one slow scan raises it, unlike the medians of PathScanBench.
    const double ms = double(timer.nsecsElapsed()) / 1e6 / double(state.iterations());
    state.counters["ms"] = ms;
    state.counters["vs_20ms_target"] = ms / 20.0;
    coldScanMs = ms;
}
BENCHMARK(BM_ColdPathScan)->Unit(benchmark::kMillisecond);

// One typed character: the view model only hides the list and forgets any
// history walk.
void BM_Keystroke(benchmark::State &state)
{
    CompletionFixture fixture;
    PathStore paths(fixture.dir.path());
    // The model is given pointers to the stores, so it is declared after them and destroyed first.
    CommandViewModel model(CommandViewModel::Stores{&fixture.history, &fixture.aliases, &fixture.workflows, &paths});
    QString text;
    for (auto _ : state) {
        text += u'x';
        // Keeps the line from growing without end: the 201st character empties it, and that
        // iteration sets an empty text.
        if (text.size() > 200)
            text.clear();
        model.setInputText(text);
    }
}
BENCHMARK(BM_Keystroke)->Unit(benchmark::kMicrosecond);

// About 10 MiB of short lines, like `seq 1500000`.
const QString &seqText()
{
    static const QString text = [] {
        QString out;
        // The text comes to 10,888,896 characters, which fits in the 11,534,336 reserved, so
        // appending never reallocates.
        out.reserve(11 * 1024 * 1024);
        for (int i = 1; i <= 1500000; ++i) {
            out += QString::number(i);
            out += QLatin1Char('\n');
        }
        return out;
    }();
    return text;
}

// The output view showing that text and measuring its widest line, as the
// window does with a command's output.
void BM_OutputViewSeq(benchmark::State &state)
{
    // Parsed once, outside the timers, so the figures cover the view alone.
    const StyledText styled = ANSIParser::parse(seqText(), true);
    // Summed by hand around the calls of interest. The time the library reports for this benchmark
    // also includes building, resizing and destroying the view.
    double total = 0;
    double widest = 0;
    for (auto _ : state) {
        OutputTextView view;
        view.resize(800, 220);
        bool reported = false;
        view.onContentWidth = [&reported](qreal) { reported = true; };
        QElapsedTimer timer;
        timer.start();
        view.setStyledText(styled);
        total += double(timer.nsecsElapsed()) / 1e6;
        // Timed apart from setStyledText(), and not included in outputViewMs.
        QElapsedTimer measure;
        measure.start();
        benchmark::DoNotOptimize(OutputTextView::widestLineWidth(styled));
        widest += double(measure.nsecsElapsed()) / 1e6;
    }
    outputViewMs = total / double(state.iterations());
    widestLineMs = widest / double(state.iterations());
}
BENCHMARK(BM_OutputViewSeq)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same text through a bare QPlainTextEdit::setPlainText.
void BM_PlainTextEditSeq(benchmark::State &state)
{
    const QString &text = seqText();
    double total = 0;
    for (auto _ : state) {
        QPlainTextEdit edit;
        edit.setLineWrapMode(QPlainTextEdit::NoWrap);
        // The same size as the output view above, so that both lay out for an equal viewport.
        edit.resize(800, 220);
        QElapsedTimer timer;
        timer.start();
        edit.setPlainText(text);
        total += double(timer.nsecsElapsed()) / 1e6;
    }
    plainEditMs = total / double(state.iterations());
}
BENCHMARK(BM_PlainTextEditSeq)->Unit(benchmark::kMillisecond)->Iterations(3);

// Prints every comparison once, after the runs above.
void BM_Summary(benchmark::State &state)
{
    // Empty, but needed: the library expects each benchmark to run its loop to the end.
    for (auto _ : state) {
    }
    state.counters["parse_MB/s"] = oursBytesPerSecond / 1e6;
    // Skips the division when the libvterm benchmark was not built or was filtered out of the run.
    if (vtermBytesPerSecond > 0) {
        state.counters["parse_vs_libvterm"] = oursBytesPerSecond / vtermBytesPerSecond;
        std::printf("ratio: %.2f (parse vs libvterm, same bytes; %.0f MB/s vs %.0f MB/s)\n",
                    oursBytesPerSecond / vtermBytesPerSecond, oursBytesPerSecond / 1e6, vtermBytesPerSecond / 1e6);
        std::printf("ratio: %.2f (stripANSI vs libvterm; %.0f MB/s)\n", stripBytesPerSecond / vtermBytesPerSecond,
                    stripBytesPerSecond / 1e6);
    }
    // Above 1 is good here (300 MB/s gives 1.50); for the two time targets below, under 1 is good.
    std::printf("ratio: %.2f (parse vs the 200 MB/s target)\n", oursBytesPerSecond / 200e6);
    std::printf("ratio: %.3f (warm completion, 5000 names + 500 history entries, %.3f ms vs 1 ms)\n",
                warmCompletionMs / 1.0, warmCompletionMs);
    std::printf("ratio: %.3f (cold scan of 3000 PATH entries, %.2f ms vs 20 ms)\n", coldScanMs / 20.0, coldScanMs);
    // Still 0 when a filter left out the QPlainTextEdit run.
    if (plainEditMs > 0)
        std::printf("ratio: %.2f (output view showing seq 1500000 vs bare QPlainTextEdit::setPlainText; %.0f ms vs "
                    "%.0f ms; widest line alone %.0f ms)\n",
                    outputViewMs / plainEditMs, outputViewMs, plainEditMs, widestLineMs);
}
// Registered last, because benchmarks run in order of registration by default and this one reads
// what the others stored. The fixed single iteration keeps the library from calling it again to
// find a count, which would print the lines more than once.
BENCHMARK(BM_Summary)->Iterations(1);

} // namespace
