#include "InMemoryConnection.h"
#include "TestBytes.h"

#include "corvessan/AESGCMCipher.h"
#include "corvessan/ChaChaPolyCipher.h"
#include "corvessan/MessageCodec.h"
#include "corvessan/SecureChannel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <mutex>
#include <thread>

using namespace corvessan;

namespace {

// What a channel handed to its handlers and completions.
struct Recorder {
    mutable std::mutex lock;
    std::vector<ClientMessage> clientMessages;
    std::vector<ServerMessage> serverMessages;
    std::vector<ChannelError> errors;
    std::vector<Result<void, ChannelError>> completions;

    void attach(SecureChannel &channel)
    {
        channel.setOnClientMessage([this](const ClientMessage &m) {
            std::lock_guard g(lock);
            clientMessages.push_back(m);
        });
        channel.setOnServerMessage([this](const ServerMessage &m) {
            std::lock_guard g(lock);
            serverMessages.push_back(m);
        });
        channel.setOnError([this](const ChannelError &e) {
            std::lock_guard g(lock);
            errors.push_back(e);
        });
    }
    SecureChannel::SendCompletion completion()
    {
        return [this](const Result<void, ChannelError> &r) {
            std::lock_guard g(lock);
            completions.push_back(r);
        };
    }
    template <class T>
    std::vector<T> copy(const std::vector<T> &v) const
    {
        std::lock_guard g(lock);
        return v;
    }
    std::vector<ClientMessage> clients() const { return copy(clientMessages); }
    std::vector<ServerMessage> servers() const { return copy(serverMessages); }
    std::vector<ChannelError> errs() const { return copy(errors); }
    std::vector<Result<void, ChannelError>> done() const { return copy(completions); }
};

std::shared_ptr<const CipherSuite> aesKey(char fill)
{
    return std::make_shared<AESGCMCipher>(*AESGCMCipher::create(QByteArray(32, fill)));
}

std::uint32_t seqOf(const QByteArray &frame)
{
    return (std::uint32_t(std::uint8_t(frame[4])) << 24) | (std::uint32_t(std::uint8_t(frame[5])) << 16)
           | (std::uint32_t(std::uint8_t(frame[6])) << 8) | std::uint8_t(frame[7]);
}

class SecureChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::tie(clientEnd, hostEnd) = InMemoryConnection::pair();
        client = SecureChannel::create(clientEnd, cipher, 1, true);
        host = SecureChannel::create(hostEnd, cipher, 1, false);
        clientSeen.attach(*client);
        hostSeen.attach(*host);
        client->start();
        host->start();
    }

    // Lets both executors run dry; work they post to each other included.
    void settle()
    {
        for (int i = 0; i < 4; ++i) {
            if (client)
                client->executor()->waitUntilIdle();
            if (host)
                host->executor()->waitUntilIdle();
        }
    }

    // A frame as a peer holding the key would make it.
    QByteArray frame(FrameType type, std::uint32_t seq, const ClientMessage &message) const
    {
        return *FrameSealer(cipher, 1).seal(type, seq, *MessageCodec::encode(message));
    }
    QByteArray frame(std::uint32_t seq, const ClientMessage &message) const
    {
        return frame(message.frameType(), seq, message);
    }
    QByteArray serverFrame(std::uint32_t seq, const ServerMessage &message) const
    {
        return *FrameSealer(cipher, 1).seal(message.frameType(), seq, *MessageCodec::encode(message));
    }

    std::shared_ptr<const CipherSuite> cipher = aesKey('k');
    std::shared_ptr<InMemoryConnection> clientEnd, hostEnd;
    std::shared_ptr<SecureChannel> client, host;
    Recorder clientSeen, hostSeen;
};

} // namespace

