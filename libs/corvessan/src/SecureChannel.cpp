#include "corvessan/SecureChannel.h"

#include "corvessan/MessageCodec.h"

namespace corvessan {

std::shared_ptr<SecureChannel> SecureChannel::create(std::shared_ptr<velmorane::RemoteConnection> transport,
                                                     std::shared_ptr<const CipherSuite> cipher,
                                                     std::uint16_t cipherId, bool isClient)
{
    return std::shared_ptr<SecureChannel>(
        new SecureChannel(std::move(transport), std::move(cipher), cipherId, isClient));
}

SecureChannel::SecureChannel(std::shared_ptr<velmorane::RemoteConnection> transport,
                             std::shared_ptr<const CipherSuite> cipher, std::uint16_t cipherId, bool isClient)
    : m_transport(std::move(transport))
    , m_executor(std::make_shared<base::SerialQueue>(QStringLiteral("com.corvessan.secure-channel")))
    , m_sealer(std::move(cipher), cipherId)
    , m_cipherId(cipherId)
    , m_isClient(isClient)
    , m_codec(cipherId)
    , m_replayGuard(replayWindow)
{
}

void SecureChannel::setOnClientMessage(ClientMessageHandler handler)
{
    m_executor->async([self = shared_from_this(), handler = std::move(handler)]() mutable {
        self->m_onClientMessage = std::move(handler);
    });
}

void SecureChannel::setOnServerMessage(ServerMessageHandler handler)
{
    m_executor->async([self = shared_from_this(), handler = std::move(handler)]() mutable {
        self->m_onServerMessage = std::move(handler);
    });
}

void SecureChannel::setOnError(ErrorHandler handler)
{
    m_executor->async([self = shared_from_this(), handler = std::move(handler)]() mutable {
        self->m_onError = std::move(handler);
    });
}

void SecureChannel::seedReceivedSequence(std::uint32_t seq)
{
    // The guard is thread-safe; before start() nothing else touches it.
    m_replayGuard.accept(seq);
}

void SecureChannel::setFrameFilter(FrameFilter filter)
{
    m_executor->async([self = shared_from_this(), filter = std::move(filter)]() mutable {
        self->m_frameFilter = std::move(filter);
    });
}

void SecureChannel::start()
{
    // The transport holds the channel only weakly: once the owner lets the
    // channel go, what arrives is dropped.
    std::weak_ptr<SecureChannel> weak = weak_from_this();
    std::weak_ptr<base::SerialQueue> executor = m_executor;
    m_transport->setOnReceive([weak, executor](const QByteArray &chunk) {
        auto queue = executor.lock();
        if (!queue || weak.expired())
            return;
        queue->async([weak, chunk] {
            if (auto self = weak.lock())
                self->handleIncoming(chunk);
        });
    });
}

void SecureChannel::send(const ClientMessage &message, SendCompletion done)
{
    m_executor->async([self = shared_from_this(), message, done = std::move(done)]() mutable {
        self->sendEncoded(message.frameType(), MessageCodec::encode(message), std::move(done));
    });
}

void SecureChannel::send(const ServerMessage &message, SendCompletion done)
{
    m_executor->async([self = shared_from_this(), message, done = std::move(done)]() mutable {
        self->sendEncoded(message.frameType(), MessageCodec::encode(message), std::move(done));
    });
}

void SecureChannel::sendEncoded(FrameType type, const Result<QByteArray, MessageError> &json, SendCompletion done)
{
    if (!json) {
        if (done)
            done(ChannelError(json.error()));
        return;
    }
    sendFrame(type, *json, std::move(done));
}

void SecureChannel::sendFrame(FrameType type, const QByteArray &plaintext, SendCompletion done)
{
    if (m_sendFailure) {
        if (done)
            done(*m_sendFailure);
        return;
    }
    const std::uint32_t seq = m_seqCounter++;
    auto frame = m_sealer.seal(type, seq, plaintext);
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
    m_sendQueue.push_back(PendingSend{std::move(bytes), std::move(done)});
    if (!m_sending)
        startNextSend();
}

void SecureChannel::startNextSend()
{
    if (m_sendQueue.empty())
        return;
    m_sending = true;
    PendingSend next = std::move(m_sendQueue.front());
    m_sendQueue.pop_front();
    // The channel stays alive until the transport reports back, so that
    // every caller hears of its own frame.
    auto self = shared_from_this();
    m_transport->send(next.bytes, [self, done = std::move(next.done)](velmorane::Result<void> result) mutable {
        self->m_executor->async([self, result = std::move(result), done = std::move(done)] {
            self->sendFinished(result, done);
        });
    });
}

void SecureChannel::sendFinished(const velmorane::Result<void> &result, const SendCompletion &done)
{
    m_sending = false;
    if (!result) {
        const ChannelError error(result.error());
        if (!m_sendFailure)
            m_sendFailure = error;
        if (done)
            done(error);
    } else if (done) {
        done(Result<void, ChannelError>());
    }
    startNextSend();
}

void SecureChannel::handleIncoming(const QByteArray &chunk)
{
    if (auto decoded = m_codec.decodeInto(chunk, m_frames); !decoded) {
        report(decoded.error());
        return;
    }
    // Handlers may post work that reaches this channel again only through
    // the queue, so m_frames is not touched while we walk it.
    for (const Frame &frame : m_frames) {
        if (auto failure = handleFrame(frame)) {
            report(*failure);
            return;
        }
    }
}

std::optional<ChannelError> SecureChannel::handleFrame(const Frame &frame)
{
    if (!m_replayGuard.wouldAccept(frame.seq))
        return ChannelError(FrameError::sequenceReplayed(frame.seq));
    // The header is the associated data: a changed type, cipher id or
    // sequence number does not open.
    if (auto opened = m_sealer.open(frame, m_plaintext); !opened)
        return ChannelError(opened.error());
    if (m_frameFilter && !m_frameFilter(QByteArrayView(frame.payload).first(CipherSuite::nonceSize)))
        return ChannelError(FrameError::sequenceReplayed(frame.seq));
    // Only an authenticated frame uses up its sequence number.
    m_replayGuard.accept(frame.seq);

    if (m_isClient) {
        auto message = MessageCodec::decodeServer(m_plaintext);
        if (!message)
            return ChannelError(message.error());
        if (message->frameType() != frame.type)
            return ChannelError(MessageError::mismatchedFrameType(message->frameType(), frame.type));
        if (m_onServerMessage)
            m_onServerMessage(*message);
    } else {
        auto message = MessageCodec::decodeClient(m_plaintext);
        if (!message)
            return ChannelError(message.error());
        if (message->frameType() != frame.type)
            return ChannelError(MessageError::mismatchedFrameType(message->frameType(), frame.type));
        if (m_onClientMessage)
            m_onClientMessage(*message);
    }
    return std::nullopt;
}

void SecureChannel::report(const ChannelError &error)
{
    if (m_onError)
        m_onError(error);
}

} // namespace corvessan
