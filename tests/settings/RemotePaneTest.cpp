#include "SettingsTestSupport.h"

#include "../remote/HttpRelay.h"
#include "../remote/RemotePeers.h"

#include "settings/AddRemoteHostSheet.h"
#include "settings/RemoteHostsPane.h"
#include "settings/SettingsView.h"
#include "settings/core/SaveCheck.h"

#include "corvessan/PairingToken.h"
#include "platform/AppNotifications.h"
#include "platform/Localization.h"
#include "stores/AppSettings.h"
#include "stores/RemoteHostStore.h"
#include "support/HeldPort.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>

namespace vazu::settings {
namespace {

using remote::test::waitFor;

// A host server on loopback and this machine's client side, each with its
// own stores and secrets, as the pane and the sheet see them.
struct RemoteWorld {
    remote::test::HostSide host;
    remote::test::ClientSide client;
    QTemporaryDir clientFolder;
    RemoteHostStore hosts{client.keychain, clientFolder.path()};

    RemoteWorld() { AppSettings::defaults().setBool(AppSettings::Key::allowRemoteControl, false); }

    core::RemoteServices services()
    {
        core::RemoteServices s;
        s.hosts = &hosts;
        s.clients = &host.paired;
        s.policy = &host.policy;
        s.keychain = &client.keychain;
        s.connections = &client.manager;
        s.server = host.server.get();
        s.pairingPort = host.server->pairingListeningPort();
        s.deviceName = QStringLiteral("Laptop");
        return s;
    }

    void allowNothing()
    {
        std::lock_guard guard(host.policy.lock);
        host.policy.allowedCapabilities.clear();
    }

