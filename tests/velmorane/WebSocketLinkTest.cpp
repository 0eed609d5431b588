// The WebSocket link's own ending: a link its owner lets go of while it is
// still finishing a close the peer started must go once that closing is over,
// not stay behind on the thread it ran on.

#include "NetTestSupport.h"

#include "../../libs/velmorane/src/WebSocketLink.h"
#include "support/Wait.h"
#include "velmorane/WebSocketFrame.h"
#include "velmorane/WebSocketHandshake.h"

#include <QPointer>
#include <QTcpServer>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <functional>

using namespace velmorane;
using namespace velmorane::test;
using vazu::test::waitUntil;

namespace {

// A host end served on its bare descriptor, so that it closes only when
// told to (a QTcpSocket closes itself once it reads the end of the stream).
class RawHostEnd : public QTcpServer {
public:
    ~RawHostEnd() override
    {
        if (fd >= 0)
            ::close(fd);
    }

    // Reads what has come until `done` holds for all of it, or the
    // deadline; `ended` is set once the link's side of the stream ended.
    bool readUntil(const std::function<bool(const QByteArray &)> &done)
    {
        return waitUntil(
            [&] {
                char chunk[4096];
                for (;;) {
                    const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
                    if (n > 0) {
                        got.append(chunk, n);
                        continue;
                    }
                    if (n == 0)
                        ended = true;
                    break;
                }
                return done(got);
            },
            5s, 1ms);
    }

    bool write(const QByteArray &bytes) const
    {
        return ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }

    int fd = -1;
    QByteArray got;
    bool ended = false;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        if (fd < 0)
            fd = int(descriptor);
        else
            ::close(int(descriptor));
    }
};

bool hasClose(const QByteArray &bytes)
{
    ws::FrameReader reader(ws::Role::host, 1 << 20);
    qsizetype at = 0;
    while (at < bytes.size() && !reader.failed()) {
        at += reader.feed(bytes.constData() + at, bytes.size() - at);
        if (auto event = reader.take(); event && event->kind == ws::FrameEvent::Kind::close)
            return true;
    }
    return false;
}

} // namespace

TEST(WebSocketLinkTest, ALinkLetGoOfWhileFinishingAPeersCloseGoesWhenTheClosingEnds)
{
    struct Case {
        const char *name;
        bool peerCloses; // the peer closes its side after our close; else it stays silent
    };
    for (const Case &c : {Case{"the peer closes its side", true}, Case{"the peer stays silent", false}}) {
        SCOPED_TRACE(c.name);
        RawHostEnd host;
        ASSERT_TRUE(host.listen(QHostAddress::LocalHost, 0));
        // The owner stands for the thread's context the transports' links
        // live under; it outlives the case.
        QObject owner;
        auto *link = new detail::WebSocketLink(ws::Role::client, 1 << 20, &owner);
        // Cleared by QObject's own destructor, after the link's (dispose()
        // takes back every connection to the link's signals, destroyed too).
        const QPointer<detail::WebSocketLink> alive(link);
        bool connected = false;
        int disconnects = 0;
        QObject::connect(link, &detail::WebSocketLink::connected, [&connected] { connected = true; });
        // Let go of as a transport does: inside the link's own report of its end.
        QObject::connect(link, &detail::WebSocketLink::disconnected, [&disconnects, link] {
            ++disconnects;
            link->dispose();
        });
        link->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(host.serverPort())));

        ASSERT_TRUE(waitUntil([&] { return host.fd >= 0; }, 5s));
        ASSERT_TRUE(host.readUntil([](const QByteArray &got) { return got.contains("\r\n\r\n"); }));
        const ws::HandshakeOutcome outcome = ws::readClientRequest(host.got);
        ASSERT_EQ(outcome.kind, ws::HandshakeOutcome::Kind::accepted);
        ASSERT_EQ(outcome.consumed, host.got.size());
        host.got.clear();
        ASSERT_TRUE(host.write(outcome.reply));
        ASSERT_TRUE(waitUntil([&] { return connected; }, 5s));

        // The host closes first.
        ASSERT_TRUE(host.write(peerFrame(8, QByteArray("\x03\xe8", 2), true, {})));
        ASSERT_TRUE(waitUntil([&] { return disconnects == 1; }, 5s));
        EXPECT_TRUE(alive) << "deleted before its closing ended";

        // It still finishes its closing: its close answers the host's, then
        // its side of the stream ends.
        EXPECT_TRUE(host.readUntil([&](const QByteArray &got) { return hasClose(got) && host.ended; }));
        if (c.peerCloses) {
            ::close(host.fd);
            host.fd = -1;
        }

        // And then it is gone: after the host's close, or after the few
        // seconds it waits for one.
        EXPECT_TRUE(waitUntil([&] { return alive.isNull(); }, 10s));
        EXPECT_TRUE(owner.children().isEmpty());
    }
}