TEST_F(SecureChannelTest, MessagesArriveInOrderBothWays)
{
    const std::vector<ClientMessage> requests = {
        ClientMessage::ping(*timePointFromSeconds(1766745600.5)),
        ClientMessage::exec("1", "ls -la", 10),
        ClientMessage::cancel("1"),
        ClientMessage::custom("exec-v2", "{\"kind\":\"sudo\"}"),
    };
    for (const ClientMessage &m : requests)
        client->send(m, clientSeen.completion());
    settle();
    EXPECT_EQ(hostSeen.clients(), requests);

    const std::vector<ServerMessage> replies = {
        ServerMessage::output("1", ServerMessage::Stream::Stdout, QByteArray(5000, 'o')),
        ServerMessage::cwd("/tmp"),
        ServerMessage::done("1", 0, "/tmp"),
    };
    for (const ServerMessage &m : replies)
        host->send(m, hostSeen.completion());
    settle();
    EXPECT_EQ(clientSeen.servers(), replies);

    const auto sent = clientEnd->sent();
    ASSERT_EQ(sent.size(), 4u);
    for (std::uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(seqOf(sent[i]), i);
        EXPECT_EQ(sent[i].mid(2, 2), hex("0001")); // the channel's cipher id
    }
    EXPECT_EQ(sent[1].at(1), char(rawValue(FrameType::Exec)));
    EXPECT_EQ(sent[3].at(1), char(rawValue(FrameType::Handshake)));
    for (const auto &r : clientSeen.done())
        EXPECT_TRUE(r.ok());
    EXPECT_EQ(clientSeen.done().size(), 4u);
    EXPECT_TRUE(clientSeen.errs().empty());
    EXPECT_TRUE(hostSeen.errs().empty());
}

TEST_F(SecureChannelTest, ASlowSendHoldsBackTheNext)
{
    clientEnd->holdSends(true);
    client->send(ClientMessage::exec("a", "first", 10), clientSeen.completion());
    client->send(ClientMessage::exec("b", "second", 10), clientSeen.completion());
    settle();
    EXPECT_EQ(clientEnd->sendCalls(), 1); // the second waits for the first to end
    EXPECT_TRUE(clientSeen.done().empty());

    ASSERT_TRUE(clientEnd->completeNext());
    settle();
    EXPECT_EQ(clientEnd->sendCalls(), 2);
    EXPECT_EQ(clientSeen.done().size(), 1u);
    ASSERT_TRUE(clientEnd->completeNext());
    settle();

    const auto sent = clientEnd->sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(seqOf(sent[0]), 0u);
    EXPECT_EQ(seqOf(sent[1]), 1u);
    ASSERT_EQ(hostSeen.clients().size(), 2u);
    EXPECT_EQ(hostSeen.clients()[0], ClientMessage::exec("a", "first", 10));
}

TEST_F(SecureChannelTest, TheFirstSendFailureSticks)
{
    const velmorane::Error broken = velmorane::ConnectionError::sendFailed(velmorane::Error::posix(EPIPE));
    clientEnd->failSend(5, broken);
    for (int i = 0; i < 6; ++i)
        client->send(ClientMessage::cancel(QString::number(i)), clientSeen.completion());
    settle();
    auto done = clientSeen.done();
    ASSERT_EQ(done.size(), 6u);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(done[size_t(i)].ok()) << i;
    ASSERT_FALSE(done[5].ok());
    ASSERT_TRUE(done[5].error().get<velmorane::Error>());
    EXPECT_EQ(*done[5].error().get<velmorane::Error>(), broken);

    client->send(ClientMessage::cancel("later"), clientSeen.completion());
    settle();
    done = clientSeen.done();
    ASSERT_EQ(done.size(), 7u);
    ASSERT_FALSE(done[6].ok());
    EXPECT_EQ(done[6].error(), ChannelError(broken));
    EXPECT_EQ(clientEnd->sendCalls(), 6); // the transport was not touched again
    EXPECT_EQ(hostSeen.clients().size(), 5u);
}

TEST_F(SecureChannelTest, EncodeFailureSendsNothing)
{
    client->send(ClientMessage::exec("a", "x", std::nan("")), clientSeen.completion());
    client->send(ClientMessage::exec("b", "y", 1), clientSeen.completion());
    settle();
    const auto done = clientSeen.done();
    ASSERT_EQ(done.size(), 2u);
    ASSERT_FALSE(done[0].ok());
    ASSERT_TRUE(done[0].error().get<MessageError>());
    EXPECT_EQ(done[0].error().get<MessageError>()->kind, MessageError::Kind::EncodeFailed);
    ASSERT_EQ(clientEnd->sent().size(), 1u);
    EXPECT_EQ(seqOf(clientEnd->sent()[0]), 0u); // no sequence number was used
}

