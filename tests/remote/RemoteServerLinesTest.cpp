#include "RemotePeers.h"

#include "support/DescriptorExhaustion.h"
#include "velmorane/NetTestSupport.h"
#include "velmorane/WebSocketListener.h"

#include <QStringList>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace vazu;
using namespace vazu::remote;
using namespace vazu::remote::test;

namespace {

QStringList linesStarting(const std::string &out, const QStringList &prefixes)
{
    QStringList lines;
    for (const QString &line : QString::fromStdString(out).split(u'\n'))
        for (const QString &prefix : prefixes)
            if (line.startsWith(prefix))
                lines.append(line);
    return lines;
}

} // namespace

TEST(RemoteServerLines, TheListenerStatesArePrintedAsTheyCome)
{
    auto clock = std::make_shared<velmorane::test::FakeClock>();
    RemoteServerManager::Options options;
    options.clock = clock;

    testing::internal::CaptureStdout();
    auto host = std::make_unique<HostSide>(options);
    const quint16 port = host->server->listeningPort();
    {
        // A second server on the same port: its listener fails and is not
        // retried until stopServer().
        HostSide taken({}, port);
        taken.server->startServer();
        EXPECT_EQ(taken.server->listeningPort(), 0);
    }

    // One connection first: UBSan opens a pipe the first time it checks a
    // type, so it meets the types of this path while descriptors are left.
    {
        QTcpSocket warmUp;
        warmUp.connectToHost(QHostAddress::LocalHost, port);
        ASSERT_TRUE(warmUp.waitForConnected(5000));
        ASSERT_TRUE(waitFor([&] { return host->server->core()->plainConnectionCount() == 1; }));
    }
    ASSERT_TRUE(waitFor([&] { return host->server->core()->plainConnectionCount() == 0; }));

    // Out of descriptors: the listener waits, then serves the connection.
    const int raw = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    {
        vazu::test::DescriptorExhaustion full;
        ASSERT_TRUE(full.exhausted());
        ASSERT_EQ(::connect(raw, reinterpret_cast<sockaddr *>(&to), sizeof to), 0);
        // The listener's retry is set once its accept() has failed.
        ASSERT_TRUE(clock->waitForPending(velmorane::WebSocketListener::acceptRetryDelay));
    }
    clock->advance(velmorane::WebSocketListener::acceptRetryDelay);
    EXPECT_TRUE(waitFor([&] { return host->server->core()->plainConnectionCount() == 1; }));
    ::close(raw);
    host->server->stopServer();
    const std::string out = testing::internal::GetCapturedStdout();

    const QString ready = QStringLiteral("✅ WebSocket listener ready on port ") + QString::number(port);
    const QStringList lines =
        linesStarting(out, {QStringLiteral("🌐 Starting"), QStringLiteral("🛑"), QStringLiteral("✅ WebSocket"),
                            QStringLiteral("⏳ WebSocket"), QStringLiteral("❌ WebSocket")});
    ASSERT_EQ(lines.size(), 9) << out;
    EXPECT_EQ(lines[0], QStringLiteral("🌐 Starting Remote Server..."));
    EXPECT_EQ(lines[1], ready);
    EXPECT_EQ(lines[2], QStringLiteral("🌐 Starting Remote Server..."));
    EXPECT_EQ(lines[3], QStringLiteral("❌ WebSocket listener failed: The bound address is already in use"));
    EXPECT_EQ(lines[4], QStringLiteral("🛑 Stopping Remote Server..."));
    EXPECT_EQ(lines[5], QStringLiteral("⏳ WebSocket listener waiting: Too many open files"));
    EXPECT_EQ(lines[6], ready);
    EXPECT_EQ(lines[7], QStringLiteral("🛑 Stopping Remote Server..."));
    EXPECT_EQ(lines[8], QStringLiteral("🛑 WebSocket listener cancelled"));
}