    RemoteHost target() const
    {
        return {QStringLiteral("Test"), QStringLiteral("127.0.0.1"), host.server->listeningPort()};
    }
};

template <typename T = QWidget>
T *child(QWidget *root, const QString &name)
{
    return root->findChild<T *>(name);
}

QStringList labelTexts(QWidget *root, const QString &name)
{
    QStringList texts;
    for (QLabel *label : root->findChildren<QLabel *>(name))
        texts << label->text();
    return texts;
}

bool pairingCodeShown(const AddRemoteHostSheet &sheet)
{
    return sheet.flow().step() == core::PairingFlow::Step::inputCode;
}

// Opens the sheet and gets the host's code: the sheet on its code step.
AddRemoteHostSheet *sheetAtCodeStep(RemoteHostsPane &pane, RemoteWorld &world, const QString &port)
{
    pane.presentAdd();
    AddRemoteHostSheet *sheet = pane.sheet();
    if (!sheet)
        return nullptr;
    sheet->hostField()->setText(QStringLiteral("127.0.0.1:52800"));
    sheet->portField()->setText(port);
    sheet->actionButton()->click();
    if (!waitFor([&] { return pairingCodeShown(*sheet) && !world.host.lastCode.isEmpty(); }))
        return nullptr;
    return sheet;
}

TEST(RemotePaneTest, HostModeSwitchesTheServerAndTheHostSections)
{
    RemoteWorld world;
    world.allowNothing();
    world.host.server->stopServer();
    RemoteHostsPane pane(world.services());
    auto *allow = child<QCheckBox>(&pane, "settings.remote.allowControl");
    ASSERT_NE(allow, nullptr);
    EXPECT_FALSE(allow->isChecked());
    EXPECT_EQ(child(&pane, "pairedClients"), nullptr);
    // This machine's own policy governs what it sends as a client too.
    EXPECT_NE(child(&pane, "accessPolicy"), nullptr);
    EXPECT_NE(child(&pane, "remoteHosts"), nullptr);

    allow->click();
    EXPECT_TRUE(AppSettings::allowRemoteControl());
    EXPECT_TRUE(world.host.server->isStarted());
    EXPECT_NE(child(&pane, "pairedClients"), nullptr);
    EXPECT_NE(child(&pane, "accessPolicy"), nullptr);
    EXPECT_EQ(labelTexts(&pane, "settings.remote.noClients").size(), 1);
    // Host mode with nothing allowed warns in its own section.
    EXPECT_EQ(labelTexts(&pane, "settings.remote.capability.none").size(), 1);

    // The permissions page: the six capabilities in their order, none on.
    child<QPushButton>(&pane, "permissionsRow")->click();
    EXPECT_EQ(pane.route(), RemoteHostsPane::Route::permissions);
    QStringList order;
    for (QCheckBox *toggle : pane.findChildren<QCheckBox *>()) {
        order << toggle->objectName();
        EXPECT_FALSE(toggle->isChecked());
    }
    EXPECT_EQ(order, (QStringList{"execCommand", "runWorkflow", "sudoCommand", "modifyAliases", "modifyHistory",
                                  "fileAccess"}));
    EXPECT_EQ(labelTexts(&pane, "settings.remote.capability.none").size(), 1);
    child<QCheckBox>(&pane, "execCommand")->click();
    EXPECT_EQ(world.host.policy.allowedCapabilities, std::set<RemoteCapability>{RemoteCapability::execCommand});
    EXPECT_TRUE(child<QCheckBox>(&pane, "execCommand")->isChecked());
    EXPECT_TRUE(labelTexts(&pane, "settings.remote.capability.none").isEmpty());
    child<QPushButton>(&pane, "button.back")->click();
    EXPECT_EQ(pane.route(), RemoteHostsPane::Route::main);
    EXPECT_TRUE(labelTexts(&pane, "settings.remote.capability.none").isEmpty());

    // Off: the server stops and the host sections go; the policy stays.
    child<QCheckBox>(&pane, "settings.remote.allowControl")->click();
    EXPECT_FALSE(AppSettings::allowRemoteControl());
    EXPECT_FALSE(world.host.server->isStarted());
    EXPECT_EQ(child(&pane, "pairedClients"), nullptr);
    EXPECT_NE(child(&pane, "accessPolicy"), nullptr);
    EXPECT_TRUE(labelTexts(&pane, "settings.remote.capability.none").isEmpty());
    child<QPushButton>(&pane, "permissionsRow")->click();
    EXPECT_EQ(pane.route(), RemoteHostsPane::Route::permissions);
    EXPECT_TRUE(child<QCheckBox>(&pane, "execCommand")->isChecked());
    child<QPushButton>(&pane, "button.back")->click();
    child<QCheckBox>(&pane, "settings.remote.allowControl")->click();
    EXPECT_TRUE(world.host.server->isStarted());
    EXPECT_NE(child(&pane, "accessPolicy"), nullptr);
    EXPECT_EQ(world.host.policy.allowedCapabilities, std::set<RemoteCapability>{RemoteCapability::execCommand});
}

TEST(RemotePaneTest, BlockedWordsPageAddsTrimmedWordsAndAlwaysClearsTheField)
{
    RemoteWorld world;
    AppSettings::defaults().setBool(AppSettings::Key::allowRemoteControl, true);
    RemoteHostsPane pane(world.services());
    EXPECT_EQ(labelTexts(child(&pane, "blockedWordsRow"), "subtitle"),
              QStringList{platform::localized("settings.remote.blocked.empty")});
    child<QPushButton>(&pane, "blockedWordsRow")->click();
    ASSERT_EQ(pane.route(), RemoteHostsPane::Route::blockedWords);
    EXPECT_EQ(labelTexts(&pane, "settings.remote.blocked.empty").size(), 1);

    struct Step {
        const char *typed;
        bool viaButton;
        bool buttonEnabled;
        QStringList stored;
    } steps[] = {
        {"  rm  ", false, true, {"rm"}},    {"RM", true, true, {"rm", "RM"}},
        {"rm", true, true, {"rm", "RM"}},   {"   ", false, false, {"rm", "RM"}},
        {"\t", false, false, {"rm", "RM"}}, {"<b>sudo</b>", false, true, {"rm", "RM", "<b>sudo</b>"}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.typed);
        QLineEdit *field = pane.newWordField();
        ASSERT_NE(field, nullptr);
        field->setText(QString::fromUtf8(step.typed));
        auto *add = child<QPushButton>(&pane, "settings.remote.blocked.add");
        EXPECT_EQ(add->isEnabled(), step.buttonEnabled);
        if (step.viaButton)
            add->click();
        else
            QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(world.host.policy.blockedWords, step.stored);
        ASSERT_NE(pane.newWordField(), nullptr);
        EXPECT_TRUE(pane.newWordField()->text().isEmpty());
    }
    // Words show as they are stored, as plain text.
    EXPECT_EQ(labelTexts(&pane, "word"), (QStringList{"rm", "RM", "<b>sudo</b>"}));
    for (QLabel *word : pane.findChildren<QLabel *>("word"))
        EXPECT_EQ(word->textFormat(), Qt::PlainText);

    QWidget *firstRow = pane.findChildren<QWidget *>("wordRow").value(0);
    ASSERT_NE(firstRow, nullptr);
    child<QPushButton>(firstRow, "settings.remote.blocked.remove")->click();
    EXPECT_EQ(world.host.policy.blockedWords, (QStringList{"RM", "<b>sudo</b>"}));
    child<QPushButton>(&pane, "button.back")->click();
    EXPECT_EQ(labelTexts(child(&pane, "blockedWordsRow"), "subtitle"),
              QStringList{platform::localizedFormat("settings.remote.blocked.summary", qint64(2))});
}

TEST(RemotePaneTest, PairingCodeAlertOnlyOnTheMainPageAndOnlyForText)
{
    RemoteWorld world;
    AppSettings::defaults().setBool(AppSettings::Key::allowRemoteControl, true);
    RemoteHostsPane pane(world.services());
    auto &notifications = platform::AppNotifications::shared();
    notifications.post("ShowRemotePairingCode", QString("482913"));
    EXPECT_EQ(pane.pairingAlert(), nullptr) << "a pane not on screen shows no alert";
    pane.show();
    notifications.post("ShowRemotePairingCode", 482913);
    EXPECT_EQ(pane.pairingAlert(), nullptr);
    notifications.post("ShowRemotePairingCode");
    EXPECT_EQ(pane.pairingAlert(), nullptr);

    notifications.post("ShowRemotePairingCode", QString("482913"));
    ASSERT_NE(pane.pairingAlert(), nullptr);
    EXPECT_EQ(pane.pairingAlert()->windowTitle(), platform::localized("settings.remote.pairingRequest"));
    EXPECT_EQ(pane.pairingAlert()->text(),
              platform::localizedFormat("settings.remote.pairingCodeIs", QString("482913")));
    EXPECT_EQ(pane.pairingAlert()->textFormat(), Qt::PlainText);
    // A newer code replaces the shown one.
    QMessageBox *alert = pane.pairingAlert();
    notifications.post("ShowRemotePairingCode", QString("100200"));
    EXPECT_EQ(pane.pairingAlert(), alert);
    EXPECT_TRUE(alert->text().contains("100200"));
    ASSERT_EQ(alert->buttons().size(), 1);
    alert->buttons().first()->click();
    EXPECT_TRUE(test::waitUntil([&] { return pane.pairingAlert() == nullptr; }));

    child<QPushButton>(&pane, "permissionsRow")->click();
    notifications.post("ShowRemotePairingCode", QString("300400"));
    EXPECT_EQ(pane.pairingAlert(), nullptr);
}

// The whole client road: a wrong code, the right one, the saved host and
// token, a command on the host, then removing the host again.
TEST(RemotePaneTest, PairingSheetPairsWithARealHostAfterAWrongCode)
{
    RemoteWorld world;
    RemoteHostsPane pane(world.services());
    pane.show();
    EXPECT_EQ(labelTexts(&pane, "settings.remote.empty").size(), 1);
    const QString port = QString::number(world.host.server->listeningPort());
    pane.presentAdd();
    AddRemoteHostSheet *sheet = pane.sheet();
    ASSERT_NE(sheet, nullptr);
    sheet->nameField()->setText("  Box  ");
    EXPECT_FALSE(sheet->actionButton()->isEnabled());
    sheet->hostField()->setText("127.0.0.1:52800");
    sheet->portField()->setText(port);
    ASSERT_TRUE(sheet->actionButton()->isEnabled());
    sheet->actionButton()->click();
    // The port typed with the host is dropped; the button waits for the answer.
    EXPECT_EQ(sheet->hostField()->text(), "127.0.0.1");
    EXPECT_FALSE(sheet->actionButton()->isEnabled());
    ASSERT_TRUE(waitFor([&] { return pairingCodeShown(*sheet) && !world.host.lastCode.isEmpty(); }));
    // This machine is the host too: the code comes up in the pane as well.
    ASSERT_TRUE(waitFor([&] { return pane.pairingAlert() != nullptr; }));
    EXPECT_TRUE(pane.pairingAlert()->text().contains(world.host.lastCode));
    pane.pairingAlert()->close();
    EXPECT_EQ(sheet->actionButton()->text(), platform::localized("settings.remote.pair"));
    EXPECT_FALSE(sheet->actionButton()->isEnabled()); // no code typed yet

    const QString wrong = world.host.lastCode == "000000" ? "111111" : "000000";
    sheet->codeField()->setText(wrong);
    sheet->actionButton()->click();
    ASSERT_TRUE(waitFor([&] { return !sheet->flow().isProcessing(); }));
    EXPECT_TRUE(sheet->errorLabel()->isVisibleTo(sheet));
    // Told by the host's tag, before anything of ours is sent.
    EXPECT_EQ(sheet->errorLabel()->text(), remote::RemotePairingClient::wrongCodeText());
    EXPECT_TRUE(pairingCodeShown(*sheet));
    EXPECT_TRUE(world.hosts.hosts.isEmpty());

    QPointer<AddRemoteHostSheet> watched(sheet);
    sheet->codeField()->setText(world.host.lastCode);
    sheet->actionButton()->click();
    ASSERT_TRUE(waitFor([&] { return watched.isNull(); }));
    const RemoteHost saved{"  Box  ", "127.0.0.1", world.host.server->listeningPort()};
    EXPECT_EQ(world.hosts.hosts, QList<RemoteHost>{saved});
    EXPECT_TRUE(world.client.keychain.readToken(saved.id()));
    EXPECT_EQ(labelTexts(&pane, "address"), QStringList{"127.0.0.1:" + port});
    ASSERT_EQ(world.host.paired.clients.size(), 1);
    EXPECT_EQ(world.host.paired.clients[0].deviceName, "Laptop");
    RemoteHostStore reread(world.client.keychain, world.clientFolder.path());
    EXPECT_EQ(reread.hosts, QList<RemoteHost>{saved});

    EXPECT_EQ(world.client.run("printf paired", saved), RemoteExecution::Outcome(QStringLiteral("paired")));
    EXPECT_TRUE(world.client.manager.hasSession(saved.id()));

    // Removing the host takes its token and its cached session.
    child<QPushButton>(child(&pane, "hostRow"), "settings.remote.remove")->click();
    EXPECT_TRUE(world.hosts.hosts.isEmpty());
    EXPECT_FALSE(world.client.keychain.readToken(saved.id()));
    EXPECT_FALSE(world.client.manager.hasSession(saved.id()));
    EXPECT_EQ(labelTexts(&pane, "settings.remote.empty").size(), 1);
}

TEST(RemotePaneTest, AVerifyAnsweredAfterCancelStillSavesTheTokenAndTheHost)
{
    RemoteWorld world;
    // The host records this machine when it answers: a Cancel after the
    // verify went out must not leave a pairing the client cannot use.
    int successes = 0;
    {
        core::PairingFlow flow(world.services());
        QObject::connect(&flow, &core::PairingFlow::succeeded, [&] { ++successes; });
        flow.requestPairing("127.0.0.1", "52731");
        ASSERT_TRUE(waitFor([&] { return flow.step() == core::PairingFlow::Step::inputCode; }));
        flow.pair(world.host.lastCode, "");
        flow.cancel();
    } // and the flow is gone before the answer
    ASSERT_TRUE(waitFor([&] { return world.host.paired.clients.size() == 1 && !world.hosts.hosts.isEmpty(); }));
    EXPECT_EQ(successes, 0);
    EXPECT_EQ(world.hosts.hosts, (QList<RemoteHost>{{"127.0.0.1", "127.0.0.1", 52731}}));
    const auto token = world.client.keychain.readToken("127.0.0.1#52731");
    ASSERT_TRUE(token);
    EXPECT_EQ(corvessan::PairingToken::hashOf(*token), world.host.paired.clients[0].tokenHash);

    // The sheet's Cancel, with the verify just sent: the sheet closes and
    // the host is saved under the name typed.
    world.hosts.hosts.clear();
    world.host.lastCode.clear();
    RemoteHostsPane pane(world.services());
    AddRemoteHostSheet *sheet = sheetAtCodeStep(pane, world, QStringLiteral("52732"));
    ASSERT_NE(sheet, nullptr);
    QPointer<AddRemoteHostSheet> watched(sheet);
    sheet->nameField()->setText("Studio");
    sheet->codeField()->setText(world.host.lastCode);
    sheet->actionButton()->click();
    sheet->cancelButton()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return watched.isNull(); })); // deferred deletes need qWait
    ASSERT_TRUE(waitFor([&] { return world.host.paired.clients.size() == 2 && !world.hosts.hosts.isEmpty(); }));
    EXPECT_EQ(world.hosts.hosts, (QList<RemoteHost>{{"Studio", "127.0.0.1", 52732}}));
    EXPECT_TRUE(world.client.keychain.readToken("127.0.0.1#52732"));
    // The pane, still open, shows the host saved after its sheet went.
    EXPECT_TRUE(waitFor([&] { return pane.findChildren<QWidget *>("hostRow").size() == 1; }));
    EXPECT_EQ(pane.remoteHosts(), world.hosts.hosts);
    EXPECT_EQ(labelTexts(pane.findChildren<QWidget *>("hostRow").value(0), "title"), QStringList{"Studio"});
}