TEST_F(SecureChannelTest, ReplaysAndTheWindowBoundary)
{
    const QByteArray first = frame(0, ClientMessage::cancel("0"));
    hostEnd->inject(first);
    hostEnd->inject(first);
    settle();
    EXPECT_EQ(hostSeen.clients().size(), 1u);
    ASSERT_EQ(hostSeen.errs().size(), 1u);
    EXPECT_EQ(hostSeen.errs()[0], ChannelError(FrameError::sequenceReplayed(0)));
    EXPECT_EQ(hostSeen.errs()[0].errorDescription(), "Replayed or out-of-order sequence: 0");

    struct Step {
        std::uint32_t seq;
        bool accepted;
    } steps[] = {{2000, true}, {976, true},  {976, false},  {975, false},
                 {2500, true}, {1476, true}, {1475, false}, {3, false}};
    for (const Step &step : steps) {
        const size_t before = hostSeen.clients().size();
        hostEnd->inject(frame(step.seq, ClientMessage::cancel(QString::number(step.seq))));
        settle();
        EXPECT_EQ(hostSeen.clients().size(), before + (step.accepted ? 1 : 0)) << step.seq;
        if (!step.accepted) {
            EXPECT_EQ(hostSeen.errs().back(), ChannelError(FrameError::sequenceReplayed(step.seq)));
        }
    }

    // Within the window, order does not matter.
    hostEnd->inject(frame(2499, ClientMessage::cancel("b")) + frame(2498, ClientMessage::cancel("a")));
    settle();
    EXPECT_EQ(hostSeen.clients().back(), ClientMessage::cancel("a"));
}

// The host binds a connection by its first frame and hands the rest to a
// channel: that frame's number is taken, and a filter sees every box nonce.
TEST_F(SecureChannelTest, SeededSequenceAndFrameFilterRefuseReplays)
{
    auto seededEnd = InMemoryConnection::pair().second;
    auto seeded = SecureChannel::create(seededEnd, cipher, 1, false);
    Recorder seen;
    seen.attach(*seeded);
    std::vector<QByteArray> nonces;
    seeded->setFrameFilter([&nonces](QByteArrayView nonce) {
        const bool fresh = std::find(nonces.begin(), nonces.end(), nonce.toByteArray()) == nonces.end();
        nonces.push_back(nonce.toByteArray());
        return fresh;
    });
    seeded->seedReceivedSequence(0);
    seeded->start();

    const QByteArray bindingFrame = frame(0, ClientMessage::ping(*timePointFromSeconds(1)));
    const QByteArray next = frame(1, ClientMessage::cancel("1"));
    seededEnd->inject(bindingFrame); // consumed while binding
    seededEnd->inject(next);
    seeded->executor()->waitUntilIdle();
    ASSERT_EQ(seen.clients().size(), 1u);
    EXPECT_EQ(seen.clients()[0], ClientMessage::cancel("1"));
    ASSERT_EQ(seen.errs().size(), 1u);
    EXPECT_EQ(seen.errs()[0], ChannelError(FrameError::sequenceReplayed(0)));
    ASSERT_EQ(nonces.size(), 1u);           // the refused frame never reached the filter
    EXPECT_EQ(nonces[0], next.mid(12, 12)); // the box's own nonce

    // A frame with a fresh number but a nonce seen before is refused too.
    const QByteArray replayedBox = *FrameSealer(cipher, 1).sealWithNonce(
        FrameType::Cancel, 5, *MessageCodec::encode(ClientMessage::cancel("x")), next.mid(12, 12));
    seededEnd->inject(replayedBox);
    seeded->executor()->waitUntilIdle();
    EXPECT_EQ(seen.clients().size(), 1u);
    EXPECT_EQ(seen.errs().back(), ChannelError(FrameError::sequenceReplayed(5)));
}

