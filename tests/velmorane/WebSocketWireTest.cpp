// The transports against raw peers that write exactly the bytes of a table:
// frames split one byte a write, long lengths, empty messages, control frames
// between fragments, a close in mid-message and frames a peer must not send.

#include "NetTestSupport.h"

#include "velmorane/NWTransport.h"
#include "velmorane/PassthroughTransform.h"
#include "velmorane/URLSessionTransport.h"
#include "velmorane/WebSocketFrame.h"
#include "velmorane/WebSocketHandshake.h"
#include "velmorane/WebSocketListener.h"

#include <QFile>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <memory>
#include <optional>
#include <utility>

using namespace velmorane;
using namespace velmorane::test;

namespace {

// A P-256 key and a self-signed certificate for IP 127.0.0.1, valid for a
// day, made in this process (a helper process started by QProcess would
// hide this process's locks from the thread checker).
std::optional<std::pair<QSslCertificate, QSslKey>> selfSignedForLoopback()
{
    // Each OpenSSL object sits in a smart pointer with its own free function, so the early returns
    // below release whatever was already made.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    if (!pkey || !cert)
        return std::nullopt;
    // X.509 versions count from zero: 2 is version 3, the one that may carry the extension added
    // below.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Starting a minute in the past keeps the certificate valid from its first use, even if two
    // clock reads differ by a moment. The end is 24 * 3600 = 86400 seconds from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), pkey.get());
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("127.0.0.1"), -1, -1,
                               0);
    // Issuer and subject are the same name and the certificate is signed with its own key, so it
    // can be installed as its own authority.
    X509_set_issuer_name(cert.get(), name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert.get(), cert.get(), nullptr, nullptr, 0);
    // A TLS client matches a numeric host against the IP entries of the alternative names, so the
    // common name alone would not be enough for 127.0.0.1.
    std::unique_ptr<X509_EXTENSION, decltype(&X509_EXTENSION_free)> alternative(
        X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1"), X509_EXTENSION_free);
    // Signing comes last because the signature covers the names, dates, key and extension; a
    // change after it would make the certificate invalid. X509_add_ext adds a copy, so the smart
    // pointer still owns its extension.
    if (!alternative || !X509_add_ext(cert.get(), alternative.get(), -1)
        || !X509_sign(cert.get(), pkey.get(), EVP_sha256()))
        return std::nullopt;

    // Runs one of OpenSSL's PEM writers into a memory buffer. A failure gives an empty array,
    // which Qt then turns into a null certificate or key, caught by the check before the return.
    const auto pem = [](auto write) -> QByteArray {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
        if (!bio || !write(bio.get()))
            return {};
        char *data = nullptr;
        // The data pointer leads into the buffer owned by the BIO; the array copies the bytes
        // before the BIO is freed on return.
        const long size = BIO_get_mem_data(bio.get(), &data);
        return QByteArray(data, size);
    };
    const QByteArray certificatePem = pem([&](BIO *bio) { return PEM_write_bio_X509(bio, cert.get()); });
    const QByteArray keyPem =
        pem([&](BIO *bio) { return PEM_write_bio_PrivateKey(bio, pkey.get(), nullptr, nullptr, 0, nullptr, nullptr); });
    QSslCertificate certificate(certificatePem, QSsl::Pem);
    QSslKey key(keyPem, QSsl::Ec, QSsl::Pem);
    if (certificate.isNull() || key.isNull())
        return std::nullopt;
    return std::make_pair(certificate, key);
}

// Builds one frame as the peer sends it. The masking key is fixed, so a case writes the same bytes
// on each run; an empty key means no masking. `rsv` is nonzero only in the reserved bits case.
QByteArray frame(quint8 opcode, const QByteArray &payload, bool fin, bool masked, quint8 rsv = 0)
{
    return peerFrame(opcode, payload, fin, masked ? QByteArray("\x5a\xa5\x0f\xf0", 4) : QByteArray(), 0, rsv);
}

// The payload of a close frame starts with its code in network byte order: 1000 is 0x03e8 and
// gives the bytes 03 e8.
QByteArray closeCode(quint16 code)
{
    const char bytes[2] = {char(code >> 8), char(code & 0xff)};
    return QByteArray(bytes, 2);
}

// Writes one byte a write, each its own segment.
void writeByteByByte(QTcpSocket &socket, const QByteArray &bytes)
{
    // The flush after each byte pushes it out before the next is written, so the reader on the
    // other side has to keep its place inside headers, masks and payloads.
    for (char byte : bytes) {
        if (socket.state() != QAbstractSocket::ConnectedState)
            return; // refused part-way
        socket.write(&byte, 1);
        socket.flush();
    }
}

// What the peer reads back, as frames; `role` is the end the peer plays.
struct Heard {
    // Whole messages and control frames in the order they were completed; a message sent in
    // fragments is one event.
    std::vector<ws::FrameEvent> events;
    // Stays 0 while the bytes parsed are well-formed for the role.
    quint16 failCode = 0;
};

// Parses from the first byte with a new reader on each call, so callers can pass a growing buffer
// again and again; a frame that is still incomplete gives no event yet. The limit of 1 << 20 bytes
// leaves room for the 600 KiB messages below.
Heard readFrames(ws::Role role, const QByteArray &bytes)
{
    ws::FrameReader reader(role, 1 << 20);
    Heard heard;
    qsizetype at = 0;
    while (at < bytes.size() && !reader.failed()) {
        // A feed may take only part of the bytes, so the position moves by what was taken, and the
        // event is collected before more is fed.
        at += reader.feed(bytes.constData() + at, bytes.size() - at);
        if (auto event = reader.take())
            heard.events.push_back(std::move(*event));
    }
    heard.failCode = reader.failCode();
    return heard;
}

// One row of the table: what the peer writes, and all that may come of it at the transport and on
// the wire.
struct WireCase {
    const char *name;
    QByteArray bytes;
    // The messages the transport must hand on, in this order and no others.
    std::vector<QByteArray> delivered;
    QByteArray pong;    // the pong payload expected back, if any
    quint16 closedWith; // the close code expected back, 0 if none
};

// The same cases for both ends; `masked` as the sending peer must.
std::vector<WireCase> cases(bool masked, bool emptyDelivered)
{
    // 70000 is above 65535, the largest length that fits the 16-bit form, so the frame needs the
    // 64-bit one.
    const QByteArray large(70000, 'L');
    // The two ends differ on empty messages: the client hands on an empty one and then "x", the
    // host only "x". The "x" also shows that the connection outlived the empty message.
    std::vector<QByteArray> afterEmpty = {"x"};
    if (emptyDelivered)
        afterEmpty.insert(afterEmpty.begin(), QByteArray());
    // Opcodes: 0 continues a message, 1 is text, 2 binary, 8 close, 9 ping. A control frame may
    // hold 125 bytes, so 126 is the first length refused. In the last case 0xc3 opens a two-byte
    // character and "(" cannot continue it. A breach of framing is answered with 1002, text that
    // is not UTF-8 with 1007, and an orderly close with its own code.
    return {
        {"binary split one byte a write", frame(2, "split", true, masked), {"split"}, {}, 0},
        {"zero-length message", frame(2, "", true, masked) + frame(2, "x", true, masked), afterEmpty, {}, 0},
        {"64-bit length", frame(2, large, true, masked), {large}, {}, 0},
        {"ping between fragments",
         frame(2, "ab", false, masked) + frame(9, "P", true, masked) + frame(0, "cd", true, masked),
         {"abcd"},
         "P",
         0},
        {"text with a character split across fragments",
         frame(1, "\xc3", false, masked) + frame(0, "\xa9", true, masked),
         {"\xc3\xa9"},
         {},
         0},
        {"close mid-message", frame(2, "a", false, masked) + frame(8, closeCode(1000), true, masked), {}, {}, 1000},
        {"wrongly masked frame", frame(2, "x", true, !masked), {}, {}, 1002},
        {"reserved bits", frame(2, "x", true, masked, 0x20), {}, {}, 1002},
        {"fragmented ping", frame(9, "p", false, masked), {}, {}, 1002},
        {"ping over 125 bytes", frame(9, QByteArray(126, 'p'), true, masked), {}, {}, 1002},
        {"text that is not UTF-8", frame(1, "\xc3(", true, masked), {}, {}, 1007},
    };
}

// Reads until `done` holds for what arrived, or the deadline.
QByteArray readUntil(QTcpSocket &socket, const std::function<bool(const QByteArray &)> &done, int ms = 5000)
{
    QByteArray got;
    QDeadlineTimer deadline(ms);
    // `done` is asked before the first wait, so a condition that already holds costs no time.
    // Running out of time is not reported: the caller gets what came so far and must check it.
    while (!done(got) && !deadline.hasExpired()) {
        // Short waits: `done` may hold on what another thread records.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(20)
            && socket.state() != QAbstractSocket::ConnectedState)
            break;
        got += socket.readAll();
    }
    // Takes in what arrived since the last read, so the result can hold more than `done` asked
    // for.
    return got + socket.readAll();
}

