/*
 * Checks the remote server and its pairing service from the client's side. Pairing rules run
 * against a service called in-process, on a clock each test moves by hand, so minutes of locking
 * pass at once. Connection rules run against a real host on loopback sockets, with hand-built
 * WebSocket frames, first-version clients or the full client. The host's list of paired clients is
 * shared state: a test edits it and then calls pairedClientsChanged, while the host adds its own
 * new entries later through the event loop. That is why so many steps wait for a condition before
 * they go on.
 */
#include "FirstVersionPeers.h"

#include "remote/PairingThrottle.h"
#include "remote/PairingV2.h"
#include "remote/RemotePairingService.h"

#include "corvessan/PairingHandshake.h"
#include "corvessan/PairingToken.h"
#include "velmorane/NetTestSupport.h"

#include <QFile>
#include <QTcpSocket>
#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace vazu;
using namespace vazu::remote;
using namespace vazu::remote::test;
using corvessan::PairingHandshake;

namespace {

// A TCP connection to the host's port on 127.0.0.1 from 127.0.0.`lastByte`,
// which never speaks: an idle plain connection of that address.
std::unique_ptr<QTcpSocket> rawConnection(quint16 port, int lastByte)
{
    auto socket = std::make_unique<QTcpSocket>();
    EXPECT_TRUE(socket->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(lastByte)), 0));
    socket->connectToHost(QHostAddress::LocalHost, port);
    return socket;
}

// A host that already knows one client, entered straight into the list without a pairing. Its
// token is "12" repeated 32 times and only the hash is stored, so a test can sign in either with
// the hash or, through the keychain, with the token itself.
struct PairedHost {
    HostSide host;
    QString tokenHash = corvessan::PairingToken::hashOf(QStringLiteral("12").repeated(32));

    explicit PairedHost(RemoteServerManager::Options options = {}) : host(std::move(options))
    {
        host.paired.clients.append(PairedClient{"first-version", tokenHash, QDateTime::currentDateTimeUtc()});
        // Editing the list alone does not tell the server; each edit in these tests is followed by
        // this call.
        host.server->pairedClientsChanged();
    }
};

// A pairing service on a clock the test moves.
struct PairingBench {
    // Seconds on the clock that drives locks, hello limits and session expiry. Tests advance this
    // one, while wall stays where it starts.
    double now = 0;
    QDateTime wall = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    QString code;
    QString pairedHash;
    bool pairedProtected = false;
    int pairings = 0;
    // Declared after the fields its two clock callbacks read, so those are initialised before the
    // service is built and outlive it.
    RemotePairingService service{RemotePairingService::Options{
        "Bench", [this] { return corvessan::TimePoint(std::chrono::seconds(wall.toSecsSinceEpoch())); },
        [this] { return now; }}};

    PairingBench()
    {
        // Neither connection has a context object, so the lambdas run directly where the signal is
        // emitted. That is how code, pairedHash and pairings are already up to date when request()
        // returns.
        QObject::connect(&service, &RemotePairingService::pairingCodeIssued, [this](const QString &c) { code = c; });
        QObject::connect(&service, &RemotePairingService::clientPaired,
                         [this](const QString &, const QString &hash, const QDateTime &, bool pinned) {
                             pairedHash = hash;
                             pairedProtected = pinned;
                             ++pairings;
                         });
    }
    // Hands the request to the service without any HTTP in between. The peer string stands for the
    // sender's address, which the hello limit and the pairing session depend on.
    velmorane::HTTPPairingServer::Response request(const char *path, const QByteArray &body = {},
                                                   const QString &peer = "10.0.0.9")
    {
        velmorane::HTTPPairingServer::Request r{"POST", path, {}, body, peer};
        return service.handle(r);
    }
    // A hello, then a verify with the right proof (or a wrong one).
    QString wrongCode() const { return QString::number((code.toInt() + 1) % 1000000).rightJustified(6, '0'); }
    // Runs one whole first-version attempt with its own hello. The caller gets one answer for both
    // steps, so a 429 may come from the hello and a 401 from the verify.
    velmorane::HTTPPairingServer::Response pair(bool right, const QString &peer = "10.0.0.9")
    {
        auto answer = request("/pair/hello", {}, peer);
        // A refused hello has no challenge to parse, so its answer is returned as it is.
        if (answer.status != 200)
            return answer;
        auto hello = *PairingHandshake::HelloResponse::fromJson(answer.body);
        const QByteArray salt = corvessan::dataFromHex(hello.nonce);
        // The wrong code is the issued one plus one, wrapped and padded to six digits: "000041"
        // gives "000042" and "999999" gives "000000". It is therefore well formed and differs from
        // the right one.
        const QString guess = right ? code : wrongCode();
        // The hello's nonce is used twice, as the salt of the key derivation and as the message
        // the proof covers. A proof therefore fits only the hello it was made for.
        const QByteArray key = PairingHandshake::derivePairKey(guess, hello.serverId, salt);
        return request(
            "/pair/verify",
            PairingHandshake::VerifyRequest{corvessan::hexString(PairingHandshake::computeProof(key, salt)), 1, "Bench"}
                .toJson(),
            peer);
    }

