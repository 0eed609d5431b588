#include "RemotePeers.h"

#include "support/TestEnvironment.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <optional>

using namespace vazu;
using namespace vazu::remote;
using namespace vazu::remote::test;

// The host's DNS-SD record as a browser on this machine sees it, through the
// Avahi daemon the test script starts (loopback only).
namespace {

// The "_zendarlowe._tcp" services avahi-browse lists, one line each:
// resolved, "=;IFACE;PROTO;NAME;TYPE;DOMAIN;HOSTNAME;ADDRESS;PORT;TXT";
// only browsed, "+;IFACE;PROTO;NAME;TYPE;DOMAIN". Nothing when the browser
// did not finish in time (with --resolve it waits until every service it
// saw has resolved or failed, once more than 15 s under load): what it
// printed so far is no answer.
std::optional<QStringList> listedServices(bool resolve)
{
    QStringList arguments{"--terminate", "--parsable", "--no-db-lookup",
                          QString::fromLatin1(RemoteServerManager::serviceType)};
    if (resolve)
        arguments.prepend(QStringLiteral("--resolve"));
    QProcess browse;
    browse.start(QStringLiteral("avahi-browse"), arguments);
    if (!browse.waitForFinished(10000)) {
        browse.kill();
        browse.waitForFinished(5000);
        return std::nullopt;
    }
    const QLatin1String kind(resolve ? "=;" : "+;");
    QStringList lines;
    for (const QString &line : QString::fromUtf8(browse.readAllStandardOutput()).split('\n'))
        if (line.startsWith(kind))
            lines << line;
    return lines;
}

// The fields of our own service's entries; nothing when the browser gave no
// answer.
std::optional<QList<QStringList>> entriesNamed(const QString &name, bool resolve = true)
{
    const auto lines = listedServices(resolve);
    if (!lines)
        return std::nullopt;
    QList<QStringList> entries;
    for (const QString &line : *lines) {
        const QStringList fields = line.split(';');
        if (fields.size() >= (resolve ? 10 : 6) && fields[3] == name)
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
            entries = entriesNamed(name).value_or(QList<QStringList>{});
            return !entries.isEmpty();
        },
        30000))
        << "not advertised: " << listedServices(true).value_or(QStringList{"(no answer)"}).join('\n').toStdString();
    for (const QStringList &fields : entries) {
        EXPECT_EQ(fields[4], "_zendarlowe._tcp");
        EXPECT_EQ(fields[8], QString::number(server.listeningPort()));
        // The TXT strings, each quoted, in the daemon's order.
        const QString text = fields.mid(9).join(';');
        EXPECT_TRUE(text.contains("\"version=1\"")) << text.toStdString();
        EXPECT_TRUE(text.contains("\"name=" + name + "\"")) << text.toStdString();
    }

    // Withdrawn: not even listed by name any more (a browse that resolves
    // nothing waits for no other service).
    server.stopServer();
    EXPECT_TRUE(waitFor(
        [&] {
            const auto listed = entriesNamed(name, false);
            return listed && listed->isEmpty();
        },
        30000))
        << "still advertised after stop";
}

} // namespace
