// The host's first-packet path: whatever a stranger sends first on a
// connection is tried as a frame under the pending sessions' keys and read
// as a handshake message and its payloads. None of it may crash, hang or
// read out of bounds.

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
    return 0;
}