TEST_F(SecureChannelTest, AnyTamperedByteIsRefused)
{
    const ClientMessage message = ClientMessage::exec("t", "echo tamper", 10);
    const QByteArray genuine = frame(7, message);
    for (qsizetype i = 0; i < genuine.size(); ++i) {
        auto [a, b] = InMemoryConnection::pair();
        auto channel = SecureChannel::create(b, cipher, 1, false);
        Recorder seen;
        seen.attach(*channel);
        channel->start();

        QByteArray tampered = genuine;
        tampered[i] = char(tampered[i] ^ 0x04);
        b->inject(tampered);
        channel->executor()->waitUntilIdle();
        ASSERT_TRUE(seen.clients().empty()) << "byte " << i;
        const auto errors = seen.errs();
        if (i >= 8 && i < 12) {
            // A changed length field: the frame never completes as sent
            // (longer: it waits; shorter: what is there does not open).
            EXPECT_LE(errors.size(), 1u) << "byte " << i;
            continue;
        }
        ASSERT_EQ(errors.size(), 1u) << "byte " << i;
        if (i == 0) {
            EXPECT_EQ(errors[0], ChannelError(FrameError::invalidVersion(0x05)));
            continue;
        }
        if (i == 1 && !frameTypeFromRaw(std::uint8_t(tampered[1]))) {
            EXPECT_TRUE(errors[0].get<FrameError>()) << "byte " << i;
            continue;
        }
        ASSERT_TRUE(errors[0].get<CryptoError>()) << "byte " << i << ": " << errors[0].errorDescription().toStdString();
        EXPECT_EQ(errors[0].get<CryptoError>()->kind, CryptoError::Kind::OpenFailed);

        // The forged frame did not use up its sequence number.
        b->inject(genuine);
        channel->executor()->waitUntilIdle();
        ASSERT_EQ(seen.clients().size(), 1u) << "byte " << i;
        EXPECT_EQ(seen.clients()[0], message);
    }
}

TEST_F(SecureChannelTest, AForgedHighSequenceNumberBlocksNothing)
{
    QByteArray forged = frame(4294967295u, ClientMessage::cancel("x"));
    forged[forged.size() - 1] = char(forged[forged.size() - 1] ^ 1);
    hostEnd->inject(forged);
    client->send(ClientMessage::cancel("real"));
    settle();
    ASSERT_EQ(hostSeen.clients().size(), 1u);
    EXPECT_EQ(hostSeen.clients()[0], ClientMessage::cancel("real"));
}

TEST_F(SecureChannelTest, WrongKeyAndOtherCipherAreRefused)
{
    for (const auto &other : {aesKey('x'), std::shared_ptr<const CipherSuite>(std::make_shared<ChaChaPolyCipher>(
                                               *ChaChaPolyCipher::create(QByteArray(32, 'k'))))}) {
        auto [a, b] = InMemoryConnection::pair();
        auto sender = SecureChannel::create(a, other, 1, true);
        auto receiver = SecureChannel::create(b, cipher, 1, false);
        Recorder seen;
        seen.attach(*receiver);
        receiver->start();
        sender->send(ClientMessage::cancel("x"));
        sender->executor()->waitUntilIdle();
        receiver->executor()->waitUntilIdle();
        EXPECT_TRUE(seen.clients().empty());
        ASSERT_EQ(seen.errs().size(), 1u);
        ASSERT_TRUE(seen.errs()[0].get<CryptoError>());
        EXPECT_TRUE(seen.errs()[0].errorDescription().startsWith("Decryption failed: "));
    }
}

TEST_F(SecureChannelTest, MessagesThatDoNotFitTheFrameOrTheRole)
{
    // A cancel message in an exec frame.
    hostEnd->inject(frame(FrameType::Exec, 0, ClientMessage::cancel("c")));
    settle();
    EXPECT_TRUE(hostSeen.clients().empty());
    ASSERT_EQ(hostSeen.errs().size(), 1u);
    EXPECT_EQ(hostSeen.errs()[0], ChannelError(MessageError::mismatchedFrameType(FrameType::Cancel, FrameType::Exec)));

    // A client receiving a client message.
    clientEnd->inject(frame(0, ClientMessage::cancel("c")));
    settle();
    EXPECT_TRUE(clientSeen.servers().empty());
    ASSERT_EQ(clientSeen.errs().size(), 1u);
    ASSERT_TRUE(clientSeen.errs()[0].get<MessageError>());
    EXPECT_EQ(clientSeen.errs()[0].get<MessageError>()->kind, MessageError::Kind::DecodeFailed);
    EXPECT_EQ(clientSeen.errs()[0].errorDescription(), "Message decode failed: Unknown message type: cancel");
}