// Judges the transport's answer from the peer's side. It checks both ways: an expected pong or
// close must be there with its payload or code, and one that was not expected fails the case.
void expectHeard(const WireCase &c, ws::Role peer, const QByteArray &back)
{
    const Heard heard = readFrames(peer, back);
    EXPECT_EQ(heard.failCode, 0) << c.name << ": the transport's own frames must be well-formed";
    bool pong = false, close = false;
    for (const auto &e : heard.events) {
        if (e.kind == ws::FrameEvent::Kind::pong) {
            pong = true;
            EXPECT_EQ(e.payload, c.pong) << c.name;
        }
        if (e.kind == ws::FrameEvent::Kind::close) {
            close = true;
            EXPECT_EQ(e.code, c.closedWith) << c.name;
        }
    }
    EXPECT_EQ(pong, !c.pong.isEmpty()) << c.name;
    EXPECT_EQ(close, c.closedWith != 0) << c.name;
}

// Writes a case's bytes (the first thousand one a write) and reads what comes
// back until the expected pong and close frames are in and `delivered` messages
// have arrived at the transport.
QByteArray playCase(QTcpSocket &socket, const WireCase &c, ws::Role peer, const std::function<std::size_t()> &delivered)
{
    // For the 70000-byte message the peer on the client side writes a 14-byte header and the
    // payload, 70014 bytes: 1000 go singly, header included, and the other 69014 in one write.
    writeByteByByte(socket, c.bytes.left(1000));
    if (c.bytes.size() > 1000 && socket.state() == QAbstractSocket::ConnectedState) {
        socket.write(c.bytes.mid(1000));
        socket.flush();
    }
    auto has = [](const Heard &heard, ws::FrameEvent::Kind kind) {
        return std::any_of(heard.events.begin(), heard.events.end(), [kind](auto &e) { return e.kind == kind; });
    };
    // What a case doesn't expect counts as met at once. For a plain message that leaves only the
    // delivery count, which another thread may raise without sending a byte back.
    return readUntil(socket, [&](const QByteArray &got) {
        const Heard heard = readFrames(peer, got);
        return (c.pong.isEmpty() || has(heard, ws::FrameEvent::Kind::pong))
               && (c.closedWith == 0 || has(heard, ws::FrameEvent::Kind::close)) && delivered() >= c.delivered.size();
    });
}

} // namespace

