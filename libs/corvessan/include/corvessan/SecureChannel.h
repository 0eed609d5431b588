#pragma once

#include "base/SerialQueue.h"

#include "corvessan/ChannelError.h"
#include "corvessan/CipherSuite.h"
#include "corvessan/ClientMessage.h"
#include "corvessan/FrameCodec.h"
#include "corvessan/FrameSealer.h"
#include "corvessan/ReplayGuard.h"
#include "corvessan/Result.h"
#include "corvessan/ServerMessage.h"

#include "velmorane/RemoteConnection.h"

#include <QByteArray>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace corvessan {

// Carries messages over one transport as encrypted, sequenced frames.
//
// A client-role channel sends ClientMessage values and delivers received
// ServerMessage values to its server-message handler; a host-role channel
// the other way round (either role may send either kind; the channel does
// not check). Each frame's payload is sealed under a fresh random nonce with
// the frame's header bytes 0 to 7 as associated data; the sent sequence
// numbers count from 0.
//
// Receiving, per frame: the sequence number must pass the replay window
// (1024), the payload must open, and only then is the number recorded; the
// plaintext must be a message of the other side whose frame type is the
// frame's. The first failure in a received chunk goes to the error handler
// and the rest of that chunk is dropped; the channel stays usable (though a
// frame decoder that met malformed bytes keeps failing).
//
// Sending: frames reach the transport in sequence order, each transport send
// starting only after the previous one ended; every send's completion is
// called once its own frame has been handed over (or with its failure). The
// first failure of a transport send stays for the channel's lifetime: every
// later send fails at once with it, without touching the transport.
//
// Threads: all state lives on the channel's own serial queue (pooled: no
// thread of its own). Handlers and completions are called as jobs of that
// queue, one at a time and in order; a handler that needs the GUI thread
// hops there itself, without waiting for it. The methods may be called from
// any thread. A job that finds the queue idle runs at once on the thread
// that brought it, still alone and in order, instead of waking a thread:
// send() encodes and seals on the caller's thread, and a received chunk of
// up to 64 KiB, with its handlers, runs on the transport's thread (larger
// ones and anything that finds the queue busy wait there for a pool
// thread). A send from a handler or completion (a job of the queue) runs
// in place as well, so an answer leaves from the thread that took the
// frame it answers. So handlers and completions must be short and never block, and
// never wait for the transport's thread. A channel let go inside one of the
// transport's callbacks hands its transport to another thread for release.
//
// The owner connects and closes the transport; the channel never does.
// Releasing the channel leaves the transport open, and chunks that arrive
// afterwards are dropped.
class SecureChannel : public std::enable_shared_from_this<SecureChannel> {
public:
    using ClientMessageHandler = std::function<void(const ClientMessage &)>;
    using ServerMessageHandler = std::function<void(const ServerMessage &)>;
    using ErrorHandler = std::function<void(const ChannelError &)>;
    using SendCompletion = std::function<void(const Result<void, ChannelError> &)>;

    static constexpr std::uint32_t replayWindow = 1024;

    // cipherId goes into every sent header unchanged (it is not compared
    // with the cipher's own). Touches nothing of the transport.
    static std::shared_ptr<SecureChannel> create(std::shared_ptr<velmorane::RemoteConnection> transport,
                                                 std::shared_ptr<const CipherSuite> cipher, std::uint16_t cipherId,
                                                 bool isClient);

    SecureChannel(const SecureChannel &) = delete;
    SecureChannel &operator=(const SecureChannel &) = delete;
    ~SecureChannel();

    // Replace a handler (an empty one clears it); effective for the next
    // message handled after the call.
    void setOnClientMessage(ClientMessageHandler handler);
    void setOnServerMessage(ServerMessageHandler handler);
    void setOnError(ErrorHandler handler);

    // Marks a sequence number as already received, as if a frame with it
    // had been accepted: the host consumed the connection's first frame
    // itself while binding, and that frame must not be taken again on the
    // same connection. Call before start().
    void seedReceivedSequence(std::uint32_t seq);

    // A check of every authenticated frame before its sequence number is
    // recorded and its message handled, given the 12-byte nonce its box was
    // sealed under; false refuses the frame as a replay
    // (FrameError::sequenceReplayed) and the rest of its chunk. Runs on the
    // executor. The host uses it to refuse frames recorded on another
    // connection under the same key.
    using FrameFilter = std::function<bool(QByteArrayView boxNonce)>;
    void setFrameFilter(FrameFilter filter);

    // Installs the channel's receive callback on the transport.
    void start();

    // Encodes the message and sends it as one frame. The completion (which
    // may be empty) gets MessageError::EncodeFailed, the stored transport
    // failure, a seal failure (CryptoError, or FrameError::PayloadTooLarge
    // for a message too large for one frame) or the transport's error.
    void send(const ClientMessage &message, SendCompletion done = {});
    void send(const ServerMessage &message, SendCompletion done = {});

    // Any thread. What the transport holds of frames it took and has not
    // sent yet (RemoteConnection::unsentBytes). Messages still waiting in
    // the channel's own queue are not counted: a sender that must bound
    // them counts its own from send() to the completion.
    qint64 unsentBytes() const { return transport_->unsentBytes(); }

    bool isClient() const { return isClient_; }
    std::uint16_t cipherId() const { return cipherId_; }

    // The queue the channel's state and callbacks live on.
    const std::shared_ptr<base::SerialQueue> &executor() const { return executor_; }

private:
    struct PendingSend {
        QByteArray bytes;
        SendCompletion done;
    };

    SecureChannel(std::shared_ptr<velmorane::RemoteConnection> transport, std::shared_ptr<const CipherSuite> cipher,
                  std::uint16_t cipherId, bool isClient);

    // Runs a job on the queue: at once on this thread when the queue is
    // idle, else queued.
    void run(std::function<void()> job);
    template <class Message>
    void sendMessage(const Message &message, SendCompletion &done);

    // Everything below runs on the queue.
    void sendEncoded(FrameType type, const Result<void, MessageError> &encoded, SendCompletion done);
    void sendFrame(FrameType type, const QByteArray &plaintext, SendCompletion done);
    void enqueueSend(QByteArray bytes, SendCompletion done);
    void startNextSend();
    void sendFinished(const velmorane::Result<void> &result, const SendCompletion &done);
    void drainInbox();
    void handleIncoming(const QByteArray &chunk);
    std::optional<ChannelError> handleFrame(const FrameView &frame);
    void report(const ChannelError &error);

    // Chunks the transport handed over that the queue has not taken yet: a
    // burst of them costs one queued job and one wake-up.
    struct Inbox {
        std::mutex lock;
        std::vector<QByteArray> chunks;
    };

    std::shared_ptr<velmorane::RemoteConnection> transport_; // let go only in the destructor
    const std::shared_ptr<base::SerialQueue> executor_;
    const std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
    const FrameSealer sealer_;
    const std::uint16_t cipherId_;
    const bool isClient_;

    ClientMessageHandler onClientMessage_;
    ServerMessageHandler onServerMessage_;
    ErrorHandler onError_;
    FrameFilter frameFilter_;
    FrameCodec codec_;
    ReplayGuard replayGuard_;
    std::uint32_t seqCounter_ = 0;
    std::deque<PendingSend> sendQueue_;
    bool sending_ = false;
    std::optional<ChannelError> sendFailure_;

    // Reused between frames so that steady traffic allocates little.
    std::vector<FrameView> frames_;
    std::vector<QByteArray> taken_; // the inbox's chunks being handled
    QByteArray plaintext_;
    QByteArray encoded_; // the message text being sent
};

} // namespace corvessan
