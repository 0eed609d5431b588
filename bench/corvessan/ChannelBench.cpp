// Seal plus open through the secure channel's frame path (fresh random
// nonce, header as associated data, frame decoder, replay window, open into
// a reused buffer) against raw OpenSSL EVP AES-256-GCM on the same data, in
// the same run, timed in alternating batches. Counters:
//   channel_MBps / raw_MBps and ratio (channel / raw; target >= 0.70 at 64 KiB)
//   frames_per_s, raw_per_s and ratio for 100-byte messages
//   allocs_per_frame: heap allocations per sealed-and-opened frame (target <= 2)
// ChannelMessages100B runs whole messages through two SecureChannels over an
// in-memory transport (JSON, executors and all): messages_per_s and
// allocs_per_message (every heap allocation of both ends and the transport
// per message; target <= 8). ChannelSummary reports both figures to the
// closing table.
#include "AllocationCounter.h"
#include "BenchTable.h"

#include "corvessan/AESGCMCipher.h"
#include "corvessan/FrameCodec.h"
#include "corvessan/FrameSealer.h"
#include "corvessan/ReplayGuard.h"
#include "corvessan/SecureChannel.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

using namespace corvessan;
using Clock = std::chrono::steady_clock;
using vazu::benchsupport::reportFigure;

namespace {

// The last (longest) run of each benchmark, for the closing table.
double ratio64KiB = -1;
// As with the ratio, -1 means that no run has filled the figure in, and ChannelSummary then leaves
// out its row.
double messagesPerSecond = -1;
double allocationsPerMessage = -1;

// 32 bytes, the key length of AES-256. The raw and the channel side use the same key.
const QByteArray kKey(32, '\x42');

// Stops the whole program, in release builds too, so that a step that fails early is never timed
// as a fast one.
void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "benchmark setup failed: %s\n", what);
        std::abort();
    }
}

// Raw EVP: one reused context per direction, preallocated buffers.
struct RawAesGcm {
    // Fetched once, so the per-frame calls do not pay for looking up the algorithm.
    EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    EVP_CIPHER_CTX *enc = EVP_CIPHER_CTX_new();
    EVP_CIPHER_CTX *dec = EVP_CIPHER_CTX_new();
    std::vector<unsigned char> box, plain;
    unsigned char nonce[12] = {};
    unsigned char aad[8] = {1, 5, 0, 1, 0, 0, 0, 0};

    // The 28 extra bytes are 12 for a nonce and 16 for the tag. For a 100-byte text the box has
    // 128 bytes: the sealed text starts at 12 and the tag at 112. The raw path leaves the first 12
    // unused.
    explicit RawAesGcm(size_t size) : box(size + 28), plain(size)
    {
        const auto *key = reinterpret_cast<const unsigned char *>(kKey.constData());
        // The cipher and key are set here once. sealOpen() passes null for both, which keeps them
        // and changes only the nonce, so the key is not expanded again for each frame.
        require(EVP_EncryptInit_ex2(enc, cipher, key, nullptr, nullptr) == 1, "raw enc init");
        require(EVP_DecryptInit_ex2(dec, cipher, key, nullptr, nullptr) == 1, "raw dec init");
    }
    ~RawAesGcm()
    {
        EVP_CIPHER_CTX_free(enc);
        EVP_CIPHER_CTX_free(dec);
        EVP_CIPHER_free(cipher);
    }
    void sealOpen(const unsigned char *text, int size)
    {
        int n = 0;
        nonce[11]++;
        EVP_EncryptInit_ex2(enc, nullptr, nullptr, nonce, nullptr);
        // With a null output buffer EVP takes the input as associated data: covered by the tag,
        // but not encrypted.
        EVP_EncryptUpdate(enc, nullptr, &n, aad, sizeof aad);
        EVP_EncryptUpdate(enc, box.data() + 12, &n, text, size);
        EVP_EncryptFinal_ex(enc, box.data() + 12 + size, &n);
        // The tag exists only after the final encrypt call, so it is read here and stored right
        // behind the sealed text.
        EVP_CIPHER_CTX_ctrl(enc, EVP_CTRL_AEAD_GET_TAG, 16, box.data() + 12 + size);
        EVP_DecryptInit_ex2(dec, nullptr, nullptr, nonce, nullptr);
        EVP_DecryptUpdate(dec, nullptr, &n, aad, sizeof aad);
        EVP_DecryptUpdate(dec, plain.data(), &n, box.data() + 12, size);
        // The expected tag has to be set before the final decrypt call, which compares it. That
        // call fails if the text, the associated data or the nonce differ between the two
        // directions.
        EVP_CIPHER_CTX_ctrl(dec, EVP_CTRL_AEAD_SET_TAG, 16, box.data() + 12 + size);
        require(EVP_DecryptFinal_ex(dec, plain.data() + size, &n) == 1, "raw open");
    }
};