    // A CPace run of our client against the current hello, up to its verify.
    struct Run {
        pairingv2::Initiator initiator;
        velmorane::HTTPPairingServer::Response answer;
    };
    // Sends our share and returns the host's answer unparsed, since a refused run has no share or
    // tag in its body. The hello is passed in, so several runs can be made against one challenge.
    Run startV2(const PairingHandshake::HelloResponse &hello, const QString &guess, const QString &peer = "10.0.0.9")
    {
        // CPace gives both ends the same key only if their inputs agree, so the name given here
        // has to match the one sent in the request below.
        auto initiator =
            pairingv2::initiate(pairingv2::inputs(guess, hello.serverId, corvessan::dataFromHex(hello.nonce), "Bench"));
        auto answer = request(
            "/pair/verify",
            pairingv2::VerifyRequest{1, QStringLiteral("Bench"), corvessan::hexString(initiator.own.share)}.toJson(),
            peer);
        return {initiator, answer};
    }
    PairingHandshake::HelloResponse hello(const QString &peer = "10.0.0.9")
    {
        // Dereferences the parsed answer without looking at the status, so this is for moments
        // when the throttle lets a hello through. Use request() where a 429 is possible.
        return *PairingHandshake::HelloResponse::fromJson(request("/pair/hello", {}, peer).body);
    }
};

// A WebSocket client on a bare TCP socket, to see whether the host ends a
// connection with a close frame or drops it.
struct RawWebSocket {
    QTcpSocket socket;
    // Bytes received but not yet consumed. It outlives single calls because one read can bring the
    // end of one message and the start of the next.
    QByteArray buffer;

    bool open(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(5000))
            return false;
        socket.write("GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        while (!buffer.contains("\r\n\r\n") && socket.waitForReadyRead(5000))
            buffer += socket.readAll();
        if (!buffer.startsWith("HTTP/1.1 101"))
            return false;
        // Cuts off only the HTTP header. The host speaks first, so its challenge frame may have
        // arrived in the same read and has to stay in the buffer for frame().
        buffer.remove(0, buffer.indexOf("\r\n\r\n") + 4);
        return true;
    }
    // The next frame's opcode and payload; nothing once the socket ended.
    std::optional<std::pair<int, QByteArray>> frame()
    {
        // Tries to cut one frame from the buffer, and reads more only when what is there is
        // incomplete. Fragments are not joined: each frame is returned by itself.
        for (;;) {
            if (buffer.size() >= 2) {
                const auto *b = reinterpret_cast<const unsigned char *>(buffer.constData());
                // The low seven bits of the second byte are the length, and 126 means that a
                // 16-bit big-endian length follows. The bytes 82 7E 01 00 thus announce 256 bytes
                // of payload after a 4-byte head. Frames from a server carry no mask, so the
                // payload starts right after the head.
                qsizetype length = b[1] & 0x7f, head = 2;
                if (length == 126) {
                    // When the two length bytes have not arrived yet, the length is set to
                    // 1048576. That fails the check below 65536, so the loop goes on to read
                    // instead of using bytes that are not there.
                    length = buffer.size() >= 4 ? (b[2] << 8) | b[3] : 1 << 20;
                    head = 4;
                }
                if (length < 65536 && buffer.size() >= head + length) {
                    std::pair<int, QByteArray> out{b[0] & 0x0f, buffer.mid(head, length)};
                    buffer.remove(0, head + length);
                    return out;
                }
            }
            // The end is reported only after the socket is down and its last bytes have been
            // taken. A close frame that arrives together with the disconnect would otherwise be
            // missed, and a clean close would look like a drop.
            if (socket.state() != QAbstractSocket::ConnectedState && !socket.bytesAvailable())
                return std::nullopt;
            socket.waitForReadyRead(5000);
            buffer += socket.readAll();
            if (socket.state() != QAbstractSocket::ConnectedState && buffer.isEmpty())
                return std::nullopt;
        }
    }
    void sendBinary(const QByteArray &payload)
    {
        // 0x82 is the final-fragment bit plus opcode 2, a complete binary message.
        QByteArray out(1, char(0x82));
        // The protocol requires frames from a client to be masked, so the mask bit 0x80 is set in
        // the length byte and these four bytes precede the payload. A fixed mask is enough for a
        // test.
        const QByteArray mask("\x11\x22\x33\x44", 4);
        if (payload.size() < 126) {
            out.append(char(0x80 | payload.size()));
        } else {
            // From 126 bytes on, the length moves into two bytes, high one first: 300 is sent as
            // 01 2C. This form holds up to 65535 bytes.
            out.append(char(0x80 | 126));
            out.append(char(payload.size() >> 8));
            out.append(char(payload.size() & 0xff));
        }
        out += mask;
        for (qsizetype i = 0; i < payload.size(); ++i)
            out.append(char(payload[i] ^ mask[i % 4]));
        socket.write(out);
    }
    // Whether the host's end came with a close frame.
    bool endsWithCloseFrame()
    {
        // Frames of other kinds are skipped. A false result means the connection ended without a
        // close frame ever being seen.
        while (auto next = frame())
            if (next->first == 0x8)
                return true;
        return false;
    }
};

} // namespace