// Every wrapping text of the sheet has the height its lines need, inside
// the sheet.
void expectWrappedTextsWhole(QWidget *sheet)
{
    for (QLabel *label : sheet->findChildren<QLabel *>()) {
        if (!label->isVisibleTo(sheet) || !label->wordWrap() || label->text().isEmpty())
            continue;
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        const QRect inSheet(label->mapTo(sheet, QPoint()), label->size());
        EXPECT_TRUE(sheet->rect().contains(inSheet));
    }
}

// Wrong codes until the host locks the code: the sheet says so in words,
// with the wait the host names, and grows to show the whole line; the log
// keeps the transport's own text.
TEST(RemotePaneTest, PairingErrorsSayWhatHappenedAndTheSheetGrowsForThem)
{
    RemoteWorld world;
    RemoteHostsPane pane(world.services());
    AddRemoteHostSheet *sheet = sheetAtCodeStep(pane, world, QStringLiteral("52731"));
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(vazu::test::waitForSteadyLayout(sheet));
    expectWrappedTextsWhole(sheet);
    const int before = sheet->height();
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &message) { logged << message; });
    const QString wrong = world.host.lastCode == "000000" ? "111111" : "000000";
    QStringList shown;
    for (int attempt = 0; attempt < 6; ++attempt) {
        sheet->codeField()->setText(wrong);
        sheet->actionButton()->click();
        if (!waitFor([&] { return !sheet->flow().isProcessing(); }))
            break;
        shown << sheet->errorLabel()->text();
    }
    qInstallMessageHandler(previous);
    ASSERT_EQ(shown.size(), 6);
    for (int attempt = 0; attempt < 5; ++attempt)
        EXPECT_EQ(shown[attempt], remote::RemotePairingClient::wrongCodeText());
    bool named = false;
    for (int wait = 55; wait <= 60; ++wait)
        named = named || shown[5] == platform::localizedFormat("settings.remote.error.tooManyTries", wait);
    EXPECT_TRUE(named) << shown[5].toStdString();
    EXPECT_TRUE(logged.contains("❌ [Pair] verify failed: " + remote::RemotePairingClient::wrongCodeText()))
        << logged.join('\n').toStdString();
    EXPECT_TRUE(logged.contains("❌ [Pair] verify failed: Send failed: HTTP 429")) << logged.join('\n').toStdString();
    ASSERT_TRUE(vazu::test::waitForSteadyLayout(sheet));
    EXPECT_GT(sheet->height(), before);
    expectWrappedTextsWhole(sheet);
    sheet->reject();
}