TEST_F(SecureChannelTest, AFailingFrameDropsTheRestOfItsChunk)
{
    QByteArray bad = frame(1, ClientMessage::cancel("2"));
    bad[20] = char(bad[20] ^ 1);
    hostEnd->inject(frame(0, ClientMessage::cancel("1")) + bad + frame(2, ClientMessage::cancel("3")));
    settle();
    ASSERT_EQ(hostSeen.clients().size(), 1u);
    EXPECT_EQ(hostSeen.clients()[0], ClientMessage::cancel("1"));
    EXPECT_EQ(hostSeen.errs().size(), 1u);

    // The next chunk is handled as usual; malformed bytes break the stream for good.
    hostEnd->inject(frame(3, ClientMessage::cancel("4")));
    hostEnd->inject(hex("02 01 0001 00000009 00000000"));
    hostEnd->inject(frame(4, ClientMessage::cancel("5")));
    settle();
    ASSERT_EQ(hostSeen.clients().size(), 2u);
    EXPECT_EQ(hostSeen.clients()[1], ClientMessage::cancel("4"));
    const auto errors = hostSeen.errs();
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[1], ChannelError(FrameError::invalidVersion(2)));
    EXPECT_EQ(errors[2], ChannelError(FrameError::invalidVersion(2)));
}

TEST_F(SecureChannelTest, WithoutHandlersMessagesAreDroppedQuietly)
{
    host->setOnClientMessage({});
    client->send(ClientMessage::cancel("nobody"));
    settle();
    EXPECT_TRUE(hostSeen.clients().empty());
    EXPECT_TRUE(hostSeen.errs().empty());

    // And a reply with no server handler on the client side either.
    client->setOnServerMessage({});
    hostEnd->send(serverFrame(0, ServerMessage::pong(TimePoint{})), {});
    settle();
    EXPECT_TRUE(clientSeen.servers().empty());
    EXPECT_TRUE(clientSeen.errs().empty());
}

TEST_F(SecureChannelTest, AReleasedChannelDropsWhatArrives)
{
    std::weak_ptr<SecureChannel> weak = host;
    auto executor = host->executor();
    host.reset();
    executor->waitUntilIdle();
    ASSERT_TRUE(weak.expired());
    hostEnd->inject(frame(0, ClientMessage::cancel("late")));
    executor->waitUntilIdle();
    EXPECT_TRUE(hostSeen.clients().empty());
    EXPECT_TRUE(hostSeen.errs().empty());
    EXPECT_EQ(hostEnd->state(), velmorane::ConnectionState::connected()); // not closed by the channel
}

// Senders on several threads at once, and the frames they bring arriving on
// those threads: every handler and completion runs as a job of its channel's
// queue, one at a time, and each sender's messages keep their order on the
// wire and at the other end.
TEST_F(SecureChannelTest, SendsFromManyThreadsStayOrderedAndHandlersNeverOverlap)
{
    constexpr int threads = 4;
    constexpr int perThread = 150;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<bool> offQueue{false};
    std::atomic<int> completions{0};
    std::mutex lock;
    std::vector<QString> received;
    host->setOnClientMessage([&](const ClientMessage &m) {
        if (inside.fetch_add(1) != 0)
            overlapped = true;
        if (!host->executor()->isCurrent())
            offQueue = true;
        {
            std::lock_guard g(lock);
            received.push_back(m.get<ClientMessage::Cancel>()->id);
        }
        inside.fetch_sub(1);
    });
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i)
                client->send(ClientMessage::cancel(QStringLiteral("%1-%2").arg(t).arg(i)),
                             [&](const Result<void, ChannelError> &r) {
                                 if (!r.ok() || !client->executor()->isCurrent())
                                     offQueue = true;
                                 completions.fetch_add(1);
                             });
        });
    }
    for (std::thread &sender : senders)
        sender.join();
    settle();

    EXPECT_FALSE(overlapped.load());
    EXPECT_FALSE(offQueue.load());
    EXPECT_EQ(completions.load(), threads * perThread);
    const auto sent = clientEnd->sent();
    ASSERT_EQ(sent.size(), size_t(threads * perThread));
    for (std::uint32_t i = 0; i < sent.size(); ++i)
        ASSERT_EQ(seqOf(sent[i]), i);
    std::lock_guard g(lock);
    ASSERT_EQ(received.size(), size_t(threads * perThread));
    std::vector<int> next(threads, 0);
    for (const QString &id : received) {
        const int t = id.section(u'-', 0, 0).toInt();
        ASSERT_EQ(id.section(u'-', 1).toInt(), next[size_t(t)]++) << id.toStdString();
    }
    EXPECT_TRUE(hostSeen.errs().empty());
}

