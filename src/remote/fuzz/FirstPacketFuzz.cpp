// The host's first-packet path: whatever a stranger sends first on a
// connection is tried as a frame under the pending sessions' keys and read
// as a handshake message and its payloads. The same bytes go through the
// client's answer to a challenge and the host's reading of the pairing
// bodies and shares. None of it may crash, hang or read out of bounds.

#include "remote/PairingV2.h"
#include "remote/RemoteExecPayload.h"
#include "remote/RemoteHandshake.h"
#include "remote/RemoteHostCore.h"

#include "corvessan/AESGCMCipher.h"
#include "corvessan/MessageCodec.h"

#include <cstddef>
#include <cstdint>

using namespace vazu::remote;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const std::vector<std::shared_ptr<const corvessan::AESGCMCipher>> ciphers = {
        std::make_shared<corvessan::AESGCMCipher>(*corvessan::AESGCMCipher::create(QByteArray(32, 'a'))),
        std::make_shared<corvessan::AESGCMCipher>(*corvessan::AESGCMCipher::create(QByteArray(32, 'b'))),
    };
    const QByteArray chunk(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)RemoteHostCore::openFirstFrame(chunk, ciphers);
    if (auto message = corvessan::MessageCodec::decodeClient(chunk)) {
        if (const auto *custom = message->get<corvessan::ClientMessage::Custom>()) {
            (void)handshake::AuthPayload::fromJson(custom->payload);
            (void)handshake::AuthV2Payload::fromJson(custom->payload);
            (void)RemoteExecPayload::fromJson(custom->payload);
        }
    }
    (void)handshake::ChallengePayload::fromJson(chunk);
    (void)handshake::answerChallenge(chunk, QStringLiteral("token"), size % 2 == 0, QByteArray(32, 'n'));
    if (auto verify = pairingv2::VerifyRequest::fromJson(chunk))
        if (auto share = pairingv2::fromHex(verify->cpaceShare, corvessan::Cpace::pointSize))
            (void)corvessan::Cpace::scalarMult(QByteArray(32, '\x05'), *share);
    (void)pairingv2::ConfirmRequest::fromJson(chunk);
    return 0;
}