// The channel's per-frame work on both ends, without the executor hops.
struct ChannelPath {
    std::shared_ptr<const CipherSuite> cipher = std::make_shared<AESGCMCipher>(*AESGCMCipher::create(kKey));
    FrameSealer sealer{cipher, 1};
    FrameCodec codec{1};
    ReplayGuard guard{SecureChannel::replayWindow};
    // The frame list and the plaintext buffer are members so that their storage is reused from
    // call to call instead of being allocated for each frame.
    std::vector<FrameView> frames;
    QByteArray plaintext;
    // Goes up by one with each seal. A repeated number would be a replay to the guard.
    std::uint32_t seq = 0;

    void sealOpen(QByteArrayView text)
    {
        auto wire = sealer.seal(FrameType::Output, seq++, text);
        require(wire.ok(), "seal");
        // One sealed frame goes in and exactly one must come out. A split or left-over frame would
        // mix up the calls that follow.
        require(codec.decodeViews(*wire, frames).ok() && frames.size() == 1, "decode");
        const FrameView &frame = frames.front();
        // The window is asked before the open but updated only after it has succeeded, so a frame
        // that fails to open does not use up its sequence number.
        require(guard.wouldAccept(frame.seq), "window");
        require(sealer.open(frame, plaintext).ok(), "open");
        guard.accept(frame.seq);
    }
};

void compare(benchmark::State &state, qsizetype size, int batch)
{
    QByteArray text(size, 'x');
    RAND_bytes(reinterpret_cast<unsigned char *>(text.data()), int(size));
    RawAesGcm raw{static_cast<size_t>(size)};
    ChannelPath channel;
    // Warm both (context pools, buffers) before anything is counted.
    for (int i = 0; i < 16; ++i) {
        raw.sealOpen(reinterpret_cast<const unsigned char *>(text.constData()), int(size));
        channel.sealOpen(text);
    }

    Clock::duration rawTime{}, channelTime{};
    std::uint64_t frames = 0;
    for (auto _ : state) {
        // Each iteration runs one raw and one channel batch back to back, so a change in clock
        // speed or load during the run touches both sides about equally. The middle reading ends
        // one batch and starts the other.
        const auto t0 = Clock::now();
        for (int i = 0; i < batch; ++i)
            raw.sealOpen(reinterpret_cast<const unsigned char *>(text.constData()), int(size));
        const auto t1 = Clock::now();
        for (int i = 0; i < batch; ++i)
            channel.sealOpen(text);
        const auto t2 = Clock::now();
        rawTime += t1 - t0;
        channelTime += t2 - t1;
        // Counts the frames of one side. Both sides handle the same number, so it serves both
        // rates.
        frames += std::uint64_t(batch);
    }

    const double rawSeconds = std::chrono::duration<double>(rawTime).count();
    const double channelSeconds = std::chrono::duration<double>(channelTime).count();
    // Each plaintext byte counts once, although it is both sealed and opened.
    const double bytes = double(frames) * double(size);
    state.counters["channel_MBps"] = bytes / channelSeconds / 1e6;
    state.counters["raw_MBps"] = bytes / rawSeconds / 1e6;
    state.counters["frames_per_s"] = double(frames) / channelSeconds;
    state.counters["raw_per_s"] = double(frames) / rawSeconds;
    // Both sides did the same work, so raw time over channel time equals channel speed over raw
    // speed: 0.7 s against 1.0 s gives 0.70.
    state.counters["ratio"] = rawSeconds / channelSeconds;

    if (alloccount::available()) {
        constexpr int counted = 1000;
        // Counting comes after the timed loop, so the counter's atomic additions do not slow the
        // measured frames. For 1000 frames, 2000 allocations give 2.0 per frame.
        alloccount::start();
        for (int i = 0; i < counted; ++i)
            channel.sealOpen(text);
        state.counters["allocs_per_frame"] = double(alloccount::stop()) / counted;
    }
    std::printf("ratio: %.3f (%lld-byte frames, channel path / raw EVP AES-256-GCM)\n", rawSeconds / channelSeconds,
                static_cast<long long>(size));
    if (size == 64 * 1024)
        ratio64KiB = rawSeconds / channelSeconds;
}

void SealOpen64KiB(benchmark::State &state)
{
    compare(state, 64 * 1024, 4);
}
BENCHMARK(SealOpen64KiB)->Unit(benchmark::kMicrosecond);

void SealOpen100B(benchmark::State &state)
{
    // Small frames need a bigger batch to keep the clock readings a small part of the time: 256
    // frames of 100 bytes here, against 4 frames of 64 KiB above.
    compare(state, 100, 256);
}
BENCHMARK(SealOpen100B)->Unit(benchmark::kMicrosecond);