TEST(RemotePaneTest, UnreachableHostSaysWhereItAskedAndStaysOnTheHostStep)
{
    RemoteWorld world;
    core::RemoteServices services = world.services();
    // A port held closed for the whole test: the pairing request is refused.
    const vazu::test::HeldPort closed;
    ASSERT_NE(closed.port(), 0) << closed.error().toStdString();
    services.pairingPort = closed.port();
    AddRemoteHostSheet sheet(services);
    sheet.hostField()->setText("127.0.0.1");
    sheet.actionButton()->click();
    ASSERT_TRUE(waitFor([&] { return !sheet.flow().isProcessing(); }, 12000));
    const QString prefix = "127.0.0.1:" + QString::number(services.pairingPort) + " - ";
    EXPECT_TRUE(sheet.errorLabel()->text().startsWith(prefix)) << sheet.errorLabel()->text().toStdString();
    EXPECT_GT(sheet.errorLabel()->text().size(), prefix.size());
    EXPECT_FALSE(pairingCodeShown(sheet));
    EXPECT_TRUE(sheet.actionButton()->isEnabled());
}

// A host that takes the connection and never answers: after the 10 s the
// sheet says there was no answer, not that something was cancelled.
TEST(RemotePaneTest, SilentHostIsNoAnswerWithinTenSeconds)
{
    RemoteWorld world;
    core::RemoteServices services = world.services();
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    services.pairingPort = silent.serverPort();
    AddRemoteHostSheet sheet(services);
    sheet.hostField()->setText("127.0.0.1");
    sheet.actionButton()->click();
    ASSERT_TRUE(waitFor([&] { return !sheet.flow().isProcessing(); }, 15000));
    EXPECT_EQ(sheet.errorLabel()->text(), "127.0.0.1:" + QString::number(services.pairingPort) + " - "
                                              + platform::localizedFormat("settings.remote.error.noAnswer", 10));
    EXPECT_TRUE(sheet.actionButton()->isEnabled());
}

