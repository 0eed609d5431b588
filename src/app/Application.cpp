#include "app/Application.h"

#include "app/ActionsService.h"
#include "app/AppIcon.h"
#include "app/AppDelegate.h"
#include "app/BonjourHostBrowser.h"
#include "app/GlobalHotKey.h"
#include "app/HotKeySettingsServices.h"
#include "app/LauncherService.h"
#include "app/UpdaterController.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "remote/RemoteExecutionService.h"
#include "remote/RemoteServerManager.h"
#include "settings/AboutView.h"
#include "settings/HelpView.h"
#include "settings/RemoteHostsPane.h"
#include "settings/SettingsView.h"
#include "settings/StartupPane.h"
#include "settings/UpdatesPane.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <fontconfig/fontconfig.h>

#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace vazu {

namespace {

int g_signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the program through its normal quit, so that its
// shells are stopped and the exit line is written.
void quitOnTerminationSignals(QApplication &app)
{
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char buffer[16];
        while (::read(g_signalPipe[0], buffer, sizeof buffer) > 0) {
        }
        QCoreApplication::exit(0); // as the menu's quit: no window may refuse it
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

// What the first window reads before it can show, read on a thread of its
// own while the application connects to the display and the bus: the
// string tables, and fontconfig's configuration (FcInit() parses every
// fontconfig file on the system, about 10 ms here). Both are safe from any
// thread; the main thread's first use then finds them loaded.
class FirstWindowPreload {
public:
    FirstWindowPreload()
        : thread_([] {
              pthread_setname_np(pthread_self(), "vazu.preload");
              platform::localized(QString());
              FcInit();
          })
    {
    }
    ~FirstWindowPreload() { thread_.join(); }
    FirstWindowPreload(const FirstWindowPreload &) = delete;
    FirstWindowPreload &operator=(const FirstWindowPreload &) = delete;

private:
    std::thread thread_;
};

AppDelegate::Hooks defaultHooks()
{
    AppDelegate::Hooks hooks;
    hooks.registerNotificationCategories = [] {
        platform::NotificationCenter::shared().setCategories(
            {{QStringLiteral("ZendarlowePairingCode"),
              {{QStringLiteral("OPEN_SETTINGS"), platform::localized("notification.pairing.open")}}}});
    };
    hooks.makeHostBrowser = []() -> std::unique_ptr<HostBrowser> { return std::make_unique<BonjourHostBrowser>(); };
    hooks.startRemoteServer = [] { remote::RemoteServerManager::shared().startServer(); };
    hooks.stopRemoteServer = [] { remote::RemoteServerManager::shared().stopServer(); };
    // One set of services for the three windows, with the hot key the
    // delegate has made by the time a window is first opened.
    auto services = std::make_shared<HotKeySettingsServices>();
    auto attached = [services] {
        services->attach(AppDelegate::instance() ? AppDelegate::instance()->hotKey() : nullptr);
        return services;
    };
    hooks.makeSettingsView = [attached] {
        auto dialogs = attached();
        auto *view = new settings::SettingsView(dialogs);
        view->setPaneFactory(settings::core::SettingsCategory::startup, [] { return new settings::StartupPane; });
        view->setPaneFactory(settings::core::SettingsCategory::remote, [dialogs] {
            return new settings::RemoteHostsPane(settings::core::RemoteServices::shared(), dialogs);
        });
        view->setPaneFactory(settings::core::SettingsCategory::updates, [] {
            // The updater of the running delegate, looked up on each use.
            return new settings::UpdatesPane([]() -> platform::Updater * {
                AppDelegate *delegate = AppDelegate::instance();
                UpdaterController *controller = delegate ? delegate->updaterController() : nullptr;
                return controller ? &controller->updater() : nullptr;
            });
        });
        return view;
    };
    hooks.makeHelpView = [attached] { return new settings::HelpView(attached()); };
    hooks.makeAboutView = [attached] { return new settings::AboutView(attached()); };
    hooks.makeUpdaterController = [](QObject *parent) { return new UpdaterController(parent); };
    return hooks;
}

} // namespace

int runApplication(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    // Qt takes the first thread that asks for its thread data as its main
    // thread, the one QApplication must be made on: this one asks before the
    // preload thread (which reads the string tables through Qt) can.
    QThread::currentThread();
    const FirstWindowPreload preload;
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Zendarlowe"));
    QCoreApplication::setOrganizationName(QStringLiteral("Zendarlowe"));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(appIcon());

    // Started by the session bus (its service file) to answer an action: run
    // on without bringing a window forward. Commands run from here must not
    // take the variables for their own start.
    const bool startedByBus = qEnvironmentVariableIsSet("DBUS_STARTER_BUS_TYPE");
    qunsetenv("DBUS_STARTER_BUS_TYPE");
    qunsetenv("DBUS_STARTER_ADDRESS");

    // The sessions' and actions' remote road runs over the real client.
    RemoteExecution::install(std::make_shared<remote::RemoteExecutionService>());

    // The Shortcuts actions answer before the name is ours: the bus hands a
    // launcher it started the waiting call as soon as it owns the name.
    ActionsService actions;
    actions.registerOn(QDBusConnection::sessionBus());

    LauncherService service;
    if (service.claim() == LauncherService::Claim::AnotherInstance) {
        // Another launcher of this user runs: hand over to it.
        return LauncherService::sendToggle(QDBusConnection::sessionBus(),
                                           QString::fromLatin1(LauncherService::ServiceName))
                   ? 0
                   : 1;
    }

    AppDelegate::Hooks hooks = defaultHooks();
    hooks.startedForAction = [startedByBus] { return startedByBus; };
    AppDelegate delegate(std::move(hooks));
    QObject::connect(&service, &LauncherService::toggleRequested, &delegate, &AppDelegate::toggleWindow);
    quitOnTerminationSignals(app);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::applicationWillTerminate);
    QTimer::singleShot(0, &delegate, &AppDelegate::applicationDidFinishLaunching);
    return app.exec();
}

} // namespace vazu