TEST(RemoteSecurity, RefusedConnectionsAreCancelledAndOnlyAnAuthorisedOneIsClosed)
{
    PairedHost paired;
    const QString pinnedHash = corvessan::PairingToken::hashOf(QStringLiteral("34").repeated(32));
    // The last field is the protected sign-in flag. A client stored with it is refused when it
    // presents just its hash, which the fourth row checks; the client from PairedHost, stored
    // without it, is accepted the same way.
    paired.host.paired.clients.append(PairedClient{"pinned", pinnedHash, QDateTime::currentDateTimeUtc(), true});
    paired.host.server->pairedClientsChanged();
    const QString nonce = QStringLiteral("00").repeated(32);
    struct Case {
        const char *what;
        QByteArray first;
        // True where the host is expected to end the WebSocket with a close frame, false where it
        // just drops the TCP connection.
        bool closeFrame;
    } cases[] = {
        {"undecodable first packet", QByteArray(40, '\x01'), false},
        {"bad auth payload", partsCustom("client-auth", {{"clientNonce", nonce}}), false},
        {"unknown token hash", partsCustom("client-auth", {{"clientNonce", nonce}, {"tokenHash", QString(64, 'f')}}),
         false},
        {"a pinned client's hash", partsCustom("client-auth", {{"clientNonce", nonce}, {"tokenHash", pinnedHash}}),
         false},
        {"authorised", partsCustom("client-auth", {{"clientNonce", nonce}, {"tokenHash", paired.tokenHash}}), true},
    };
    for (const Case &c : cases) {
        RawWebSocket socket;
        ASSERT_TRUE(socket.open(paired.host.server->listeningPort())) << c.what;
        // The host opens with a binary challenge frame. Reading it first proves that the refusal
        // is caused by the packet sent next and not by the handshake.
        const auto challenge = socket.frame();
        ASSERT_TRUE(challenge && challenge->first == 0x2) << c.what;
        socket.sendBinary(c.first);
        EXPECT_EQ(socket.endsWithCloseFrame(), c.closeFrame) << c.what;
    }
}

TEST(RemoteSecurity, WrongCodesAcrossHellosLockPairingLongerEachTime)
{
    PairingBench bench;
    // Nine wrong proofs across nine hellos: 401 each time.
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(bench.pair(false).status, 401) << i;
        // The nine failures fall at 0, 7, ... 56 s, each with its own hello from the same address.
        // Much shorter steps would hit the hello limit and give 429 in place of 401.
        bench.now += 7; // within the hello rate
    }
    // The failure that triggers the lock is itself still answered with 401; the lock shows from
    // the next request on.
    EXPECT_EQ(bench.pair(false).status, 401);
    // The tenth failure locks hellos and verifies for 60 s.
    struct Step {
        double advance;
        qint64 helloStatus;
    } afterFirstLock[] = {{1, 429}, {58, 429}, {2, 200}};
    // The lock begins at 63 s and lasts until 123 s. The steps probe it at 64 s, at 122 s and at
    // 124 s, so the end is pinned down to within a second on either side.
    for (const Step &step : afterFirstLock) {
        bench.now += step.advance;
        EXPECT_EQ(bench.request("/pair/hello").status, step.helloStatus) << bench.now;
    }
    // Each further lock doubles: 120 s, 240 s, ... up to an hour.
    double expected = 120;
    // The expected lengths are 120, 240, 480, 960, 1920, 3600 and 3600 s; the sixth would be 3840
    // without the cap. Each lock takes ten new failures, because those that led to the previous
    // one no longer count.
    for (int lock = 0; lock < 7; ++lock) {
        for (int i = 0; i < 10; ++i) {
            bench.now += 6.5;
            EXPECT_EQ(bench.pair(false).status, 401) << lock << "/" << i;
        }
        // Refused at its hello, so it adds no failure and does not lengthen the lock. The wait
        // below can therefore be counted from the tenth failure.
        EXPECT_EQ(bench.pair(false).status, 429) << "lock " << lock;
        bench.now += expected - 1;
        EXPECT_EQ(bench.request("/pair/hello").status, 429) << "lock " << lock;
        // One second before the end became one second after it, so the next round starts unlocked.
        bench.now += 2;
        expected = std::min(expected * 2, 3600.0);
    }
    // A right proof pairs once the lock is over.
    bench.now += 3600;
    EXPECT_EQ(bench.pair(true).status, 200);
}

TEST(RemoteSecurity, ThrottleCountsHostWideAndLimitsHellos)
{
    double now = 0;
    PairingThrottle throttle([&now] { return now; });
    for (int i = 0; i < 10; ++i)
        throttle.recordFailure(QStringLiteral("10.0.0.%1").arg(i)); // one failure from each of ten addresses
    // This address has no failure of its own. It is locked all the same, because failures are
    // summed over all addresses; otherwise changing address would give fresh guesses.
    EXPECT_FALSE(throttle.allowVerify("10.0.0.77"));                // host-wide
    EXPECT_DOUBLE_EQ(throttle.lockRemaining("10.0.0.77"), 60);
    // Exactly 60 s later the lock is over: its last instant already counts as free.
    now += 60;
    EXPECT_TRUE(throttle.allowVerify("10.0.0.77"));
    for (int i = 0; i < PairingThrottle::maxHellosPerMinute; ++i)
        EXPECT_TRUE(throttle.allowHello("10.0.0.5")) << i;
    EXPECT_FALSE(throttle.allowHello("10.0.0.5"));
    // Hellos, unlike failures, are counted per address, so one that used up its minute does not
    // block the next.
    EXPECT_TRUE(throttle.allowHello("10.0.0.6"));
    now += 60;
    EXPECT_TRUE(throttle.allowHello("10.0.0.5"));
    // Another lock within the hour doubles; after an hour without failures
    // since the last lock ended, it starts again from 60 s.
    PairingThrottle fresh([&now] { return now; });
    // Records ten failures at one instant and reads the remaining time at that same instant, so
    // the result is the full length of the new lock.
    auto lockOnce = [&] {
        for (int i = 0; i < 10; ++i)
            fresh.recordFailure("10.0.0.5");
        return fresh.lockRemaining("10.0.0.5");
    };
    EXPECT_DOUBLE_EQ(lockOnce(), 60);
    // 60 s bring the first lock to its end and 100 s more stay within the hour, so the next one
    // doubles.
    now += 60 + 100;
    EXPECT_DOUBLE_EQ(lockOnce(), 120);
    // The hour runs from the end of the 120 s lock, not from its start, hence the sum.
    now += 120 + 3601;
    EXPECT_DOUBLE_EQ(lockOnce(), 60);
}