TEST(RemotePaneTest, SheetChecksItsFieldsAndTakesADiscoveredHost)
{
    RemoteWorld world;
    AddRemoteHostSheet sheet(world.services());
    struct Case {
        const char *host;
        const char *port;
        const char *error;
    } cases[] = {
        {"   ", "52731", "settings.remote.error.host.invalid"},
        {"bad host", "52731", "settings.remote.error.host.invalid"},
        {"127.0.0.1", "0", "settings.remote.error.port"},
        {"127.0.0.1", "52 731", "settings.remote.error.port"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.host + std::string(" / ") + c.port);
        sheet.hostField()->setText(c.host);
        sheet.portField()->setText(c.port);
        ASSERT_TRUE(sheet.actionButton()->isEnabled());
        sheet.actionButton()->click();
        EXPECT_FALSE(sheet.flow().isProcessing());
        EXPECT_EQ(sheet.errorLabel()->text(), platform::localized(c.error));
        EXPECT_EQ(sheet.hostField()->text(), c.host);
    }

    sheet.portField()->setText("6000");
    auto &notifications = platform::AppNotifications::shared();
    notifications.post("PreFillRemoteHost", QString("studio.local:52731"));
    EXPECT_EQ(sheet.hostField()->text(), "studio.local");
    EXPECT_EQ(sheet.portField()->text(), "6000");
    notifications.post("PreFillRemoteHost", 7);
    EXPECT_EQ(sheet.hostField()->text(), "studio.local");
}