// Plays the client against the host side. One listener serves the whole table, with a new
// connection for each case, since several cases end theirs.
TEST(WebSocketWireTest, HostTakesEdgeFramesAndClosesOnBadOnes)
{
    // Holding the transports here keeps them alive through the test, so an address used as a map
    // key below can't come back for a later connection.
    Recorder<std::shared_ptr<NWTransport>> accepted;
    auto messages = std::make_shared<std::map<NWTransport *, std::shared_ptr<Recorder<QByteArray>>>>();
    auto states = std::make_shared<std::map<NWTransport *, std::shared_ptr<Recorder<ConnectionState>>>>();
    std::mutex mapLock;
    WebSocketListener listener;
    listener.setOnConnection([&](std::shared_ptr<NWTransport> transport) {
        auto m = std::make_shared<Recorder<QByteArray>>();
        auto s = std::make_shared<Recorder<ConnectionState>>();
        {
            // The maps are filled in the listener's callback and read in the loop below, so both
            // sides take this lock.
            std::lock_guard lock(mapLock);
            (*messages)[transport.get()] = m;
            (*states)[transport.get()] = s;
        }
        // The order matters: the recorders are attached before connect so that no state is missed,
        // and the transport is added to `accepted` last, so whoever sees it there also finds its
        // recorders in the maps.
        record(*transport, *s, *m);
        transport->connect([](Result<void>) {});
        accepted.add(transport);
    });
    auto port = listener.listen(QHostAddress::LocalHost, 0);
    ASSERT_TRUE(port.ok());

    std::size_t index = 0;
    for (const auto &c : cases(true, false)) {
        auto raw = upgradedRawPeer(QHostAddress::LocalHost, *port);
        ASSERT_TRUE(raw) << c.name;
        // Turns off the joining of small writes, which would undo the one-byte segments.
        raw->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Connections are opened one at a time, so once the count reaches `index` the last
        // transport is the one for this case.
        ASSERT_TRUE(accepted.waitForCount(++index)) << c.name;
        NWTransport *transport = accepted.values().back().get();
        std::shared_ptr<Recorder<QByteArray>> m;
        std::shared_ptr<Recorder<ConnectionState>> s;
        {
            std::lock_guard lock(mapLock);
            m = (*messages)[transport];
            s = (*states)[transport];
        }
        // Frames are written only after the transport is connected, so a close in the case is
        // recorded after that state.
        ASSERT_TRUE(s->waitFor(ConnectionState::connected())) << c.name;

        const QByteArray back = playCase(*raw, c, ws::Role::client, [&] { return m->values().size(); });
        expectHeard(c, ws::Role::client, back);
        if (!c.delivered.empty()) {
            ASSERT_TRUE(m->waitForCount(c.delivered.size())) << c.name;
        }
        if (c.closedWith != 0) {
            ASSERT_TRUE(s->waitForCount(3)) << c.name;
            EXPECT_EQ(s->values()[2].kind(), ConnectionState::Kind::closed) << c.name;
            // The host shuts the connection after its close frame.
            EXPECT_TRUE(raw->state() != QAbstractSocket::ConnectedState || raw->waitForDisconnected(5000)) << c.name;
        }
        // Compared at the very end and in full, so a fragment handed on before a refusal or a
        // close would show up here.
        EXPECT_EQ(m->values(), c.delivered) << c.name;
        accepted.values().back()->cancel();
    }

    // A message above 512 KiB goes out in frames of 512 KiB, unmasked.
    auto raw = upgradedRawPeer(QHostAddress::LocalHost, *port);
    ASSERT_TRUE(raw);
    ASSERT_TRUE(accepted.waitForCount(++index));
    QByteArray large(600 * 1024, '\0');
    // A varied pattern instead of a single value, so bytes lost or shifted within the message make
    // the comparison fail.
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char(i * 31);
    accepted.values().back()->send(large, {});
    const QByteArray split =
        readUntil(*raw, [](const QByteArray &g) { return !readFrames(ws::Role::client, g).events.empty(); });
    ASSERT_GE(split.size(), 10);
    // 02 is binary without the final bit, 7f is no mask with a 64-bit length to follow, and the
    // length 0x80000 is 524288, or 512 KiB. The remaining 90112 bytes of the 614400 follow in
    // another frame.
    EXPECT_EQ(split.left(10), QByteArray("\x02\x7f\x00\x00\x00\x00\x00\x08\x00\x00", 10));
    const Heard whole = readFrames(ws::Role::client, split);
    ASSERT_EQ(whole.events.size(), 1u);
    EXPECT_EQ(whole.events[0].payload, large);
    accepted.values().back()->cancel();
    listener.stop();
}