// A chunk that reaches an idle channel is handled before the transport's
// callback returns, with no thread woken for it; a large one goes to the
// channel's queue, so that it never holds the transport's thread long.
TEST_F(SecureChannelTest, AnIdleChannelHandlesSmallChunksAtOnceAndLargeOnesOnItsQueue)
{
    std::mutex lock;
    std::vector<std::thread::id> threads;
    host->setOnClientMessage([&](const ClientMessage &) {
        std::lock_guard g(lock);
        threads.push_back(std::this_thread::get_id());
    });
    hostEnd->inject(frame(0, ClientMessage::cancel("small")));
    {
        std::lock_guard g(lock);
        ASSERT_EQ(threads.size(), 1u); // already handled
        EXPECT_EQ(threads[0], std::this_thread::get_id());
    }
    hostEnd->inject(frame(1, ClientMessage::custom("large", QByteArray(100 * 1024, 'l'))));
    settle();
    std::lock_guard g(lock);
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_NE(threads[1], std::this_thread::get_id());
}

// A transport must not be released inside one of its own callbacks: a
// channel whose last owner lets it go from a handler that the transport's
// delivery ran hands the transport to another thread.
TEST_F(SecureChannelTest, AChannelLetGoInsideTheTransportsCallbackReleasesTheTransportElsewhere)
{
    // The deleter reports once the transport is wholly gone, so the test
    // never ends while the releasing thread is still inside its destructor.
    auto released = std::make_shared<std::promise<std::thread::id>>();
    auto diedOn = released->get_future();
    std::shared_ptr<InMemoryConnection> end(new InMemoryConnection, [released](InMemoryConnection *transport) {
        delete transport;
        released->set_value(std::this_thread::get_id());
    });
    auto owner = SecureChannel::create(end, cipher, 1, false);
    std::atomic<bool> handled{false};
    owner->setOnClientMessage([&](const ClientMessage &) {
        handled = true;
        owner.reset(); // the last owner; the channel ends as the delivery returns
    });
    owner->start();
    InMemoryConnection *raw = end.get();
    end.reset(); // the channel holds the transport's last reference
    raw->inject(frame(0, ClientMessage::cancel("bye")));
    EXPECT_TRUE(handled.load());
    ASSERT_EQ(diedOn.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NE(diedOn.get(), std::this_thread::get_id());
}

// A handler's answer leaves before the delivery that brought the question
// returns, and a completion that sends twice still starts one transport send
// at a time.
TEST_F(SecureChannelTest, AnAnswerLeavesAtOnceAndACompletionsSendsWaitTheirTurn)
{
    std::mutex lock;
    std::vector<QString> ids;
    host->setOnClientMessage([&](const ClientMessage &m) {
        const QString id = m.get<ClientMessage::Cancel>()->id;
        {
            std::lock_guard g(lock);
            ids.push_back(id);
        }
        host->send(ServerMessage::done(id, 0, "/"));
    });
    hostEnd->disconnectPeer();
    hostEnd->inject(frame(100, ClientMessage::cancel("asked")));
    ASSERT_EQ(hostEnd->sent().size(), 1u); // sent from within the delivery
    EXPECT_EQ(seqOf(hostEnd->sent()[0]), 0u);

    clientEnd->holdSends(true);
    client->send(ClientMessage::cancel("a"), [&](const Result<void, ChannelError> &) {
        client->send(ClientMessage::cancel("b"));
        client->send(ClientMessage::cancel("c"));
    });
    settle();
    ASSERT_EQ(clientEnd->sendCalls(), 1);
    ASSERT_TRUE(clientEnd->completeNext());
    settle();
    EXPECT_EQ(clientEnd->sendCalls(), 2); // c waits for b
    EXPECT_EQ(clientEnd->heldSends(), 1);
    ASSERT_TRUE(clientEnd->completeNext());
    settle();
    ASSERT_TRUE(clientEnd->completeNext());
    settle();
    const auto sent = clientEnd->sent();
    ASSERT_EQ(sent.size(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(seqOf(sent[i]), i);
    std::lock_guard g(lock);
    EXPECT_EQ(ids, (std::vector<QString>{"asked", "a", "b", "c"}));
}