TEST(RemoteSecurity, FirstVersionPairingStillAnswersTheTokenInClear)
{
    PairingBench bench;
    // The hello offers the newer exchange, yet a client that ignores the offer and sends a plain
    // proof is still served.
    EXPECT_TRUE(pairingv2::offered(bench.request("/pair/hello").body));
    auto clear = bench.pair(true);
    ASSERT_EQ(clear.status, 200);
    auto plain = *PairingHandshake::VerifyResponse::fromJson(clear.body);
    EXPECT_EQ(plain.token.size(), 64);
    // In the first version the device id is the token itself. After a CPace pairing it is the id
    // of the stored record instead, as the next test checks.
    EXPECT_EQ(plain.deviceId, plain.token);
    EXPECT_FALSE(plain.serverPublicKey);
    EXPECT_EQ(bench.pairedHash, corvessan::PairingToken::hashOf(plain.token));
    // The token was sent in clear, so the client is stored without the protected flag.
    EXPECT_FALSE(bench.pairedProtected);
}

TEST(RemoteSecurity, CpacePairingDerivesTheTokenOnBothEndsAfterTheConfirm)
{
    PairingBench bench;
    const auto hello = bench.hello();
    auto run = bench.startV2(hello, bench.code);
    ASSERT_EQ(run.answer.status, 200);
    EXPECT_EQ(bench.pairings, 0) << "nothing is recorded before the confirm";
    const auto answer = *pairingv2::VerifyAnswer::fromJson(run.answer.body);
    // Both are hex, two digits to a byte: a 32-byte share and a 64-byte tag, the sizes that
    // fromHex is given below.
    EXPECT_EQ(answer.cpaceShare.size(), 64);
    EXPECT_EQ(answer.confirm.size(), 128);
    // Checks the host's tag first. Only if it fits does the client get its own tag, ta, for the
    // confirm and the token that the host derives for itself.
    auto finished = pairingv2::finish(run.initiator, *pairingv2::fromHex(answer.cpaceShare, 32),
                                      *pairingv2::fromHex(answer.confirm, 64));
    ASSERT_TRUE(std::holds_alternative<pairingv2::Finished>(finished));
    const auto done = std::get<pairingv2::Finished>(finished);
    auto confirmed = bench.request("/pair/confirm", pairingv2::ConfirmRequest{corvessan::hexString(done.ta)}.toJson());
    ASSERT_EQ(confirmed.status, 200);
    EXPECT_EQ(bench.pairedHash, corvessan::PairingToken::hashOf(done.token));
    EXPECT_TRUE(bench.pairedProtected);
    // Rebuilt here with an empty date and still equal to the host's id, so the id does not depend
    // on the time of pairing.
    const PairedClient recorded{"Bench", bench.pairedHash, {}, true};
    EXPECT_EQ(pairingv2::ConfirmAnswer::fromJson(confirmed.body)->deviceId, recorded.id());
    // The token never travelled; the session is over.
    EXPECT_FALSE(run.answer.body.contains(done.token.toLatin1()));
    EXPECT_FALSE(confirmed.body.contains(done.token.toLatin1()));
    // A confirm uses up its session, so the same valid tag sent again finds none and gets 404.
    EXPECT_EQ(bench.request("/pair/confirm", pairingv2::ConfirmRequest{corvessan::hexString(done.ta)}.toJson()).status,
              404);
}