namespace {

// A host of the test's own, on the test thread: it checks the client's
// opening request, upgrades, answers the confirming ping and then writes
// what a case says.
struct RawHost {
    QTcpServer server;
    // Qt makes the accepted socket a child of the server. Declared after it, the socket is
    // destroyed first and leaves its parent; in the other order both would delete it.
    std::unique_ptr<QTcpSocket> socket;
    // The opening request with its closing blank line, kept for a test to inspect.
    QByteArray request;
    QByteArray afterUpgrade; // the client's frames

    // Takes one client from the TCP connection to an open WebSocket and returns false at the first
    // step that fails. The client's connect must have been called before, because this call waits
    // on the test thread.
    bool accept()
    {
        if (!QTest::qWaitFor([&] { return server.hasPendingConnections(); }, 5000))
            return false;
        socket.reset(server.nextPendingConnection());
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        QByteArray got = readUntil(*socket, [](const QByteArray &g) { return g.contains("\r\n\r\n"); });
        const qsizetype end = got.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        request = got.left(end + 4);
        // Bytes behind the blank line are already frames and must not be lost with the request.
        afterUpgrade = got.mid(end + 4);
        const auto outcome = ws::readClientRequest(request);
        if (outcome.kind != ws::HandshakeOutcome::Kind::accepted)
            return false;
        socket->write(outcome.reply);
        socket->flush();
        // The client confirms the opening with a ping: answer it.
        afterUpgrade +=
            readUntil(*socket, [](const QByteArray &g) { return !readFrames(ws::Role::host, g).events.empty(); });
        // Only a well-formed ping as the first frame is accepted. Parsing as the host also means
        // that the client's frame has to be masked.
        const Heard heard = readFrames(ws::Role::host, afterUpgrade);
        if (heard.failCode != 0 || heard.events.empty() || heard.events.front().kind != ws::FrameEvent::Kind::ping)
            return false;
        // Opcode 10 is a pong. It repeats the ping's payload and, coming from a host, is not
        // masked.
        socket->write(frame(10, heard.events.front().payload, true, false));
        socket->flush();
        afterUpgrade.clear();
        return true;
    }
};

} // namespace

