// The secure channel's receive path under arbitrary traffic: raw chunks,
// frames sealed under the channel's key around arbitrary plaintexts, real
// messages with chosen sequence numbers, replays and split deliveries. The
// channel must not crash, and no sequence number may deliver twice.
#include "corvessan/AESGCMCipher.h"
#include "corvessan/MessageCodec.h"
#include "corvessan/SecureChannel.h"

#include <cstdlib>
#include <mutex>
#include <set>

using namespace corvessan;

namespace {

// Aborts rather than using assert, so the checks also hold in builds with NDEBUG, and the fuzzer
// records the failing input.
void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Just enough transport: the test hands bytes to the receive callback.
class StubConnection : public velmorane::RemoteConnection {
public:
    velmorane::ConnectionState state() const override { return velmorane::ConnectionState::connected(); }
    StateHandler onStateChange() const override { return {}; }
    void setOnStateChange(StateHandler) override {}
    ReceiveHandler onReceive() const override
    {
        // Returns a copy taken under the lock, so the caller runs the handler with the lock
        // released.
        std::lock_guard guard(lock);
        return receive;
    }
    void setOnReceive(ReceiveHandler handler) override
    {
        std::lock_guard guard(lock);
        receive = std::move(handler);
    }
    void connect(Completion done) override { done(velmorane::Result<void>()); }
    // Reports success at once and drops the bytes: only the receive direction is exercised.
    void send(const QByteArray &, Completion done) override { done(velmorane::Result<void>()); }
    void close() override {}

