// Figures of the settings window: opening it until its first paint (target
// under 100 ms) and switching to each pane until the new pane is painted
// (target under 30 ms), against opening the launcher window until its first
// paint in the same run.

#include "settings/RemoteHostsPane.h"
#include "settings/SettingsServices.h"
#include "settings/SettingsView.h"

#include "platform/InMemorySecretStore.h"
#include "stores/AppSettings.h"
#include "stores/KeychainHelper.h"
#include "stores/PairedClientStore.h"
#include "stores/RemoteAccessPolicyStore.h"
#include "stores/RemoteHostStore.h"

#include "stores/AliasStore.h"
#include "stores/PathStore.h"
#include "stores/WorkflowStore.h"
#include "window/BorderlessWindow.h"
#include "window/SessionWindow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

using namespace vazu;
using settings::core::SettingsCategory;

namespace {

// Three timed benchmarks leave their mean times in shared variables, and a last one turns those
// into printed ratios, so it has to be registered after them. Each measurement starts a timer,
// opens a window or selects a pane, then runs the event loop until an event filter has seen the
// awaited widget paint. The two settings benchmarks fill the shared stores first, so the panes
// have rows to show, and pass in services that answer at once without a dialog that would block
// the run.
class NoDialogs : public settings::SettingsServices {
public:
    QString choosePath(QWidget *, const FileChoice &) override { return {}; }
    bool confirmDestructive(QWidget *, const QString &, const QString &, const QString &) override { return false; }
    void openLink(const QUrl &) override {}
};

// Counts paint events of a widget and its children.
class PaintWatch : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The flag is set before the widget handles the event, but the waiting loop looks at it
        // only once processEvents has returned, so the measured time includes that painting.
        if (event->type() == QEvent::Paint)
            painted = true;
        // False lets the event go on to the widget; true would swallow the paint that is being
        // measured.
        return false;
    }
};