TEST(WebSocketWireTest, ClientOpensAsAStandardClientAndMasksEveryFrame)
{
    RawHost host;
    ASSERT_TRUE(host.server.listen(QHostAddress::LocalHost, 0));
    URLSessionTransport client(
        ConnectionConfig{"127.0.0.1", host.server.serverPort(), std::nullopt, ConnectionConfig::Scheme::ws, 10, "/ws"},
        std::make_shared<PassthroughTransform>());
    // The callback shares ownership of the promise, so it still has a live one to set if the test
    // has already returned.
    auto opened = std::make_shared<std::promise<Result<void>>>();
    client.connect([opened](Result<void> r) { opened->set_value(r); });
    ASSERT_TRUE(host.accept());
    auto future = opened->get_future();
    ASSERT_TRUE(QTest::qWaitFor([&] { return future.wait_for(0s) == std::future_status::ready; }, 5000));
    ASSERT_TRUE(future.get().ok());

    // The lines Qt's own client sends, in its order, and no other.
    const QList<QByteArray> lines = host.request.split('\n');
    // Six lines of request, the "\r" of the blank line and the empty piece after the last line
    // feed make eight.
    ASSERT_EQ(lines.size(), 8) << host.request.toStdString();
    EXPECT_EQ(lines[0], "GET /ws HTTP/1.1\r");
    EXPECT_EQ(lines[1], "Host: 127.0.0.1:" + QByteArray::number(host.server.serverPort()) + "\r");
    EXPECT_EQ(lines[2], "Upgrade: websocket\r");
    EXPECT_EQ(lines[3], "Connection: Upgrade\r");
    // The key differs between connections, so only the name of the header can be compared.
    EXPECT_TRUE(lines[4].startsWith("Sec-WebSocket-Key: "));
    EXPECT_EQ(lines[5], "Sec-WebSocket-Version: 13\r");

    // Every frame masked, each with a key of its own.
    client.send("one", {});
    client.send("two", {});
    const QByteArray frames =
        readUntil(*host.socket, [](const QByteArray &g) { return readFrames(ws::Role::host, g).events.size() >= 2; });
    const Heard heard = readFrames(ws::Role::host, frames);
    ASSERT_EQ(heard.events.size(), 2u);
    EXPECT_EQ(heard.events[0].payload, "one");
    EXPECT_EQ(heard.events[1].payload, "two");
    ASSERT_GE(frames.size(), 18);
    // Each small frame takes 9 bytes: 2 of header, 4 of mask, 3 of payload. The first mask is at
    // offset 2 and the second at 9 + 2 = 11.
    EXPECT_NE(frames.mid(2, 4), frames.mid(11, 4)) << "two frames with the same mask";

    // A message above 512 KiB goes out in frames of 512 KiB, as Qt's client sends it.
    QByteArray large(600 * 1024, '\0');
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char(i * 31);
    client.send(large, {});
    const QByteArray split =
        readUntil(*host.socket, [](const QByteArray &g) { return !readFrames(ws::Role::host, g).events.empty(); });
    ASSERT_GE(split.size(), 10);
    EXPECT_EQ(quint8(split[0]), 0x02);                                                 // binary, not final
    EXPECT_EQ(split.mid(1, 9), QByteArray("\xff\x00\x00\x00\x00\x00\x08\x00\x00", 9)); // masked, 512 KiB
    const Heard whole = readFrames(ws::Role::host, split);
    ASSERT_EQ(whole.events.size(), 1u);
    EXPECT_EQ(whole.events[0].payload, large);
    client.close();
}

