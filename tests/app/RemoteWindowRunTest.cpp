#include "../remote/RemotePeers.h"

#include "app/AppDelegate.h"
#include "execution/RemoteExecution.h"
#include "remote/RemoteExecutionService.h"
#include "stores/CommandHistory.h"
#include "stores/RemoteHostStore.h"
#include "window/BorderlessWindow.h"
#include "window/ContentView.h"
#include "window/OutputTextView.h"
#include "window/RunTextField.h"
#include "window/SessionManager.h"
#include "window/SessionWindow.h"
#include "window/core/ANSIFormatter.h"
#include "window/core/CommandViewModel.h"

#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <gtest/gtest.h>

using namespace vazu;

namespace {

// The launcher's remote road over a client of `manager`, with `host` saved,
// as the application wires them; undone when it goes.
class RemoteRoad {
public:
    RemoteRoad(remote::RemoteConnectionManager &manager, const RemoteHost &host) : display_(qgetenv("DISPLAY"))
    {
        // Keep the shared test display's keys free: no hot-key grab here.
        qunsetenv("DISPLAY");
        RemoteExecution::install(std::make_shared<remote::RemoteExecutionService>(&manager));
        RemoteHostStore::shared().hosts.append(host);
    }
    ~RemoteRoad()
    {
        RemoteHostStore::shared().hosts.removeLast();
        RemoteExecution::install(nullptr);
        if (!display_.isEmpty())
            qputenv("DISPLAY", display_);
    }

private:
    QByteArray display_;
};

// Types `command` into the window's emptied field, presses Enter and waits
// for the run's output.
QString runTyped(SessionWindow *session, const QString &command)
{
    CommandHistory::shared().clearAll(); // no suggestion takes the Enter
    session->contentView()->clearOutput();
    RunTextField *field = session->contentView()->inputField();
    field->clear();
    field->setFocus();
    QTest::keyClicks(field, command);
    QTest::keyClick(field, Qt::Key_Return);
    CommandViewModel *model = session->viewModel();
    remote::test::waitFor([&] { return !model->isRunning() && !model->outputText().isEmpty(); }, 20000);
    QCoreApplication::processEvents();
    return session->contentView()->outputView()->toPlainText();
}

TEST(RemoteWindowRun, ACommandTypedForAPairedHostRunsThereAndShowsItsColours)
{
    remote::test::HostSide host;
    remote::test::ClientSide client;
    const RemoteHost target{QStringLiteral("Workshop"), QStringLiteral("127.0.0.1"), host.server->listeningPort()};
    ASSERT_EQ(client.pair(host, target), std::nullopt);
    RemoteRoad road(client.manager, target);

    AppDelegate delegate;
    delegate.newWindow();
    delegate.selectRemoteHost(target.id()); // as the tray's host menu does
    SessionWindow *session = delegate.sessionManager().sessions().last();
    EXPECT_TRUE(session->window()->windowTitle().contains(QStringLiteral("🌐 Workshop")))
        << session->window()->windowTitle().toStdString();

    const QString command = QStringLiteral(R"(printf '\033[31mred\033[0m plain')");
    ASSERT_EQ(runTyped(session, command), "red plain") << session->viewModel()->outputText().toStdString();

    // "red" in the scheme's red, "plain" in no colour of its own.
    const QColor red = ANSIFormatter::standardColor(1, false, ANSIFormatter::resolvedColorScheme());
    const QList<QTextLayout::FormatRange> formats = session->contentView()->outputView()->lineFormats(0);
    const auto colourAt = [&](int position) {
        for (const QTextLayout::FormatRange &range : formats) {
            if (position >= range.start && position < range.start + range.length
                && range.format.hasProperty(QTextFormat::ForegroundBrush))
                return range.format.foreground().color();
        }
        return QColor();
    };
    for (int position : {0, 1, 2})
        EXPECT_EQ(colourAt(position), red) << position;
    for (int position : {3, 4, 8})
        EXPECT_NE(colourAt(position), red) << position;
    EXPECT_TRUE(session->window()->windowTitle().contains(QStringLiteral("🌐 Workshop")));

    // The output came from the host: with the host gone the same command fails.
    host.server->stopServer();
    const QString gone = runTyped(session, command);
    EXPECT_TRUE(gone.startsWith(QStringLiteral("❌ "))) << gone.toStdString();
}

} // namespace