TEST(RemoteSecurity, CpaceVerifyAndConfirmAnswerTheirStatuses)
{
    PairingBench bench;
    const QString identity = QString(64, '0');
    const QString noPoint = "2b3c6b8c4f3800e7aef6864025b4ed79bd599117e427c41bd47d93d654b4a51c";
    struct Share {
        QString share;
        qint64 status;
    } shares[] = {{identity, 400}, {noPoint, 400}, {noPoint.toUpper(), 400}, {"abcd", 400}};
    // Each share is refused with 400 before any run begins: two that are 32 bytes long but
    // unusable, one of them again in upper case, and one of just two bytes.
    for (const Share &c : shares) {
        bench.hello();
        EXPECT_EQ(bench.request("/pair/verify", pairingv2::VerifyRequest{1, std::nullopt, c.share}.toJson()).status,
                  c.status)
            << c.share.toStdString();
        bench.now += 7;
    }

    struct Confirm {
        const char *what;
        // Builds the confirm from the run's real result, so each row can spoil exactly one thing
        // about an otherwise correct exchange.
        std::function<QByteArray(const pairingv2::Finished &)> body;
        double wait;
        bool newHello;
        bool otherAddress;
        qint64 status;
    } confirms[] = {
        {"right", [](const auto &f) { return pairingv2::ConfirmRequest{corvessan::hexString(f.ta)}.toJson(); }, 0,
         false, false, 200},
        {"wrong tag",
         [](const auto &f) {
             QByteArray ta = f.ta;
             // Flips a single bit and keeps the length, so the host has to refuse the tag for its
             // value and not for its form.
             ta[0] = char(ta[0] ^ 1);
             return pairingv2::ConfirmRequest{corvessan::hexString(ta)}.toJson();
         },
         0, false, false, 401},
        {"after 31 s", [](const auto &f) { return pairingv2::ConfirmRequest{corvessan::hexString(f.ta)}.toJson(); }, 31,
         false, false, 404},
        {"after 29 s", [](const auto &f) { return pairingv2::ConfirmRequest{corvessan::hexString(f.ta)}.toJson(); }, 29,
         false, false, 200},
        {"after a new hello",
         [](const auto &f) { return pairingv2::ConfirmRequest{corvessan::hexString(f.ta)}.toJson(); }, 0, true, false,
         404},
        {"from another address",
         [](const auto &f) { return pairingv2::ConfirmRequest{corvessan::hexString(f.ta)}.toJson(); }, 0, false, true,
         404},
        {"not JSON", [](const auto &) { return QByteArray("{"); }, 0, false, false, 400},
    };
    for (const Confirm &c : confirms) {
        bench.now += 700; // past every lock of the rows before
        const auto hello = bench.hello();
        auto run = bench.startV2(hello, bench.code);
        ASSERT_EQ(run.answer.status, 200) << c.what;
        const auto answer = *pairingv2::VerifyAnswer::fromJson(run.answer.body);
        // std::get throws if finish() did not succeed, so a row cannot go on with a result it
        // never had.
        const auto finished = std::get<pairingv2::Finished>(pairingv2::finish(
            run.initiator, *pairingv2::fromHex(answer.cpaceShare, 32), *pairingv2::fromHex(answer.confirm, 64)));
        bench.now += c.wait;
        // A second hello replaces the challenge and drops the run waiting for its confirm.
        if (c.newHello)
            bench.hello();
        const int before = bench.pairings;
        EXPECT_EQ(bench.request("/pair/confirm", c.body(finished), c.otherAddress ? "10.0.0.8" : "10.0.0.9").status,
                  c.status)
            << c.what;
        // Checks the effect besides the status: only a confirm answered with 200 may record a
        // client, and just once.
        EXPECT_EQ(bench.pairings, before + (c.status == 200 ? 1 : 0)) << c.what;
    }
}

TEST(RemoteSecurity, EachCpaceRunSpendsAnAttemptOfTheCode)
{
    PairingBench bench;
    // One hello serves all five runs. The limit tested here belongs to the code; it is reached
    // well before the ten failures that lock pairing as a whole.
    const auto hello = bench.hello();
    // A relay that drops every confirm and guesses: each run is one guess,
    // and the code locks after the fifth as after five wrong proofs.
    for (int i = 0; i < 5; ++i) {
        // Five different guesses, none of them right. The modulo keeps six digits: for "999998"
        // they run 999999, 000000, 000001 and so on.
        const auto run =
            bench.startV2(hello, QString::number((bench.code.toInt() + 1 + i) % 1000000).rightJustified(6, '0'));
        // The host cannot tell a wrong guess from its share, so it answers 200. It has to count
        // the attempt now, because a client that sees a wrong tag may never send a confirm.
        ASSERT_EQ(run.answer.status, 200) << i;
        const auto answer = *pairingv2::VerifyAnswer::fromJson(run.answer.body);
        EXPECT_EQ(pairingv2::finish(run.initiator, *pairingv2::fromHex(answer.cpaceShare, 32),
                                    *pairingv2::fromHex(answer.confirm, 64))
                      .index(),
                  1u)
            << "a wrong guess is told by the host's tag";
    }
    // Even the right code is refused once the five attempts are spent.
    EXPECT_EQ(bench.startV2(hello, bench.code).answer.status, 429);
    EXPECT_EQ(bench.pairings, 0);
}

TEST(RemoteSecurity, AConfirmTakesBackOnlyItsOwnRunsFailure)
{
    PairingBench bench;
    // One address pairs by CPace while another sends a wrong proof against
    // the same hello, between the run's verify and its confirm.
    const auto hello = bench.hello();
    // This verify counts as a failure at 0 s until its confirm takes it back.
    auto run = bench.startV2(hello, bench.code);
    ASSERT_EQ(run.answer.status, 200);
    bench.now += 20;
    const QByteArray salt = corvessan::dataFromHex(hello.nonce);
    const QByteArray wrongKey = PairingHandshake::derivePairKey(bench.wrongCode(), hello.serverId, salt);
    // A real failure at 20 s, from another address but against the same hello. It must not end the
    // run that is still waiting for its confirm.
    EXPECT_EQ(bench
                  .request("/pair/verify",
                           PairingHandshake::VerifyRequest{
                               corvessan::hexString(PairingHandshake::computeProof(wrongKey, salt)), 1, "Guess"}
                               .toJson(),
                           "10.0.0.20")
                  .status,
              401);
    bench.now += 5;
    const auto answer = *pairingv2::VerifyAnswer::fromJson(run.answer.body);
    const auto finished = std::get<pairingv2::Finished>(pairingv2::finish(
        run.initiator, *pairingv2::fromHex(answer.cpaceShare, 32), *pairingv2::fromHex(answer.confirm, 64)));
    // The confirm at 25 s has to remove the entry from 0 s, not simply the newest one.
    ASSERT_EQ(
        bench.request("/pair/confirm", pairingv2::ConfirmRequest{corvessan::hexString(finished.ta)}.toJson()).status,
        200);

    // Past the run's verify but within ten minutes of the wrong proof: nine
    // more wrong proofs from other addresses make ten, and pairing locks.
    bench.now = 610;
    // At 610 s the entry from 0 s would have expired anyway, while the one from 20 s is 590 s old
    // and still counts. With nine more that makes ten. Had the confirm removed the wrong entry,
    // there would be only nine and the hello below would get 200. Each attempt uses another
    // address, so the hello limit plays no part.
    for (int i = 0; i < PairingThrottle::maxFailures - 1; ++i)
        EXPECT_EQ(bench.pair(false, QStringLiteral("10.0.1.%1").arg(i)).status, 401) << i;
    EXPECT_EQ(bench.request("/pair/hello", {}, "10.0.2.1").status, 429) << "the wrong proof still counts";
}