    mutable std::mutex lock;
    ReceiveHandler receive;
};

// Turns the fuzz input into choices. Reads past the end give zeros or shorter byte strings, so
// every input, however short, is a complete run.
struct Reader {
    const std::uint8_t *data;
    size_t size;
    size_t at = 0;
    bool empty() const { return at >= size; }
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    std::uint32_t u32()
    {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | byte();
        return v;
    }
    QByteArray bytes(size_t n)
    {
        // Clips the length to what is left, so the cursor never passes the end: asking for 200
        // bytes with 3 left returns 3.
        n = std::min(n, size - std::min(size, at));
        QByteArray out(reinterpret_cast<const char *>(data + at), qsizetype(n));
        at += n;
        return out;
    }
};

// Shared by the channel and the sealer, so that frames sealed here open in the channel and reach
// the code behind decryption.
const std::shared_ptr<const CipherSuite> &key()
{
    static const std::shared_ptr<const CipherSuite> cipher =
        std::make_shared<AESGCMCipher>(*AESGCMCipher::create(QByteArray(32, '\x5a')));
    return cipher;
}

// Depends on its arguments alone: the fuzz loop calls it twice, for the JSON and for the frame
// type, and the two must match. For example, pick 6 gives a ping at 6 seconds.
ClientMessage clientMessage(std::uint8_t pick, const QByteArray &text)
{
    switch (pick % 4) {
    case 0:
        return ClientMessage::exec(QString::fromLatin1(text.toHex()), QString::fromUtf8(text), pick);
    case 1:
        return ClientMessage::cancel(QString::fromUtf8(text));
    case 2:
        return ClientMessage::ping(TimePoint(std::chrono::seconds(pick)));
    default:
        return ClientMessage::custom(QStringLiteral("exec-v2"), text);
    }
}

// The messages a client channel receives, with the same need for equal results from equal
// arguments. Pick 7 gives a done message with exit code -7.
ServerMessage serverMessage(std::uint8_t pick, const QByteArray &text)
{
    switch (pick % 6) {
    case 0:
        return ServerMessage::output(QStringLiteral("1"), ServerMessage::Stream::Stderr, text);
    case 1:
        return ServerMessage::done(QString::fromUtf8(text), -pick, QStringLiteral("/"));
    case 2:
        return ServerMessage::error(std::nullopt, QString::fromUtf8(text));
    case 3:
        return ServerMessage::pong(TimePoint(std::chrono::seconds(pick)));
    case 4:
        return ServerMessage::cwd(QString::fromUtf8(text));
    default:
        return ServerMessage::custom(QStringLiteral("server-challenge"), text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    Reader in{data, size};
    const bool isClient = in.byte() & 1;
    auto transport = std::make_shared<StubConnection>();
    auto channel = SecureChannel::create(transport, key(), 1, isClient);
    const FrameSealer sealer(key(), 1);

    std::mutex lock;
    int delivered = 0;
    // The handlers take the count and its lock by reference, so none may run after this function
    // returns; the waits at the end see to that.
    channel->setOnClientMessage([&](const ClientMessage &) {
        std::lock_guard g(lock);
        ++delivered;
    });
    channel->setOnServerMessage([&](const ServerMessage &) {
        std::lock_guard g(lock);
        ++delivered;
    });
    channel->setOnError([&](const ChannelError &e) { check(!e.errorDescription().isEmpty()); });
    channel->start();

    auto deliver = [&](const QByteArray &bytes) {
        if (auto receive = transport->onReceive())
            receive(bytes);
    };

    // A set, because sealing twice under one number still allows one delivery. Raw chunks and
    // replays add nothing to it, so deliveries beyond the distinct numbers fail the final check.
    std::set<std::uint32_t> sealedSeqs; // every sequence number sealed under the key
    QByteArray last;
    while (!in.empty()) {
        const std::uint8_t op = in.byte();
        switch (op % 4) {
        case 0:
            deliver(in.bytes(in.byte()));
            break;
        case 1: {
            // Maps the byte to types 1 to 10, so 0 gives 1 and 19 gives 10. The payload is
            // arbitrary, so it need not fit the type.
            const auto type = static_cast<FrameType>(1 + in.byte() % 10);
            const std::uint32_t seq = in.u32();
            auto frame = sealer.seal(type, seq, in.bytes(in.byte()));
            check(frame.ok());
            sealedSeqs.insert(seq);
            last = *frame;
            deliver(last);
            break;
        }
        case 2: {
            const std::uint8_t pick = in.byte();
            // The upper six bits of op scale the number: op 2 has factor 0 and always gives
            // sequence 0, while op 10 has factor 2 and turns 5 into 10. This mixes repeats, small
            // steps and large jumps.
            const std::uint32_t seq = (std::uint32_t(in.byte()) << 8 | in.byte()) * (op >> 2);
            const QByteArray text = in.bytes(in.byte() % 32);
            // A client channel is fed server messages and a server channel client messages, as
            // each expects from its peer.
            auto json = isClient ? MessageCodec::encode(serverMessage(pick, text))
                                 : MessageCodec::encode(clientMessage(pick, text));
            // A message that does not encode is skipped before its number is recorded, since
            // nothing was sealed under it.
            if (!json)
                break;
            const FrameType type =
                isClient ? serverMessage(pick, text).frameType() : clientMessage(pick, text).frameType();
            auto frame = sealer.seal(type, seq, *json);
            check(frame.ok());
            sealedSeqs.insert(seq);
            last = *frame;
            deliver(last);
            break;
        }
        default: {
            // The last sealed frame again, in two pieces.
            const qsizetype cut = last.isEmpty() ? 0 : in.byte() % (last.size() + 1);
            // The cut runs from 0 to the whole size, so either piece may be empty. A 100-byte
            // frame with byte 150 splits at 150 % 101 = 49. Before the first sealed frame both
            // pieces are empty.
            deliver(last.left(cut));
            deliver(last.mid(cut));
            break;
        }
        }
    }
    // Deliveries may still be queued on the executor; reading the count earlier could miss a
    // duplicate.
    channel->executor()->waitUntilIdle();
    {
        std::lock_guard g(lock);
        // Each distinct authentic sequence number delivers at most once.
        check(delivered <= int(sealedSeqs.size()));
    }
    // Taken before the reset, which drops this function's way to reach it. The second wait lets
    // work left behind finish while the locals used by the handlers still exist.
    auto executor = channel->executor();
    channel.reset();
    executor->waitUntilIdle();
    return 0;
}
