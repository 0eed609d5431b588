#include "corvessan/FrameSealer.h"

#include "CryptoPrimitives.h"
#include "corvessan/FrameCodec.h"

namespace corvessan {

FrameSealer::FrameSealer(std::shared_ptr<const CipherSuite> cipher, std::uint16_t cipherId)
    : cipher_(std::move(cipher)), cipherId_(cipherId)
{
}

Result<QByteArray, FrameSealer::SealError> FrameSealer::sealWithNonce(FrameType type, std::uint32_t seq,
                                                                      QByteArrayView plaintext,
                                                                      QByteArrayView nonce) const
{
    const qsizetype boxSize = plaintext.size() + CipherSuite::boxOverhead;
    if (boxSize > Frame::maxPayloadSize)
        return SealError(FrameError::payloadTooLarge(boxSize));
    if (nonce.size() != CipherSuite::nonceSize)
        return SealError(CryptoError::invalidNonceLength(CipherSuite::nonceSize, nonce.size()));

    QByteArray frame(Frame::headerSize + boxSize, Qt::Uninitialized);
    char *header = frame.data();
    if (auto written = FrameCodec::writeHeader(header, Frame::currentVersion, type, cipherId_, seq, boxSize); !written)
        return SealError(written.error());
    auto sealed =
        cipher_->sealInto(plaintext, nonce, QByteArrayView(header, Frame::aadSize), header + Frame::headerSize);
    if (!sealed)
        return SealError(sealed.error());
    return frame;
}

Result<QByteArray, FrameSealer::SealError> FrameSealer::seal(FrameType type, std::uint32_t seq,
                                                             QByteArrayView plaintext) const
{
    // One key serves both directions and every later connection to the same
    // host, so the nonce is random, never derived from the sequence number.
    char nonce[CipherSuite::nonceSize];
    detail::fillNonce(nonce);
    return sealWithNonce(type, seq, plaintext, QByteArrayView(nonce, sizeof nonce));
}

Result<void, CryptoError> FrameSealer::open(const Frame &frame, QByteArray &plaintext) const
{
    return open(FrameView{frame.version, frame.type, frame.cipherId, frame.seq, frame.payload}, plaintext);
}

Result<void, CryptoError> FrameSealer::open(const FrameView &frame, QByteArray &plaintext) const
{
    const QByteArrayView box = frame.payload;
    if (box.size() < CipherSuite::boxOverhead) {
        plaintext.truncate(0);
        return CryptoError::openFailed(QStringLiteral("incorrect parameter size"));
    }
    char aad[Frame::headerSize];
    (void)FrameCodec::writeHeader(aad, frame.version, frame.type, frame.cipherId, frame.seq, 0);
    plaintext.resize(box.size() - CipherSuite::boxOverhead);
    auto opened = cipher_->openInto(box, QByteArrayView(aad, Frame::aadSize), plaintext.data());
    if (!opened) {
        plaintext.truncate(0);
        return opened.error();
    }
    return {};
}

} // namespace corvessan