TEST(RemoteSecurity, AReplayedChannelOnANewConnectionRunsNothing)
{
    PairedHost paired;
    FirstVersionClient client{paired.tokenHash, {}, {}};
    const quint16 port = paired.host.server->listeningPort();
    ASSERT_TRUE(client.authenticate(port));
    const QString marker = paired.host.folder.filePath("runs.txt");
    // The command appends a line, so the file counts how often it ran. An overwrite would hide a
    // second run.
    const auto frames = client.commandFrames("R", "echo x >> '" + marker + "'");
    ASSERT_TRUE(client.send(port, frames));
    EXPECT_FALSE(client.send(port, frames, 1500));      // the recording, on a new connection
    EXPECT_FALSE(client.send(port, {frames[1]}, 1500)); // its exec frame alone
    QFile file(marker);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Exactly one line: neither the full recording nor its exec frame alone ran again.
    EXPECT_EQ(file.readAll(), "x\n");
}

TEST(RemoteSecurity, UnknownClientsAndRevokedOnesAreCutOff)
{
    PairedHost paired;
    const quint16 port = paired.host.server->listeningPort();
    // A first-version client-auth for a hash no client has: cancelled.
    FirstVersionClient stranger{corvessan::PairingToken::hashOf("ff"), {}, {}};
    // True even for a stranger: it tells that the sign-in was sent, not that it was accepted.
    // Acceptance shows only in whether send() succeeds.
    ASSERT_TRUE(stranger.authenticate(port));
    EXPECT_EQ(paired.host.server->core()->pendingSessionCount(), 0);
    EXPECT_FALSE(stranger.send(port, stranger.commandFrames("S", "true"), 1500));

    // A paired client with a command running: removing it closes the channel.
    ClientSide client;
    const RemoteHost target = hostOf(paired.host);
    ASSERT_EQ(client.pair(paired.host, target), std::nullopt);
    // The host stores the new client through the event loop, after pair() has returned. Without
    // this wait, removeLast() below could take the wrong entry.
    ASSERT_TRUE(waitFor([&] { return paired.host.paired.clients.size() == 2; }));
    std::optional<RemoteExecution::Outcome> outcome;
    RemoteExecutor::execute(client.manager, "sleep 5", target, RemoteCommandKind::command, 10,
                            [&](RemoteExecution::Outcome o) { outcome = o; });
    // The channel has to be open before the client is removed, or the test would only show that a
    // new command is refused.
    ASSERT_TRUE(waitFor([&] { return paired.host.server->core()->channelCount() == 1; }));
    QElapsedTimer elapsed;
    elapsed.start();
    paired.host.paired.clients.removeLast();
    paired.host.server->pairedClientsChanged();
    // The limit is shorter than the 5 s sleep, so an outcome within it can only come from the
    // removal and not from the command finishing.
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }, 3000));
    EXPECT_LT(elapsed.elapsed(), 3000);
    ASSERT_TRUE(std::holds_alternative<RemoteExecError>(*outcome));
    EXPECT_EQ(paired.host.server->core()->channelCount(), 0);
    // And it cannot come back with its key.
    const auto again = client.run("true", target);
    EXPECT_TRUE(std::holds_alternative<RemoteExecError>(again)) << describe(again).toStdString();
}

TEST(RemoteSecurity, AClientPairedWhileAnotherIsRemovedStillSignsIn)
{
    // The host learns of a new client on the pairing thread and saves it to
    // the store on the GUI thread later; the pane removes another client in
    // between, and re-reads the store without the new one.
    PairedHost paired;
    const quint16 pairingPort = paired.host.server->pairingListeningPort();
    // This post blocks the GUI thread, on which the test runs, so nothing the host queues for that
    // thread is handled until the next waitFor.
    const PlainAnswer hello = blockingPost(pairingPort, "/pair/hello", {});
    ASSERT_EQ(hello.status, 200);
    ASSERT_TRUE(waitFor([&] { return !paired.host.lastCode.isEmpty(); }));
    const auto challenge = *PairingHandshake::HelloResponse::fromJson(hello.body);
    const QByteArray salt = corvessan::dataFromHex(challenge.nonce);
    const QByteArray key = PairingHandshake::derivePairKey(paired.host.lastCode, challenge.serverId, salt);
    const PlainAnswer verified = blockingPost(
        pairingPort, "/pair/verify",
        PairingHandshake::VerifyRequest{corvessan::hexString(PairingHandshake::computeProof(key, salt)), 1, "New"}
            .toJson());
    ASSERT_EQ(verified.status, 200);
    const QString newHash =
        corvessan::PairingToken::hashOf(PairingHandshake::VerifyResponse::fromJson(verified.body)->token);
    // No waitFor may be placed between the verify and the edit below, since it would run the event
    // loop and save the new client too early.
    ASSERT_EQ(paired.host.paired.clients.size(), 1) << "the save waits for the GUI thread";
    paired.host.paired.clients.clear();
    // The server is given an empty list although it has just paired a client. It has to drop the
    // old one and keep the one still waiting to be saved.
    paired.host.server->pairedClientsChanged();
    ASSERT_TRUE(waitFor([&] { return paired.host.paired.clients.size() == 1; }));
    // The delayed save adds the new client to the list as it is now and does not bring the removed
    // one back.
    ASSERT_EQ(paired.host.paired.clients[0].tokenHash, newHash);

    const quint16 port = paired.host.server->listeningPort();
    FirstVersionClient newcomer{newHash, {}, {}};
    ASSERT_TRUE(newcomer.authenticate(port));
    EXPECT_TRUE(newcomer.send(port, newcomer.commandFrames("N", "true")));
    FirstVersionClient removed{paired.tokenHash, {}, {}};
    ASSERT_TRUE(removed.authenticate(port));
    EXPECT_FALSE(removed.send(port, removed.commandFrames("R", "true"), 1500));

    // Once saved, the new client is removed like any other.
    paired.host.paired.clients.clear();
    // The client is in the store by now, so its absence from the list means removal and no longer
    // a pending save.
    paired.host.server->pairedClientsChanged();
    ASSERT_TRUE(newcomer.authenticate(port));
    EXPECT_FALSE(newcomer.send(port, newcomer.commandFrames("M", "true"), 1500));
}