// Two channels over a direct in-memory link: whole messages end to end.
class Link : public velmorane::RemoteConnection {
public:
    velmorane::ConnectionState state() const override { return velmorane::ConnectionState::connected(); }
    StateHandler onStateChange() const override { return {}; }
    void setOnStateChange(StateHandler) override {}
    ReceiveHandler onReceive() const override
    {
        // Returns a copy taken under the lock, so the caller can run the handler after the lock is
        // released.
        std::lock_guard g(lock);
        return receive;
    }
    void setOnReceive(ReceiveHandler handler) override
    {
        std::lock_guard g(lock);
        receive = std::move(handler);
    }
    void connect(Completion done) override { done(velmorane::Result<void>()); }
    void send(const QByteArray &data, Completion done) override
    {
        // The peer's handler runs directly on the sender's thread, before `done` is called. No
        // lock is held at that point, so the handler may call back into either link. With no
        // handler set the data is dropped and the send still reports success.
        if (auto target = peer->onReceive())
            target(data);
        done(velmorane::Result<void>());
    }
    void close() override {}

    // Not owned: the ends point at each other, and shared ownership would keep both alive for
    // ever. It must be set before the first send.
    Link *peer = nullptr;
    mutable std::mutex lock;
    ReceiveHandler receive;
};

void ChannelMessages100B(benchmark::State &state)
{
    auto a = std::make_shared<Link>();
    auto b = std::make_shared<Link>();
    a->peer = b.get();
    b->peer = a.get();
    std::shared_ptr<const CipherSuite> cipher = std::make_shared<AESGCMCipher>(*AESGCMCipher::create(kKey));
    auto client = SecureChannel::create(a, cipher, 1, true);
    auto host = SecureChannel::create(b, cipher, 1, false);
    // Atomic because the handler may run on another thread than the one that checks the total.
    std::atomic<std::uint64_t> received{0};
    // Set before start(), so the first message already finds its handler.
    host->setOnClientMessage([&](const ClientMessage &) { received.fetch_add(1, std::memory_order_relaxed); });
    host->start();
    const ClientMessage message = ClientMessage::custom(QStringLiteral("bench"), QByteArray(100, 'm'));

    constexpr int batch = 64;
    std::uint64_t sent = 0;
    const auto started = Clock::now();
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i)
            client->send(message);
        // The order matters. Once the client is idle, its frames have gone through the link to the
        // host, and only then does an idle host mean that they are handled. Asked first, the host
        // could be idle because nothing had arrived yet.
        client->executor()->waitUntilIdle();
        host->executor()->waitUntilIdle();
        sent += batch;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    // Checked before the counted batch below, whose messages raise `received` but not `sent`.
    require(received.load() == sent, "every message arrives");
    state.counters["messages_per_s"] = benchmark::Counter(double(sent), benchmark::Counter::kIsRate);
    if (alloccount::available()) {
        // A separate batch after the timing, when the buffers are already warm. For its 64
        // messages, 512 allocations would give 8.0 each.
        alloccount::start();
        for (int i = 0; i < batch; ++i)
            client->send(message);
        client->executor()->waitUntilIdle();
        host->executor()->waitUntilIdle();
        state.counters["allocs_per_message"] = double(alloccount::stop()) / batch;
    }
    messagesPerSecond = double(sent) / seconds;
    // Without a counter the figure is -1, which the summary takes as absent.
    allocationsPerMessage = alloccount::available() ? state.counters["allocs_per_message"].value : -1.0;
    std::printf("100-byte channel messages: %.0f/s, %.1f allocations each\n", messagesPerSecond, allocationsPerMessage);
}
// Much of the work is done on the executors, so the rate must rest on wall time and not on the CPU
// time of this thread.
BENCHMARK(ChannelMessages100B)->Unit(benchmark::kMicrosecond)->UseRealTime();

void ChannelSummary(benchmark::State &state)
{
    for (auto _ : state) {
    }
    if (ratio64KiB >= 0)
        reportFigure("channel 64 KiB frames (seal+open)", "raw EVP AES-256-GCM", ratio64KiB, ">= 0.97",
                     ratio64KiB >= 0.97);
    // The row shows thousands while the check uses the full number: 312000 messages a second
    // appear as 312.
    if (messagesPerSecond >= 0)
        reportFigure("100-byte channel messages (k/s)", "300k/s", messagesPerSecond / 1000, ">= 300",
                     messagesPerSecond >= 300000);
    if (allocationsPerMessage >= 0)
        reportFigure("100-byte channel message allocations", "8", allocationsPerMessage, "<= 8",
                     allocationsPerMessage <= 8);
}
// Registered after the benchmarks whose figures it reads, and so run after them.
BENCHMARK(ChannelSummary)->Iterations(1);

} // namespace