// Revoking a client in the pane ends what it had open on the host.
TEST(RemotePaneTest, RevokedClientIsRemovedAndRefused)
{
    RemoteWorld world;
    AppSettings::defaults().setBool(AppSettings::Key::allowRemoteControl, true);
    const RemoteHost target = world.target();
    ASSERT_EQ(world.client.pair(world.host, target), std::nullopt);
    ASSERT_TRUE(waitFor([&] { return world.host.paired.clients.size() == 1; }));
    EXPECT_EQ(world.client.run("printf before", target), RemoteExecution::Outcome(QStringLiteral("before")));

    auto dialogs = std::make_shared<test::FakeServices>();
    RemoteHostsPane pane(world.services(), dialogs);
    const auto rows = pane.findChildren<QWidget *>("clientRow");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(labelTexts(rows[0], "title"), QStringList{"Laptop"});
    const QString idStart = world.host.paired.clients[0].tokenHash.left(8);
    EXPECT_EQ(labelTexts(rows[0], "clientId"), QStringList{idStart});

    // Remove asks once; No keeps the client.
    dialogs->confirmAnswer = false;
    child<QPushButton>(rows[0], "button.remove")->click();
    ASSERT_EQ(dialogs->confirmations.size(), 1);
    EXPECT_TRUE(dialogs->confirmations[0].contains("Laptop (" + idStart + ")"))
        << dialogs->confirmations[0].toStdString();
    EXPECT_EQ(world.host.paired.clients.size(), 1);
    dialogs->confirmAnswer = true;
    child<QPushButton>(pane.findChildren<QWidget *>("clientRow").value(0), "button.remove")->click();
    EXPECT_EQ(dialogs->confirmations.size(), 2);
    EXPECT_TRUE(world.host.paired.clients.isEmpty());
    EXPECT_TRUE(pane.pairedClients().isEmpty());
    EXPECT_EQ(labelTexts(&pane, "settings.remote.noClients").size(), 1);
    const auto after = world.client.run("printf after", target);
    EXPECT_TRUE(std::holds_alternative<RemoteExecError>(after)) << remote::test::describe(after).toStdString();
}

