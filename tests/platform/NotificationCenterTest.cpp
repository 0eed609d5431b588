/*
 * Drives the notification center over the real session bus against a fake service. The fake has
 * its own connection and a name unique to the process, so calls and signals cross the bus and no
 * desktop notification appears. Both ends live on the test's thread: neither makes progress unless
 * the event loop runs, which is why the tests wait with qWaitFor or a signal spy instead of
 * blocking. Without a session bus the fixture skips its tests.
 */
#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using vazu::platform::NotificationCenter;

namespace {

// A stand-in notification service on a connection of its own, under a name
// private to this test process.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // The one name serves twice, as Qt's name for the private connection and as the service name
    // on the bus.
    explicit FakeNotificationServer(const QString &name)
        : connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)), name_(name)
    {
        // The object is exported before the name is claimed, so a caller that can find the service
        // also finds its methods.
        connection_.registerObject("/org/freedesktop/Notifications", this, QDBusConnection::ExportAllSlots);
        connection_.registerService(name);
    }
    ~FakeNotificationServer() override
    {
        connection_.unregisterService(name_);
        // connectToBus hands back an existing connection when the name is already known to Qt;
        // dropping it here gives the next fake a fresh one.
        QDBusConnection::disconnectFromBus(name_);
    }

    // The signal has no destination, so it is broadcast as a real service would do it, and any id
    // can be sent, including ones the center never received.
    void invoke(uint id, const QString &action)
    {
        auto signal = QDBusMessage::createSignal("/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                                 "ActionInvoked");
        signal << id << action;
        connection_.send(signal);
    }

    QStringList capabilities{"actions", "body"};
    QStringList lastActions;
    QString lastSummary;
    QString lastBody;
    // The first Notify call returns 7, which lets a test name that id without asking for it.
    uint nextId = 7;

public slots:
    // Slot names and parameter types form the D-Bus interface that callers see, so renaming or
    // retyping one breaks the call. The non-const references in GetServerInformation are outputs:
    // its reply carries the return value followed by three more strings.
    QStringList GetCapabilities() { return capabilities; }
    QString GetServerInformation(QString &vendor, QString &version, QString &protocolVersion)
    {
        vendor = "test";
        version = "1";
        protocolVersion = "1.2";
        return "fake";
    }
    uint Notify(const QString &, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &, int)
    {
        lastSummary = summary;
        lastBody = body;
        lastActions = actions;
        return nextId++;
    }

private:
    QDBusConnection connection_;
    QString name_;
};

// The process id keeps parallel test programs apart; within one program a fake gives the name up
// before the next test claims it.
QString uniqueName()
{
    return QStringLiteral("com.zendarlowe.test.Notify%1").arg(QCoreApplication::applicationPid());
}

class NotificationCenterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus";
    }
};

TEST_F(NotificationCenterTest, PostsWithTheCategoryActionsAndReportsTheResponse)
{
    FakeNotificationServer server(uniqueName());
    NotificationCenter center(QDBusConnection::sessionBus(), uniqueName());
    center.setCategories({{"ZendarlowePairingCode", {{"OPEN_SETTINGS", "Open settings"}}}});

    bool shown = false;
    center.post({"Pairing", "Code <b>123456</b>", "ZendarlowePairingCode", {{"pairingCode", "123456"}}},
                [&](bool ok, const QString &) { shown = ok; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown; }, 5000));
    EXPECT_EQ(server.lastSummary, "Pairing");
    // The list alternates ids and labels: the default action with an empty label comes first, then
    // the one registered for the category.
    EXPECT_EQ(server.lastActions, (QStringList{"default", "", "OPEN_SETTINGS", "Open settings"}));
    // A shown notification stays pending until it is answered, because its user info has to be
    // handed back with the response.
    EXPECT_EQ(center.pendingCount(), 1);

    QSignalSpy responses(&center, &NotificationCenter::responseReceived);
    server.invoke(99, "default"); // not ours: ignored
    // Sent after the foreign id on the same connection, so a wrongly accepted 99 would arrive
    // first and upset the count or the values below.
    server.invoke(7, "OPEN_SETTINGS");
    ASSERT_TRUE(responses.wait(5000));
    ASSERT_EQ(responses.count(), 1);
    EXPECT_EQ(responses[0][0].toMap().value("pairingCode").toString(), "123456");
    EXPECT_EQ(responses[0][1].toString(), "OPEN_SETTINGS");
    EXPECT_EQ(center.pendingCount(), 0);
}

TEST_F(NotificationCenterTest, AuthorizationIsTheServiceAnswering)
{
    // The empty state means that no answer has come yet, which a plain bool could not tell from a
    // refusal.
    std::optional<bool> granted;
    QString error;
    {
        FakeNotificationServer server(uniqueName());
        NotificationCenter center(QDBusConnection::sessionBus(), uniqueName());
        center.requestAuthorization([&](bool ok, const QString &e) {
            granted = ok;
            error = e;
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return granted.has_value(); }, 5000));
        EXPECT_TRUE(*granted);
        EXPECT_TRUE(error.isEmpty());
    }
    // Without the reset the second wait would end at once on the first answer.
    granted.reset();
    // No one claims this name, so the request has to end in a refusal with a reason and not hang.
    NotificationCenter nobody(QDBusConnection::sessionBus(), uniqueName() + "Absent");
    nobody.requestAuthorization([&](bool ok, const QString &e) {
        granted = ok;
        error = e;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return granted.has_value(); }, 5000));
    EXPECT_FALSE(*granted);
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(NotificationCenterTest, PostingWithoutAServiceFails)
{
    NotificationCenter nobody(QDBusConnection::sessionBus(), uniqueName() + "Absent");
    std::optional<bool> shown;
    nobody.post({"t", "b", "", {}}, [&](bool ok, const QString &) { shown = ok; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.has_value(); }, 5000));
    EXPECT_FALSE(*shown);
    // A post that failed can never be answered, so it must not stay in the pending table.
    EXPECT_EQ(nobody.pendingCount(), 0);
}

} // namespace

TEST_F(NotificationCenterTest, BodiesAreEscapedExactlyForServersThatReadMarkup)
{
    // Posted at once, before the server's capabilities have come back.
    const struct {
        QStringList capabilities;
        QString body;
    } cases[] = {
        {{"actions", "body"}, "from <b>Bob's</b> Mac & co"},
        {{"actions", "body", "body-markup"}, "from &lt;b&gt;Bob's&lt;/b&gt; Mac &amp; co"},
    };
    for (const auto &c : cases) {
        // A new server and center for each case keep capabilities learned in the first from
        // carrying over to the second.
        FakeNotificationServer server(uniqueName());
        server.capabilities = c.capabilities;
        NotificationCenter center(QDBusConnection::sessionBus(), uniqueName());
        bool shown = false;
        center.post({"Pairing", "from <b>Bob's</b> Mac & co", "", {}}, [&](bool ok, const QString &) { shown = ok; });
        // The callback stores its ok flag, so a failed post shows up here as a timeout.
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown; }, 5000)) << c.capabilities.join(',').toStdString();
        EXPECT_EQ(server.lastBody, c.body) << c.capabilities.join(',').toStdString();
    }
}

#include "NotificationCenterTest.moc"
