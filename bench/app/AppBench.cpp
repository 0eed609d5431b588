// Figures of the launcher shell: showing 10 MiB of coloured output against
// the same text uncoloured (target: within 1.5 times, first paint under
// 500 ms), the hot key to a visible, focused window against showing a bare
// window, start-up until the tray and hot key are ready (target under
// 300 ms) against a bare tray icon, and the memory of an idle launcher
// against the bare program.

#include "app/AppDelegate.h"
#include "platform/UserDefaults.h"
#include "stores/AppSettings.h"
#include "window/BorderlessWindow.h"
#include "window/OutputTextView.h"
#include "window/SessionManager.h"
#include "window/SessionWindow.h"
#include "window/core/ANSIParser.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QSystemTrayIcon>
#include <QWindow>

#include <unistd.h>
#include <benchmark/benchmark.h>

#include <cstdio>

using namespace vazu;

namespace {

// About 10 MiB of coloured output: an SGR sequence about every 10
// characters, lines of about 80.
const QString &colouredSample()
{
    // The sample is built once, on the first call, and lives until the program ends. Both output
    // benchmarks parse this same string, so they differ only in how its colours are treated.
    static const QString text = [] {
        const char *sequences[] = {"\x1b[1;31m", "\x1b[0m", "\x1b[38;5;196m", "\x1b[32m", "\x1b[4m", "\x1b[m"};
        const char *words[] = {"src/main", ".cpp: ok ", "warning: ", "12345678 ", "-rw-r--r-"};
        QByteArray out;
        // The loop overshoots 10 MiB by less than one round, and a round adds at most 11 + 9 + 1 =
        // 21 bytes. The 256 spare bytes therefore keep the array from growing again at the end.
        out.reserve(10 * 1024 * 1024 + 256);
        int i = 0;
        while (out.size() < 10 * 1024 * 1024) {
            // Six sequences against five words: a given pair comes back only after 30 rounds, so
            // each word appears under every style.
            out += sequences[i % 6];
            out += words[i % 5];
            // Eight words of 8 or 9 characters make a line of 70 or 71 visible characters. The
            // escape sequences come on top of that.
            if (i % 8 == 7)
                out += '\n';
            ++i;
        }
        return QString::fromUtf8(out);
    }();
    return text;
}

// These figures carry results from one benchmark to the next. Each is written when its benchmark
// ends and read by BM_Ratios, and 0 means that the benchmark has not run, for example because a
// filter left it out.
double colouredMs = 0;
double plainMs = 0;
double firstPaintMs = 0;
double hotKeyMs = 0;
double bareShowMs = 0;
double startupMs = 0;
double bareTrayMs = 0;

double residentMiB()
{
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    // The second field of statm is the resident size in pages, hence the factor of the page size:
    // 25600 pages of 4096 bytes give 100 MiB. An unreadable or short file gives 0.
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(getpagesize()) / (1024.0 * 1024.0) : 0;
}

void BM_IdleMemory(benchmark::State &state)
{
    double before = 0;
    double after = 0;
    for (auto _ : state) {
        // The baseline is this same process just before the delegate exists. This benchmark is
        // registered first, so the big sample text, which is built on first use, is in neither
        // reading.
        before = residentMiB();
        platform::UserDefaults::standard().setBool(AppSettings::Key::hideOnLaunch, false);
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        // A fixed number of rounds lets work queued during launch run before memory is read. It
        // does not wait for timers that fall due later.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        // Must be read inside the loop body, because the delegate is destroyed at its closing
        // brace.
        after = residentMiB();
    }
    state.counters["bare program MiB"] = before;
    state.counters["idle launcher MiB"] = after;
    std::printf("idle memory: %.1f MiB with one window, %.1f MiB before it; ratio: %.2f\n", after, before,
                before > 0 ? after / before : 0);
}
// One iteration only: a second would take its baseline from a process that had already held a
// launcher.
BENCHMARK(BM_IdleMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// Shows the text and paints it once; the time of both.
double showAndPaint(const StyledText &text, double *paintMs = nullptr)
{
    OutputTextView view;
    view.resize(1200, 220);
    view.show();
    // The empty view is shown and its events are handled before the timer starts, so creating the
    // window is not part of the figure.
    QCoreApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    view.setStyledText(text);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    // render() paints into the image at once instead of waiting for a paint event, so the interval
    // ends when the painting is really done. Allocating the image is timed too, equally for both
    // texts.
    view.render(&image);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (paintMs)
        *paintMs = ms;
    return ms;
}

void BM_ShowColouredOutput(benchmark::State &state)
{
    // Parsing happens once, outside the loop, so the figure covers setting and painting the styled
    // text and not reading the escape sequences.
    const StyledText text = ANSIParser::parse(colouredSample(), true);
    double total = 0;
    for (auto _ : state) {
        double first = 0;
        total += showAndPaint(text, &first);
        // Overwritten on each pass: the first-paint figure is that of the last iteration, while
        // colouredMs is the mean of them all.
        firstPaintMs = first;
    }
    colouredMs = total / double(state.iterations());
    state.counters["ms"] = colouredMs;
    state.counters["first paint ms"] = firstPaintMs;
}
BENCHMARK(BM_ShowColouredOutput)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ShowSameTextUncoloured(benchmark::State &state)
{
    const StyledText text = ANSIParser::parse(colouredSample(), false);
    double total = 0;
    for (auto _ : state)
        total += showAndPaint(text);
    plainMs = total / double(state.iterations());
    state.counters["ms"] = plainMs;
}
BENCHMARK(BM_ShowSameTextUncoloured)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_HotKeyToFocusedWindow(benchmark::State &state)
{
    platform::UserDefaults::standard().setBool(AppSettings::Key::hideOnLaunch, true);
    AppDelegate delegate;
    // applicationDidFinishLaunching() is not called here, so the benchmark makes the session
    // itself and marks it as last active before it asks for the active session's window.
    delegate.sessionManager().setLastActiveSession(delegate.sessionManager().createSession());
    // This pointer is kept for all iterations, so toggling the window off must hide it and not
    // destroy it.
    QWidget *window = delegate.sessionManager().activeSession()->window();
    double total = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        delegate.toggleWindow();
        // Visible and exposed; focused too where the platform activates
        // windows (the offscreen one never does).
        while (!window->isVisible() || !window->windowHandle() || !window->windowHandle()->isExposed()
               || (!window->isActiveWindow() && QGuiApplication::platformName() != QLatin1String("offscreen")))
            QCoreApplication::processEvents();
        total += double(timer.nsecsElapsed()) / 1e6;
        // The benchmark's own timer has already been read. The pause keeps the hiding out of the
        // library's time as well, and each iteration starts from a hidden window.
        state.PauseTiming();
        delegate.toggleWindow();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    hotKeyMs = total / double(state.iterations());
    state.counters["ms"] = hotKeyMs;
    platform::UserDefaults::standard().remove(AppSettings::Key::hideOnLaunch);
}
BENCHMARK(BM_HotKeyToFocusedWindow)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ShowBareWindow(benchmark::State &state)
{
    // One window serves all 20 iterations: the first show also creates the native window, the
    // later ones only show it again.
    QWidget window;
    window.resize(600, 56);
    double total = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        window.show();
        window.activateWindow();
        // The same end condition as in BM_HotKeyToFocusedWindow. The two must stay alike, or their
        // ratio compares different things. The handle is tested for null before isExposed() is
        // called on it.
        while (!window.isVisible() || !window.windowHandle() || !window.windowHandle()->isExposed()
               || (!window.isActiveWindow() && QGuiApplication::platformName() != QLatin1String("offscreen")))
            QCoreApplication::processEvents();
        total += double(timer.nsecsElapsed()) / 1e6;
        state.PauseTiming();
        window.hide();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    bareShowMs = total / double(state.iterations());
    state.counters["ms"] = bareShowMs;
}
BENCHMARK(BM_ShowBareWindow)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_StartupUntilTrayAndHotKey(benchmark::State &state)
{
    // With the window hidden on launch, the figure leaves out showing one.
    platform::UserDefaults::standard().setBool(AppSettings::Key::hideOnLaunch, true);
    double total = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // Held by pointer so that construction falls inside the timed part and destruction, at
        // reset(), outside it.
        auto delegate = std::make_unique<AppDelegate>();
        delegate->applicationDidFinishLaunching();
        // No events are processed before the timer is read, so only what is done by the time
        // applicationDidFinishLaunching() returns is counted.
        benchmark::DoNotOptimize(delegate->statusItem());
        benchmark::DoNotOptimize(delegate->hotKey());
        total += double(timer.nsecsElapsed()) / 1e6;
        state.PauseTiming();
        // The old launcher goes before the next is built, so two never hold the tray and hot key
        // at once.
        delegate.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    startupMs = total / double(state.iterations());
    state.counters["ms"] = startupMs;
    platform::UserDefaults::standard().remove(AppSettings::Key::hideOnLaunch);
}
BENCHMARK(BM_StartupUntilTrayAndHotKey)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_BareTrayIcon(benchmark::State &state)
{
    double total = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto icon = std::make_unique<QSystemTrayIcon>();
        icon->show();
        total += double(timer.nsecsElapsed()) / 1e6;
        state.PauseTiming();
        icon.reset();
        state.ResumeTiming();
    }
    bareTrayMs = total / double(state.iterations());
    state.counters["ms"] = bareTrayMs;
}
BENCHMARK(BM_BareTrayIcon)->Unit(benchmark::kMillisecond)->Iterations(10);

// The ratios, once every figure is in.
void BM_Ratios(benchmark::State &state)
{
    // Nothing to time, but the library expects every benchmark to run its loop.
    for (auto _ : state) {
    }
    // A missing peer figure gives a ratio of 0 instead of a division by zero. With 120 ms coloured
    // and 100 ms plain the ratio is 1.20, within the target of 1.5.
    const double outputRatio = plainMs > 0 ? colouredMs / plainMs : 0;
    state.counters["coloured/plain"] = outputRatio;
    state.counters["hotkey/bare"] = bareShowMs > 0 ? hotKeyMs / bareShowMs : 0;
    state.counters["startup/bare tray"] = bareTrayMs > 0 ? startupMs / bareTrayMs : 0;
    std::printf("coloured output %.1f ms, uncoloured %.1f ms, first paint %.1f ms (target 500); ratio: %.2f "
                "(target 1.5)\n",
                colouredMs, plainMs, firstPaintMs, outputRatio);
    std::printf("hot key to focused window %.2f ms, bare window %.2f ms; ratio: %.2f\n", hotKeyMs, bareShowMs,
                bareShowMs > 0 ? hotKeyMs / bareShowMs : 0);
    std::printf("start-up until tray and hot key %.1f ms (target 300), bare tray icon %.2f ms; ratio: %.2f\n",
                startupMs, bareTrayMs, bareTrayMs > 0 ? startupMs / bareTrayMs : 0);
}
// Registered last, because benchmarks run in the order of registration and this one reads what the
// others stored.
BENCHMARK(BM_Ratios)->Iterations(1);

} // namespace