// Two clients of one name are told apart by the start of their id, and
// the one whose row was used is the one removed; a client that pairs while
// the pane is open shows up at once.
TEST(RemotePaneTest, ClientsOfOneNameAreToldApartAndNewOnesShowAtOnce)
{
    RemoteWorld world;
    AppSettings::defaults().setBool(AppSettings::Key::allowRemoteControl, true);
    world.host.paired.clients = {{"vm", QString(64, 'a'), {}}, {"vm", QString(64, 'b'), {}}};
    auto dialogs = std::make_shared<test::FakeServices>();
    RemoteHostsPane pane(world.services(), dialogs);
    pane.show();
    auto rows = pane.findChildren<QWidget *>("clientRow");
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(labelTexts(rows[0], "clientId"), QStringList{"aaaaaaaa"});
    EXPECT_EQ(labelTexts(rows[1], "clientId"), QStringList{"bbbbbbbb"});
    child<QPushButton>(rows[1], "button.remove")->click();
    ASSERT_EQ(world.host.paired.clients.size(), 1);
    EXPECT_EQ(world.host.paired.clients[0].tokenHash, QString(64, 'a'));

    ASSERT_EQ(world.client.pair(world.host, world.target()), std::nullopt);
    ASSERT_TRUE(waitFor([&] { return pane.findChildren<QWidget *>("clientRow").size() == 2; }));
    EXPECT_EQ(pane.pairedClients().size(), 2);
    EXPECT_EQ(labelTexts(pane.findChildren<QWidget *>("clientRow").value(1), "title"), QStringList{"Laptop"});
}

TEST(RemotePaneTest, OpeningThePaneAndItsPagesWritesNothing)
{
    RemoteWorld world;
    world.host.policy.savePolicy();
    world.host.policy.flush();
    world.hosts.hosts = {{"Studio", "studio.local", 52731}};
    world.hosts.save();
    world.hosts.flush();
    AppSettings::defaults().setBool(AppSettings::Key::allowRemoteControl, true);
    const auto policyBefore = core::SaveCheck::identityOf(world.host.policy.fileURL());
    const auto hostsBefore = core::SaveCheck::identityOf(world.hosts.fileURL());
    ASSERT_TRUE(policyBefore && hostsBefore);
    test::DefaultsRecorder writes;
    {
        RemoteHostsPane pane(world.services());
        pane.setRoute(RemoteHostsPane::Route::permissions);
        pane.setRoute(RemoteHostsPane::Route::blockedWords);
        pane.setRoute(RemoteHostsPane::Route::main);
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(writes.keys().isEmpty()) << writes.keys().join(',').toStdString();
    EXPECT_EQ(core::SaveCheck::identityOf(world.host.policy.fileURL()), policyBefore);
    EXPECT_EQ(core::SaveCheck::identityOf(world.hosts.fileURL()), hostsBefore);
}

// Labels that do not wrap must have the room they ask for.
void expectNothingClipped(QWidget *root)
{
    for (QLabel *label : root->findChildren<QLabel *>()) {
        if (!label->isVisibleTo(root) || label->wordWrap() || label->text().isEmpty())
            continue;
        EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
    }
}

// The pane's pages and the sheet's steps in the settings window, light and
// dark: texts and not keys, nothing cut off, pictures to look at.
TEST(RemotePaneTest, ScreenshotsOfEveryPageAndStep)
{
    RemoteWorld world;
    AppSettings::defaults().setBool(AppSettings::Key::allowRemoteControl, true);
    world.host.paired.clients = {{"Laptop", QString(64, 'a'), {}},
                                 {"Ein sehr langer Gerätename", QString(64, 'b'), {}}};
    world.hosts.hosts = {{"Loopback", "::1", 52731}, {"Studio", "studio.local", 52731}};
    world.host.policy.blockedWords = {"rm", "shutdown", "mkfs"};
    const QPalette light = QApplication::palette();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        if (dark)
            QApplication::setPalette(test::darkPalette());
        const QString prefix = test::artefactFolder() + (dark ? "/dark-remote-" : "/remote-");
        auto services = std::make_shared<test::FakeServices>();
        SettingsView view(services);
        view.setPaneFactory(core::SettingsCategory::remote, [&world] { return new RemoteHostsPane(world.services()); });
        view.resize(view.minimumSize());
        view.show();
        view.select(core::SettingsCategory::remote);
        auto *pane = qobject_cast<RemoteHostsPane *>(view.pane());
        ASSERT_NE(pane, nullptr);
        EXPECT_EQ(labelTexts(pane, "address"), (QStringList{"[::1]:52731", "studio.local:52731"}));
        const std::pair<RemoteHostsPane::Route, const char *> pages[] = {
            {RemoteHostsPane::Route::main, "main"},
            {RemoteHostsPane::Route::permissions, "permissions"},
            {RemoteHostsPane::Route::blockedWords, "blocked"},
        };
        for (const auto &[route, name] : pages) {
            pane->setRoute(route);
            // New rows show one turn later, and the layout follows them.
            ASSERT_TRUE(vazu::test::waitForSteadyLayout(&view));
            for (const QString &text : test::shownTexts(&view))
                EXPECT_FALSE(test::looksLikeAKey(text)) << name << ": " << text.toStdString();
            expectNothingClipped(pane);
            view.grab().save(prefix + name + ".png");
            pane->grab().save(prefix + name + "-whole.png"); // also what is scrolled away
        }
        pane->setRoute(RemoteHostsPane::Route::main);
        pane->presentAdd();
        AddRemoteHostSheet *sheet = pane->sheet();
        ASSERT_NE(sheet, nullptr);
        sheet->hostField()->setText("bad host");
        sheet->actionButton()->click();
        ASSERT_TRUE(vazu::test::waitForSteadyLayout(sheet));
        for (const QString &text : test::shownTexts(sheet))
            EXPECT_FALSE(test::looksLikeAKey(text)) << text.toStdString();
        expectNothingClipped(sheet);
        sheet->grab().save(prefix + "sheet-host.png");
        sheet->hostField()->setText("127.0.0.1");
        sheet->portField()->setText(QString::number(world.host.server->listeningPort()));
        sheet->actionButton()->click();
        ASSERT_TRUE(waitFor([&] { return pairingCodeShown(*sheet); }));
        ASSERT_TRUE(vazu::test::waitForSteadyLayout(sheet));
        for (const QString &text : test::shownTexts(sheet))
            EXPECT_FALSE(test::looksLikeAKey(text)) << text.toStdString();
        expectNothingClipped(sheet);
        sheet->grab().save(prefix + "sheet-code.png");
        sheet->reject();
        if (pane->pairingAlert())
            pane->pairingAlert()->close();
    }
    QApplication::setPalette(light);
}

