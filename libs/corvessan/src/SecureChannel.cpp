#include "corvessan/SecureChannel.h"

#include "corvessan/MessageCodec.h"

namespace corvessan {

namespace {

constexpr qsizetype kKeptCapacity = 256 * 1024;

// A received chunk up to this size is handled on the transport's thread when
// the channel's queue is idle; a larger one goes to the queue, so that one
// big message never holds up a thread that other connections share.
constexpr qsizetype kInlineChunk = 64 * 1024;

// Set while the channel works inside one of the transport's own callbacks:
// a channel released there hands its transport to another thread, since a
// transport must not be released from its own callback.
thread_local int t_inTransportCallback = 0;

struct TransportCallback {
    TransportCallback() { ++t_inTransportCallback; }
    ~TransportCallback() { --t_inTransportCallback; }
    TransportCallback(const TransportCallback &) = delete;
    TransportCallback &operator=(const TransportCallback &) = delete;
};

// Releases the transports of channels let go inside a transport's callback.
base::SerialQueue &releaseQueue()
{
    static base::SerialQueue *const queue =
        new base::SerialQueue(QStringLiteral("com.corvessan.release"), base::SerialQueue::SharedPool{});
    return *queue;
}

} // namespace

std::shared_ptr<SecureChannel> SecureChannel::create(std::shared_ptr<velmorane::RemoteConnection> transport,
                                                     std::shared_ptr<const CipherSuite> cipher, std::uint16_t cipherId,
                                                     bool isClient)
{
    return std::shared_ptr<SecureChannel>(
        new SecureChannel(std::move(transport), std::move(cipher), cipherId, isClient));
}

SecureChannel::SecureChannel(std::shared_ptr<velmorane::RemoteConnection> transport,
                             std::shared_ptr<const CipherSuite> cipher, std::uint16_t cipherId, bool isClient)
    : transport_(std::move(transport)),
      executor_(std::make_shared<base::SerialQueue>(QStringLiteral("com.corvessan.secure-channel"),
                                                    base::SerialQueue::SharedPool{})),
      sealer_(std::move(cipher), cipherId), cipherId_(cipherId), isClient_(isClient), codec_(cipherId),
      replayGuard_(replayWindow)
{
}

SecureChannel::~SecureChannel()
{
    if (t_inTransportCallback > 0 && transport_)
        releaseQueue().async([transport = std::move(transport_)] {});
}

void SecureChannel::run(std::function<void()> job)
{
    if (!executor_->runNowIfIdle(job))
        executor_->async(std::move(job));
}

void SecureChannel::setOnClientMessage(ClientMessageHandler handler)
{
    run([self = shared_from_this(), handler = std::move(handler)]() mutable {
        self->onClientMessage_ = std::move(handler);
    });
}

void SecureChannel::setOnServerMessage(ServerMessageHandler handler)
{
    run([self = shared_from_this(), handler = std::move(handler)]() mutable {
        self->onServerMessage_ = std::move(handler);
    });
}

void SecureChannel::setOnError(ErrorHandler handler)
{
    run([self = shared_from_this(), handler = std::move(handler)]() mutable { self->onError_ = std::move(handler); });
}

void SecureChannel::seedReceivedSequence(std::uint32_t seq)
{
    // The guard is thread-safe; before start() nothing else touches it.
    replayGuard_.accept(seq);
}

void SecureChannel::setFrameFilter(FrameFilter filter)
{
    run([self = shared_from_this(), filter = std::move(filter)]() mutable { self->frameFilter_ = std::move(filter); });
}

void SecureChannel::start()
{
    // The transport holds the channel only weakly: once the owner lets the
    // channel go, what arrives is dropped.
    std::weak_ptr<SecureChannel> weak = weak_from_this();
    std::weak_ptr<base::SerialQueue> executor = executor_;
    transport_->setOnReceive([weak, executor, inbox = inbox_](const QByteArray &chunk) {
        auto queue = executor.lock();
        if (!queue || weak.expired())
            return;
        {
            std::lock_guard guard(inbox->lock);
            inbox->chunks.push_back(chunk);
            if (inbox->chunks.size() > 1)
                return; // the job queued for the first chunk takes this one too
        }
        if (chunk.size() <= kInlineChunk) {
            // An idle queue handles the chunk here, without waking a thread.
            const TransportCallback inside;
            const std::function<void()> drainHere = [&weak] {
                if (auto self = weak.lock())
                    self->drainInbox();
            };
            if (queue->runNowIfIdle(drainHere))
                return;
        }
        queue->async([weak] {
            if (auto self = weak.lock())
                self->drainInbox();
        });
    });
}

template <class Message>
void SecureChannel::sendMessage(const Message &message, SendCompletion &done)
{
    // On the caller's thread when the queue is idle: no copy of the message
    // and no wake-up; else queued behind what waits there. The channel stays
    // alive through a completion that lets its caller's reference go.
    const auto self = shared_from_this();
    // One reference captured: the job fits the function's own storage.
    const auto encodeAndSend = [&] {
        sendEncoded(message.frameType(), MessageCodec::encodeInto(message, encoded_), std::move(done));
    };
    // From one of the channel's own jobs (a handler answering at once) the
    // frame goes out here too: it already runs alone and in order.
    if (executor_->isCurrent())
        return encodeAndSend();
    const std::function<void()> here = [&encodeAndSend] { encodeAndSend(); };
    if (executor_->runNowIfIdle(here))
        return;
    executor_->async([self, message, done = std::move(done)]() mutable {
        self->sendEncoded(message.frameType(), MessageCodec::encodeInto(message, self->encoded_), std::move(done));
    });
}

void SecureChannel::send(const ClientMessage &message, SendCompletion done)
{
    sendMessage(message, done);
}

void SecureChannel::send(const ServerMessage &message, SendCompletion done)
{
    sendMessage(message, done);
}

void SecureChannel::sendEncoded(FrameType type, const Result<void, MessageError> &encoded, SendCompletion done)
{
    if (!encoded) {
        if (done)
            done(ChannelError(encoded.error()));
        return;
    }
    sendFrame(type, encoded_, std::move(done));
    // Keep the text's storage for the next message, unless it was a large one.
    if (encoded_.capacity() > kKeptCapacity)
        encoded_ = QByteArray();
}

void SecureChannel::sendFrame(FrameType type, const QByteArray &plaintext, SendCompletion done)
{
    if (sendFailure_) {
        if (done)
            done(*sendFailure_);
        return;
    }
    const std::uint32_t seq = seqCounter_++;
    auto frame = sealer_.seal(type, seq, plaintext);
    if (!frame) {
        // Not stored; the sequence number stays used.
        if (done)
            std::visit([&](const auto &error) { done(ChannelError(error)); }, frame.error());
        return;
    }
    enqueueSend(std::move(frame).value(), std::move(done));
}

void SecureChannel::enqueueSend(QByteArray bytes, SendCompletion done)
{
    sendQueue_.push_back(PendingSend{std::move(bytes), std::move(done)});
    if (!sending_)
        startNextSend();
}

void SecureChannel::startNextSend()
{
    // A completion that sent again has started the next send already.
    if (sending_ || sendQueue_.empty())
        return;
    sending_ = true;
    PendingSend next = std::move(sendQueue_.front());
    sendQueue_.pop_front();
    // The channel stays alive until the transport reports back, so that
    // every caller hears of its own frame.
    auto self = shared_from_this();
    transport_->send(next.bytes, [self, done = std::move(next.done)](velmorane::Result<void> result) mutable {
        // A transport that finishes on the channel's own queue (an in-memory
        // one) needs no second hop.
        if (self->executor_->isCurrent())
            return self->sendFinished(result, done);
        // Called on the transport's thread: an idle queue finishes here
        // instead of waking a thread for it.
        const TransportCallback inside;
        auto channel = std::move(self);
        const auto finish = [&] { channel->sendFinished(result, done); };
        const std::function<void()> finishHere = [&finish] { finish(); };
        if (channel->executor_->runNowIfIdle(finishHere))
            return;
        channel->executor_->async(
            [channel, result = std::move(result), done = std::move(done)] { channel->sendFinished(result, done); });
    });
}

void SecureChannel::sendFinished(const velmorane::Result<void> &result, const SendCompletion &done)
{
    sending_ = false;
    if (!result) {
        const ChannelError error(result.error());
        if (!sendFailure_)
            sendFailure_ = error;
        if (done)
            done(error);
    } else if (done) {
        done(Result<void, ChannelError>());
    }
    startNextSend();
}

void SecureChannel::drainInbox()
{
    {
        std::lock_guard guard(inbox_->lock);
        taken_.swap(inbox_->chunks); // both keep their storage between bursts
    }
    for (const QByteArray &chunk : taken_)
        handleIncoming(chunk);
    taken_.clear();
}

void SecureChannel::handleIncoming(const QByteArray &chunk)
{
    // The views point into chunk or the codec's buffer until the next decode.
    if (auto decoded = codec_.decodeViews(chunk, frames_); !decoded) {
        report(decoded.error());
        return;
    }
    // Handlers may post work that reaches this channel again only through
    // the queue, so frames_ is not touched while we walk it.
    for (const FrameView &frame : frames_) {
        if (auto failure = handleFrame(frame)) {
            report(*failure);
            return;
        }
    }
}

std::optional<ChannelError> SecureChannel::handleFrame(const FrameView &frame)
{
    if (!replayGuard_.wouldAccept(frame.seq))
        return ChannelError(FrameError::sequenceReplayed(frame.seq));
    // The header is the associated data: a changed type, cipher id or
    // sequence number does not open.
    if (auto opened = sealer_.open(frame, plaintext_); !opened)
        return ChannelError(opened.error());
    if (frameFilter_ && !frameFilter_(frame.payload.first(CipherSuite::nonceSize)))
        return ChannelError(FrameError::sequenceReplayed(frame.seq));
    // Only an authenticated frame uses up its sequence number.
    replayGuard_.accept(frame.seq);

    if (isClient_) {
        auto message = MessageCodec::decodeServer(plaintext_);
        if (!message)
            return ChannelError(message.error());
        if (message->frameType() != frame.type)
            return ChannelError(MessageError::mismatchedFrameType(message->frameType(), frame.type));
        if (onServerMessage_)
            onServerMessage_(*message);
    } else {
        auto message = MessageCodec::decodeClient(plaintext_);
        if (!message)
            return ChannelError(message.error());
        if (message->frameType() != frame.type)
            return ChannelError(MessageError::mismatchedFrameType(message->frameType(), frame.type));
        if (onClientMessage_)
            onClientMessage_(*message);
    }
    return std::nullopt;
}

void SecureChannel::report(const ChannelError &error)
{
    if (onError_)
        onError_(error);
}

} // namespace corvessan