// The same table with the roles swapped: the peer is the host, so its frames are unmasked, and the
// empty message is expected to be delivered. Each case gets its own host and client.
TEST(WebSocketWireTest, ClientTakesEdgeFramesAndClosesOnBadOnes)
{
    for (const auto &c : cases(false, true)) {
        RawHost host;
        ASSERT_TRUE(host.server.listen(QHostAddress::LocalHost, 0));
        Recorder<ConnectionState> states;
        Recorder<QByteArray> messages;
        URLSessionTransport client(ConnectionConfig{"127.0.0.1", host.server.serverPort(), std::nullopt,
                                                    ConnectionConfig::Scheme::ws, 10, "/ws"},
                                   std::make_shared<PassthroughTransform>());
        record(client, states, messages);
        client.connect([](Result<void>) {});
        ASSERT_TRUE(host.accept()) << c.name;
        // The host has written its pong by now, but the client still has to read it before it
        // counts as open.
        ASSERT_TRUE(QTest::qWaitFor([&] { return client.state() == ConnectionState::connected(); }, 5000)) << c.name;

        const QByteArray back = playCase(*host.socket, c, ws::Role::host, [&] { return messages.values().size(); });
        expectHeard(c, ws::Role::host, back);
        if (!c.delivered.empty()) {
            ASSERT_TRUE(messages.waitForCount(c.delivered.size())) << c.name;
        }
        if (c.closedWith != 0) {
            ASSERT_TRUE(states.waitForCount(3)) << c.name;
            EXPECT_EQ(states.values()[2].kind(), ConnectionState::Kind::closed) << c.name;
        }
        EXPECT_EQ(messages.values(), c.delivered) << c.name;
        client.close();
    }
}