TEST(RemotePaneTest, AHostThatDoesNotOfferTheProtectedPairingPairsOnlyWithConsent)
{
    RemoteWorld world;
    // A relay that removes the offer from the hello.
    remote::test::HttpRelay relay;
    core::RemoteServices services = world.services();
    services.pairingPort = relay.listen(services.pairingPort);
    relay.stripFromAnswers = {"pairVersion"};
    RemoteHostsPane pane(services);
    AddRemoteHostSheet *sheet = sheetAtCodeStep(pane, world, QStringLiteral("52731"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->unprotectedConsent()->isVisibleTo(sheet));
    EXPECT_FALSE(sheet->unprotectedConsent()->isChecked()) << "the default is not to";
    EXPECT_TRUE(child<QLabel>(sheet, "settings.remote.unprotected.warning")->isVisibleTo(sheet));
    ASSERT_TRUE(vazu::test::waitForSteadyLayout(sheet));
    expectNothingClipped(sheet);
    sheet->grab().save(test::artefactFolder() + "/remote-sheet-older-pairing.png");
    sheet->codeField()->setText(world.host.lastCode);
    EXPECT_FALSE(sheet->actionButton()->isEnabled());
    sheet->pair(); // Return, or a script, without the tick
    EXPECT_FALSE(sheet->flow().isProcessing());
    EXPECT_FALSE(relay.requestPaths.contains("/pair/verify"));

    QPointer<AddRemoteHostSheet> watched(sheet);
    sheet->unprotectedConsent()->click();
    ASSERT_TRUE(sheet->actionButton()->isEnabled());
    sheet->actionButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return watched.isNull(); }));
    // A verify sent without the tick went out before this one, and the relay
    // took it in while this one's exchange ran: only this one came.
    EXPECT_EQ(relay.requestPaths.count("/pair/verify"), 1) << relay.requestPaths.join(' ').toStdString();
    EXPECT_EQ(world.hosts.hosts.size(), 1);
    ASSERT_EQ(world.host.paired.clients.size(), 1);
    EXPECT_FALSE(world.host.paired.clients[0].protectedSignIn);
}

} // namespace
} // namespace vazu::settings
