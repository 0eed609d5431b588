#include "RemotePeers.h"

#include "support/TestEnvironment.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace vazu;
using namespace vazu::remote;
using namespace vazu::remote::test;

// The host's DNS-SD record as a browser on this machine sees it, through the
// Avahi daemon the test script starts (loopback only).
namespace {

// The resolved "_zendarlowe._tcp" services avahi-browse lists, one line
// each: "=;IFACE;PROTO;NAME;TYPE;DOMAIN;HOSTNAME;ADDRESS;PORT;TXT".
QStringList resolvedServices()
{
    QProcess browse;
    browse.start(QStringLiteral("avahi-browse"), {"--resolve", "--terminate", "--parsable", "--no-db-lookup",
                                                  QString::fromLatin1(RemoteServerManager::serviceType)});
    if (!browse.waitForFinished(15000))
        browse.kill();
    QStringList lines;
    for (const QString &line : QString::fromUtf8(browse.readAllStandardOutput()).split('\n'))
        if (line.startsWith(QLatin1String("=;")))
            lines << line;
    return lines;
}

// The fields of our own service's resolved entries.
QList<QStringList> entriesNamed(const QString &name)
{
    QList<QStringList> entries;
    for (const QString &line : resolvedServices()) {
        const QStringList fields = line.split(';');
        if (fields.size() >= 10 && fields[3] == name)
            entries << fields;
    }
    return entries;
}

TEST(RemoteAdvertising, TheHostIsAdvertisedWithItsNameTypePortAndTextRecordUntilItStops)
{
    if (!vazu::test::serviceAvailable("VAZU_TEST_AVAHI"))
        GTEST_SKIP() << "no Avahi daemon for this run (scripts/test-services.sh starts one when run as root)";
    if (QStandardPaths::findExecutable(QStringLiteral("avahi-browse")).isEmpty())
        GTEST_SKIP() << "avahi-browse is not installed (package avahi-utils)";

    // A name of this run's own: other runs may advertise on loopback too.
    const QString name = QStringLiteral("Vazu-Test-%1").arg(QCoreApplication::applicationPid());
    QTemporaryDir folder;
    platform::InMemorySecretStore secrets;
    PairedClientStore paired{secrets, folder.path()};
    RemoteServerManager::Options options;
    options.port = 0;
    options.pairingPort = 0;
    options.address = QHostAddress::LocalHost;
    options.notify = false;
    options.computerName = name;
    options.pairedClients = &paired;
    RemoteServerManager server(options);
    server.startServer();
    ASSERT_NE(server.listeningPort(), 0);

    QList<QStringList> entries;
    ASSERT_TRUE(waitFor(
        [&] {
            entries = entriesNamed(name);
            return !entries.isEmpty();
        },
        20000))
        << "not advertised: " << resolvedServices().join('\n').toStdString();
    for (const QStringList &fields : entries) {
        EXPECT_EQ(fields[4], "_zendarlowe._tcp");
        EXPECT_EQ(fields[8], QString::number(server.listeningPort()));
        // The TXT strings, each quoted, in the daemon's order.
        const QString text = fields.mid(9).join(';');
        EXPECT_TRUE(text.contains("\"version=1\"")) << text.toStdString();
        EXPECT_TRUE(text.contains("\"name=" + name + "\"")) << text.toStdString();
    }

    server.stopServer();
    EXPECT_TRUE(waitFor([&] { return entriesNamed(name).isEmpty(); }, 15000)) << "still advertised after stop";
}

} // namespace