TEST(WebSocketWireTest, WssOpensWithTlsBeforeTheUpgrade)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    URLSessionTransport client(
        ConnectionConfig{"127.0.0.1", server.serverPort(), std::nullopt, ConnectionConfig::Scheme::wss, 10, "/ws"},
        std::make_shared<PassthroughTransform>());
    auto opened = std::make_shared<std::promise<Result<void>>>();
    client.connect([opened](Result<void> r) { opened->set_value(r); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, 5000));
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
    const QByteArray hello = readUntil(*peer, [](const QByteArray &g) { return g.size() >= 3; });
    // A TLS handshake record, not the plain GET.
    ASSERT_GE(hello.size(), 3);
    // 0x16 is the record type of a TLS handshake and 0x03 the major version that every TLS record
    // starts with.
    EXPECT_EQ(quint8(hello[0]), 0x16);
    EXPECT_EQ(quint8(hello[1]), 0x03);
    // Dropping the connection in the middle of the handshake has to reach the caller as an error
    // of connect, while the state stays at connecting.
    peer->abort();
    auto future = opened->get_future();
    ASSERT_TRUE(QTest::qWaitFor([&] { return future.wait_for(0s) == std::future_status::ready; }, 5000));
    const Result<void> result = future.get();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().domain(), "Velmorane.Socket");
    EXPECT_EQ(client.state(), ConnectionState::connecting());
}

TEST(WebSocketWireTest, WssCarriesMessagesBothWaysToAStandardTlsHost)
{
    // A throwaway certificate for 127.0.0.1, trusted by this process only.
    const std::optional<std::pair<QSslCertificate, QSslKey>> made = selfSignedForLoopback();
    ASSERT_TRUE(made.has_value());
    const QList<QSslCertificate> certificates{made->first};
    const QSslKey &key = made->second;

    const QSslConfiguration previous = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = previous;
    trusting.addCaCertificates(certificates);
    QSslConfiguration::setDefaultConfiguration(trusting);
    // Restores the process-wide default on every way out, a failed ASSERT included. Being declared
    // before the server and the client, it is destroyed after them.
    struct Restore {
        QSslConfiguration configuration;
        ~Restore() { QSslConfiguration::setDefaultConfiguration(configuration); }
    } restore{previous};

    QWebSocketServer server(QString(), QWebSocketServer::SecureMode);
    QSslConfiguration serving = QSslConfiguration::defaultConfiguration();
    serving.setLocalCertificate(certificates.front());
    serving.setPrivateKey(key);
    server.setSslConfiguration(serving);
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));

    Recorder<ConnectionState> states;
    Recorder<QByteArray> messages;
    URLSessionTransport client(
        ConnectionConfig{"127.0.0.1", server.serverPort(), std::nullopt, ConnectionConfig::Scheme::wss, 10, "/ws"},
        std::make_shared<PassthroughTransform>());
    record(client, states, messages);
    client.connect([](Result<void>) {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, 10000));
    std::unique_ptr<QWebSocket> peer(server.nextPendingConnection());
    QList<QByteArray> up;
    QObject::connect(peer.get(), &QWebSocket::binaryMessageReceived, [&](const QByteArray &m) { up.append(m); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.state() == ConnectionState::connected(); }, 10000));

    // Above 65535 bytes, so the long length form crosses the encrypted connection in both
    // directions.
    const QByteArray large(200000, 'w');
    client.send("up", {});
    client.send(large, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return up.size() >= 2; }, 10000));
    EXPECT_EQ(up[0], "up");
    EXPECT_EQ(up[1], large);
    peer->sendBinaryMessage(large);
    // Text and binary messages reach the same recorder, as bytes and in the order sent.
    peer->sendTextMessage("down");
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages.values().size() >= 2; }, 10000));
    EXPECT_EQ(messages.values()[0], large);
    EXPECT_EQ(messages.values()[1], "down");

    // The spy must exist before close is called, or the signal could pass unseen.
    QSignalSpy gone(peer.get(), &QWebSocket::disconnected);
    client.close();
    ASSERT_TRUE(gone.wait(5000));
    EXPECT_EQ(peer->closeCode(), QWebSocketProtocol::CloseCodeNormal);
}