TEST(RemoteSecurity, AStaleListKeepsASignInsPin)
{
    // A first sign-in by the proof pins the client here at once and in the
    // store later; a list read before that still leaves it pinned.
    PairedHost paired;
    ClientSide client;
    const RemoteHost target = hostOf(paired.host);
    // The same token whose hash PairedHost stored, so the full client can sign in without pairing
    // and prove that it holds the token.
    ASSERT_TRUE(client.keychain.saveToken(QStringLiteral("12").repeated(32), target.id()));
    ASSERT_EQ(client.run("true", target), RemoteExecution::Outcome(QString()));
    ASSERT_TRUE(waitFor([&] { return paired.host.paired.clients[0].protectedSignIn; }));
    // A copy with the flag cleared stands for a list read before the pin was saved. It goes
    // straight to the core, so the store itself keeps the right value.
    QList<PairedClient> stale = paired.host.paired.clients;
    stale[0].protectedSignIn = false;
    paired.host.server->core()->setPairedClients(stale);

    const quint16 port = paired.host.server->listeningPort();
    FirstVersionClient byHash{paired.tokenHash, {}, {}};
    ASSERT_TRUE(byHash.authenticate(port));
    // The hash alone was enough for this client before the proof; if the old list had undone the
    // pin, it would be again.
    EXPECT_FALSE(byHash.send(port, byHash.commandFrames("H", "true"), 1500));
}

TEST(RemoteSecurity, IdlePlainConnectionsAreClosedAndCapped)
{
    auto clock = std::make_shared<velmorane::test::FakeClock>();
    RemoteServerManager::Options options;
    options.clock = clock;
    HostSide host(options);
    const quint16 port = host.server->listeningPort();

    PlainSocket idle;
    ASSERT_TRUE(idle.open(port));
    ASSERT_TRUE(idle.waitForMessages(1)); // the challenge
    clock->advance(9.5);
    // The result is ignored on purpose: this only gives the host 200 ms in which to close the
    // connection too early. Together with the next step it places the limit between 9.5 and 10.1
    // s.
    waitFor([&] { return idle.closed; }, 200);
    EXPECT_FALSE(idle.closed);
    clock->advance(0.6);
    EXPECT_TRUE(waitFor([&] { return idle.closed; }, 3000));

    // Eight addresses fill the room; a ninth finds none.
    std::vector<std::unique_ptr<QTcpSocket>> crowd;
    for (int i = 0; i < RemoteHostCore::maxPlainConnections; ++i)
        crowd.push_back(rawConnection(port, 2 + i / RemoteHostCore::maxPlainConnectionsPerAddress));
    ASSERT_TRUE(
        waitFor([&] { return host.server->core()->plainConnectionCount() == RemoteHostCore::maxPlainConnections; }));
    // An address with none of its share used, so only the total can be what refuses it.
    auto extra = rawConnection(port, 100);
    EXPECT_TRUE(waitFor([&] { return extra->state() == QAbstractSocket::UnconnectedState; }, 3000));
    EXPECT_EQ(host.server->core()->plainConnectionCount(), RemoteHostCore::maxPlainConnections);
}

// One address holding idle sockets gets its share and no more: a ninth from
// it is closed at once, while a paired client elsewhere runs its commands.
TEST(RemoteSecurity, OneAddressCannotStarveAnother)
{
    HostSide host;
    ClientSide client;
    const RemoteHost target = hostOf(host);
    ASSERT_EQ(client.pair(host, target), std::nullopt);
    const quint16 port = host.server->listeningPort();

    std::vector<std::unique_ptr<QTcpSocket>> hoard;
    for (int i = 0; i < 70; ++i)
        hoard.push_back(rawConnection(port, 2));
    const auto closedCount = [&] {
        return std::count_if(hoard.begin(), hoard.end(),
                             [](const auto &s) { return s->state() == QAbstractSocket::UnconnectedState; });
    };
    // Waits for the exact number: with a share of eight, 62 of the 70 are closed and the other
    // eight stay.
    ASSERT_TRUE(waitFor([&] { return closedCount() == 70 - RemoteHostCore::maxPlainConnectionsPerAddress; }))
        << closedCount();
    EXPECT_EQ(host.server->core()->plainConnectionCount(), RemoteHostCore::maxPlainConnectionsPerAddress);

    // Another address still gets in, and the paired client's runs all succeed.
    auto other = rawConnection(port, 3);
    ASSERT_TRUE(waitFor([&] {
        return host.server->core()->plainConnectionCount() == RemoteHostCore::maxPlainConnectionsPerAddress + 1;
    }));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(client.run(QStringLiteral("printf %1").arg(i), target), RemoteExecution::Outcome(QString::number(i)));
    // The count is unchanged, so the newcomers were not let in at the cost of the connections
    // already held.
    EXPECT_EQ(closedCount(), 70 - RemoteHostCore::maxPlainConnectionsPerAddress);
}

