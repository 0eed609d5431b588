/*
 * Drives PortalGlobalShortcut against a portal played by the test itself over the session bus. The
 * client creates a session, then binds its shortcut; each call is answered at once with a request
 * path, and the result follows later as a Response signal on that path. After that, Activated and
 * Deactivated signals become pressed and released. Both ends share one thread, so the exchange
 * moves on while a spy's wait() runs the event loop. The tests are skipped without a session bus
 * or when another portal owns the name.
 */
#include "app/PortalGlobalShortcut.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using vazu::PortalGlobalShortcut;

namespace {

// A stand-in desktop portal with the global shortcuts interface, on a bus
// connection of its own.
class FakePortal : public QDBusVirtualObject {
public:
    FakePortal() : connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-portal"))
    {
        connection_.registerVirtualObject("/org/freedesktop/portal/desktop", this);
        // False when the name already has an owner, in which case the test must not go on, as its
        // calls would reach that other portal.
        registered_ = connection_.registerService("org.freedesktop.portal.Desktop");
    }
    ~FakePortal() override
    {
        connection_.unregisterService("org.freedesktop.portal.Desktop");
        connection_.unregisterObject("/org/freedesktop/portal/desktop");
        QDBusConnection::disconnectFromBus("fake-portal");
    }

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        // Request and session paths contain the caller's unique bus name without its colon and
        // with dots replaced: ":1.42" becomes "1_42". With the token it chose itself, the client
        // can work out the path and listen there before the answer comes.
        QString sender = message.service().mid(1);
        sender.replace('.', '_');
        const QString base = "/org/freedesktop/portal/desktop/";
        if (message.member() == "CreateSession") {
            const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().at(0));
            const QString request = base + "request/" + sender + "/" + options.value("handle_token").toString();
            session = base + "session/" + sender + "/" + options.value("session_handle_token").toString();
            connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
            respond(connection, request, {{"session_handle", session}});
            return true;
        }
        if (message.member() == "BindShortcuts") {
            // The list of id and property pairs has no registered Qt type, so it arrives still
            // packed and is read by hand, in the order of its D-Bus signature.
            const QDBusArgument list = message.arguments().at(1).value<QDBusArgument>();
            list.beginArray();
            while (!list.atEnd()) {
                QString id;
                QVariantMap properties;
                list.beginStructure();
                list >> id >> properties;
                list.endStructure();
                boundIds << id;
                triggers << properties.value("preferred_trigger").toString();
            }
            list.endArray();
            // The options, and with them the handle token, are argument 3 here but argument 0 in
            // CreateSession.
            const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().at(3));
            const QString request = base + "request/" + sender + "/" + options.value("handle_token").toString();
            connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
            respond(connection, request, {});
            return true;
        }
        // False leaves the message unhandled, so Qt answers the caller with an error.
        return false;
    }

    void emitShortcut(const char *member, const QString &sessionPath, const QString &id)
    {
        auto signal = QDBusMessage::createSignal("/org/freedesktop/portal/desktop",
                                                 "org.freedesktop.portal.GlobalShortcuts", member);
        // The argument types form the signal's signature, so the timestamp must stay a 64-bit
        // unsigned value even though its number does not matter here.
        signal << QVariant::fromValue(QDBusObjectPath(sessionPath)) << id << qulonglong(1) << QVariantMap();
        connection_.send(signal);
    }

    bool registered() const { return registered_; }

    QString session;
    QStringList boundIds;
    QStringList triggers;

private:
    void respond(const QDBusConnection &connection, const QString &request, const QVariantMap &results)
    {
        // The answer comes after the call returned, as from a real portal.
        QDBusConnection bus = connection;
        // Everything is captured by value because the timer fires after handleMessage() and its
        // locals are gone.
        QTimer::singleShot(20, [bus, request, results]() mutable {
            auto signal = QDBusMessage::createSignal(request, "org.freedesktop.portal.Request", "Response");
            // Code 0 means success; the portal's response code is an unsigned 32-bit value, hence
            // the uint.
            signal << uint(0) << results;
            bus.send(signal);
        });
    }

    QDBusConnection connection_;
    bool registered_ = false;
};

TEST(PortalGlobalShortcutTest, BindsThroughThePortalAndReportsPressAndRelease)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus";
    FakePortal portal;
    if (!portal.registered())
        GTEST_SKIP() << "a desktop portal already runs on this bus";

    PortalGlobalShortcut shortcut("toggleWindow", "Show or hide the launcher window");
    QSignalSpy ready(&shortcut, &PortalGlobalShortcut::ready);
    QSignalSpy failed(&shortcut, &PortalGlobalShortcut::failed);
    shortcut.start("CTRL+ALT+r");
    // start() must report its result later, from the event loop: an emission before wait() begins
    // would not end the wait. On a timeout the message shows the failure text, if there is one.
    ASSERT_TRUE(ready.wait(5000)) << (failed.isEmpty() ? "" : failed[0][0].toString().toStdString());
    EXPECT_TRUE(shortcut.isBound());
    EXPECT_EQ(portal.boundIds, QStringList{"toggleWindow"});
    EXPECT_EQ(portal.triggers, QStringList{"CTRL+ALT+r"});

    QSignalSpy pressed(&shortcut, &PortalGlobalShortcut::pressed);
    QSignalSpy released(&shortcut, &PortalGlobalShortcut::released);
    // Two strays go first, one with a foreign id and one with a foreign session. D-Bus keeps the
    // order of messages from one sender, so once released arrives both strays have been handled,
    // and a count of 1 proves they were ignored.
    portal.emitShortcut("Activated", portal.session, "otherShortcut"); // not ours
    portal.emitShortcut("Activated", "/org/freedesktop/portal/desktop/session/x/y", "toggleWindow");
    portal.emitShortcut("Activated", portal.session, "toggleWindow");
    portal.emitShortcut("Deactivated", portal.session, "toggleWindow");
    ASSERT_TRUE(released.wait(5000));
    EXPECT_EQ(pressed.count(), 1);
    EXPECT_EQ(released.count(), 1);
}

TEST(PortalGlobalShortcutTest, FailsWithoutAPortal)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus";
    if (QDBusConnection::sessionBus().interface()->isServiceRegistered("org.freedesktop.portal.Desktop").value())
        GTEST_SKIP() << "a desktop portal runs on this bus";
    PortalGlobalShortcut shortcut("toggleWindow", "Show or hide the launcher window");
    QSignalSpy failed(&shortcut, &PortalGlobalShortcut::failed);
    shortcut.start("CTRL+ALT+r");
    // With no owner for the portal name, the error must arrive as a failed signal within the wait,
    // and the shortcut must stay unbound.
    ASSERT_TRUE(failed.wait(5000));
    EXPECT_FALSE(shortcut.isBound());
}

} // namespace