// Only a paint delivered after this call counts, so call it straight after show or select, with a
// widget that exists.
void waitForPaint(QWidget *widget)
{
    PaintWatch watch;
    widget->installEventFilter(&watch);
    QElapsedTimer limit;
    limit.start();
    // A widget that never paints ends the wait after about 2000 ms, and that time then enters the
    // figures like any other.
    while (!watch.painted && limit.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    widget->removeEventFilter(&watch);
}

// Means in milliseconds, 0 until the benchmark that sets them has run.
double launcherMs = 0;
double settingsMs = 0;
double switchMs = 0;
double slowestSwitchMs = 0;

void fillStores()
{
    QList<CommandAlias> aliases;
    QList<Workflow> workflows;
    QStringList paths;
    for (int i = 0; i < 30; ++i) {
        aliases << CommandAlias{QStringLiteral("a%1").arg(i), QStringLiteral("echo alias %1").arg(i)};
        workflows << Workflow{QStringLiteral("w%1").arg(i), QStringLiteral("echo one\necho two"),
                              QStringLiteral("Workflow %1").arg(i)};
        paths << QStringLiteral("/opt/tools%1/bin").arg(i);
    }
    AliasStore::shared().setAliases(aliases);
    WorkflowStore::shared().setWorkflows(workflows);
    PathStore::shared().setPaths(paths);
    PathStore::shared().save();
    PathStore::shared().flush();
}

// The Remote pane's stores, in host mode with some clients, hosts and
// blocked words (no server: switching host mode is not measured).
struct RemoteStores {
    // The folder and the secrets come first because the members below are built from them.
    // Destruction runs the other way, so the stores are gone before the folder is removed.
    QTemporaryDir folder;
    platform::InMemorySecretStore secrets;
    KeychainHelper keychain{secrets};
    RemoteHostStore hosts{keychain, folder.path()};
    PairedClientStore clients{secrets, folder.path()};
    RemoteAccessPolicyStore policy{folder.path()};

    RemoteStores()
    {
        AppSettings::defaults().setBool(AppSettings::Key::allowRemoteControl, true);
        for (int i = 0; i < 10; ++i) {
            hosts.hosts << RemoteHost{QStringLiteral("Host %1").arg(i), QStringLiteral("10.0.0.%1").arg(i), 52731};
            // Each client gets a different 64-character string: i = 0 gives 64 times "a", i = 9
            // gives 64 times "j".
            clients.clients << PairedClient{QStringLiteral("Client %1").arg(i), QString(64, QLatin1Char('a' + i)), {}};
            policy.blockedWords << QStringLiteral("word%1").arg(i);
        }
    }

    // The result holds pointers into this object, which must therefore outlive every pane built
    // from it.
    settings::core::RemoteServices services()
    {
        settings::core::RemoteServices s;
        s.hosts = &hosts;
        s.clients = &clients;
        s.policy = &policy;
        s.keychain = &keychain;
        return s;
    }
};

void BM_OpenLauncherWindow(benchmark::State &state)
{
    double total = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        SessionWindow session(false);
        session.window()->show();
        waitForPaint(session.window());
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        // Nanoseconds become milliseconds here and seconds for the library: 12,500,000 ns is 12.5
        // ms, passed on as 0.0125. The window is destroyed after this, at the end of the loop
        // body, so closing it is not counted.
        state.SetIterationTime(ms / 1e3);
        total += ms;
    }
    launcherMs = total / double(state.iterations());
    state.counters["ms"] = launcherMs;
}
BENCHMARK(BM_OpenLauncherWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_OpenSettingsWindow(benchmark::State &state)
{
    fillStores();
    auto services = std::make_shared<NoDialogs>();
    double total = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        settings::SettingsView view(services);
        view.resize(720, 480);
        view.show();
        waitForPaint(&view);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        state.SetIterationTime(ms / 1e3);
        total += ms;
    }
    settingsMs = total / double(state.iterations());
    state.counters["ms"] = settingsMs;
    // Below 1 meets the target: a mean of 80 ms gives 0.8.
    state.counters["vs_100ms_target"] = settingsMs / 100.0;
}
BENCHMARK(BM_OpenSettingsWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_SwitchPanes(benchmark::State &state)
{
    fillStores();
    // Declared before the view, so that it is destroyed after the view and its panes.
    RemoteStores remote;
    auto services = std::make_shared<NoDialogs>();
    settings::SettingsView view(services);
    view.setPaneFactory(SettingsCategory::remote,
                        [&remote] { return new settings::RemoteHostsPane(remote.services()); });
    view.resize(720, 480);
    view.show();
    // The opening paint is waited for here, so that the first switch is not charged for it.
    waitForPaint(&view);
    double total = 0;
    double slowest = 0;
    int switches = 0;
    for (auto _ : state) {
        double round = 0;
        for (SettingsCategory category : settings::core::allSettingsCategories) {
            // Selecting the current pane is no switch. With panes A, B and C and A open, the first
            // round makes 2 switches and ends on C; the next makes 3.
            if (category == view.selected())
                continue;
            QElapsedTimer timer;
            timer.start();
            view.select(category);
            // The header is made with each pane and always has a size
            // (an empty pane may have none and is never painted).
            waitForPaint(view.findChild<QWidget *>(QStringLiteral("header")));
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            slowest = std::max(slowest, ms);
            // Printed after the time was taken, so the output does not add to this switch's
            // figure.
            if (std::getenv("VAZU_BENCH_DETAIL"))
                std::printf("  %s %.2f ms\n", qPrintable(settings::core::rawValue(category)), ms);
            round += ms;
            ++switches;
        }
        state.SetIterationTime(round / 1e3);
        total += round;
    }
    // Divided by the switches counted, as rounds can differ in length; the iteration time above
    // covers a whole round.
    switchMs = total / double(switches);
    slowestSwitchMs = slowest;
    state.counters["ms per switch"] = switchMs;
    state.counters["slowest ms"] = slowest;
    // The target is held against the slowest switch, not the mean, so one slow pane shows.
    state.counters["vs_30ms_target"] = slowest / 30.0;
}
BENCHMARK(BM_SwitchPanes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Summary(benchmark::State &state)
{
    // Nothing is timed, but the library expects every benchmark to run its loop to the end.
    for (auto _ : state) {
    }
    // Stays 0 when a filter leaves out the launcher benchmark; the ratios that divide by it are
    // then skipped.
    if (launcherMs > 0) {
        std::printf("ratio: %.2f (settings window open to first paint vs the launcher window, %.2f ms vs %.2f ms)\n",
                    settingsMs / launcherMs, settingsMs, launcherMs);
        std::printf("ratio: %.2f (pane switch to paint vs opening the launcher window, %.2f ms vs %.2f ms)\n",
                    switchMs / launcherMs, switchMs, launcherMs);
    }
    std::printf("ratio: %.3f (settings window open vs the 100 ms target, %.2f ms)\n", settingsMs / 100.0, settingsMs);
    std::printf("ratio: %.3f (slowest pane switch vs the 30 ms target, %.2f ms; mean %.2f ms)\n",
                slowestSwitchMs / 30.0, slowestSwitchMs, switchMs);
}
// The fixed count keeps the library from calling the function again with more iterations and
// repeating the lines.
BENCHMARK(BM_Summary)->Iterations(1);

} // namespace