namespace {

// Whether a process runs: a zombie waiting for its reaper does not.
bool running(pid_t pid)
{
    // Linux only. A file that cannot be opened means the process is gone.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The state letter follows the command name, which stands in parentheses and may contain some
    // itself, so the last one is looked for. In "812 (a) b) Z 1" the character two places after it
    // is Z, and the process counts as ended.
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && text.size() > close + 2 && text.at(close + 2) != 'Z';
}

// A file that does not exist yet gives an empty list, and blank lines are dropped because they
// parse as 0. Callers can therefore poll until the expected number of pids is there.
std::vector<pid_t> pidsIn(const QString &path)
{
    QFile file(path);
    std::vector<pid_t> pids;
    if (file.open(QIODevice::ReadOnly))
        for (const QByteArray &line : file.readAll().split('\n'))
            if (const int pid = line.trimmed().toInt(); pid > 0)
                pids.push_back(pid);
    return pids;
}

} // namespace

// Removing a paired client ends its running commands, a whole group that
// ignores SIGTERM included, besides closing its channels; another client's
// command runs on.
TEST(RemoteSecurity, RevokingAClientEndsItsRuns)
{
    HostSide host;
    const RemoteHost target = hostOf(host);
    ClientSide revoked, kept;
    ASSERT_EQ(revoked.pair(host, target), std::nullopt);
    // Waiting after each pairing fixes the order of the list, which removeFirst() below relies on.
    ASSERT_TRUE(waitFor([&] { return host.paired.clients.size() == 1; }));
    ASSERT_EQ(kept.pair(host, target), std::nullopt);
    ASSERT_TRUE(waitFor([&] { return host.paired.clients.size() == 2; }));

    // Each command: its shell and a background child, both deaf to SIGTERM
    // (zsh's own trap does not hold for its children; sh's does).
    auto start = [&](ClientSide &client, const QString &pidFile, std::optional<RemoteExecution::Outcome> &outcome) {
        // The ignored signal is inherited by the background sleep. The shell writes its own pid
        // and then the child's, and wait keeps it alive beside the child. The outcome is captured
        // by reference, so the caller's variable has to outlive the command.
        RemoteExecutor::execute(
            client.manager,
            "sh -c 'trap \"\" TERM; echo $$ > " + pidFile + "; sleep 30 & echo $! >> " + pidFile + "; wait'", target,
            RemoteCommandKind::command, 60, [&outcome](RemoteExecution::Outcome o) { outcome = o; });
    };
    const QString revokedPids = host.folder.filePath("revoked.pids");
    const QString keptPids = host.folder.filePath("kept.pids");
    std::optional<RemoteExecution::Outcome> revokedOutcome, keptOutcome;
    start(revoked, revokedPids, revokedOutcome);
    start(kept, keptPids, keptOutcome);
    ASSERT_TRUE(waitFor([&] { return pidsIn(revokedPids).size() == 2 && pidsIn(keptPids).size() == 2; }));
    // Read while everything still runs, so the later checks follow these very processes.
    const auto gone = pidsIn(revokedPids);
    const auto staying = pidsIn(keptPids);
    for (pid_t pid : gone)
        ASSERT_TRUE(running(pid)) << pid;

    const QString revokedHash = host.paired.clients.first().tokenHash;
    host.paired.clients.removeFirst();
    // Makes sure the remaining entry is the other client, or the checks on who is cut off would be
    // the wrong way round.
    ASSERT_NE(host.paired.clients.first().tokenHash, revokedHash);
    QElapsedTimer elapsed;
    elapsed.start();
    host.server->pairedClientsChanged();
    // SIGTERM is ignored, SIGKILL comes 1 s later.
    EXPECT_TRUE(waitFor([&] { return std::none_of(gone.begin(), gone.end(), running); }, 3000));
    // An end before about 1 s would mean the processes were killed without the time SIGTERM allows
    // them; the 100 ms are tolerance.
    EXPECT_GE(elapsed.elapsed(), 900);
    EXPECT_LT(elapsed.elapsed(), 2500);
    ASSERT_TRUE(waitFor([&] { return revokedOutcome.has_value(); }, 3000));
    EXPECT_TRUE(std::holds_alternative<RemoteExecError>(*revokedOutcome));

    // The other client's command runs on.
    for (pid_t pid : staying)
        EXPECT_TRUE(running(pid)) << pid;
    EXPECT_FALSE(keptOutcome.has_value());
    // Stopping the server ends the remaining command too, long before its 30 s sleep is over, and
    // its client still gets an outcome.
    host.server->stopServer();
    EXPECT_TRUE(waitFor([&] { return std::none_of(staying.begin(), staying.end(), running); }, 3000));
    EXPECT_TRUE(waitFor([&] { return keptOutcome.has_value(); }, 3000));
}
