// Arbitrary bytes as client and server messages and pairing records: no
// crash, whatever decodes encodes again and reads back the same, and the
// quick message reader agrees with the general one wherever it reads.
#include "../src/MessageDecoding.h"
#include "corvessan/MessageCodec.h"
#include "corvessan/PairedDevice.h"
#include "corvessan/PairingHandshake.h"
#include "corvessan/PairingToken.h"

#include <chrono>
#include <cstdlib>

using namespace corvessan;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Times survive the text form to well within a microsecond.
bool close(TimePoint a, TimePoint b)
{
    const auto diff = a > b ? a - b : b - a;
    return diff <= std::chrono::microseconds(1);
}

bool same(const ClientMessage &a, const ClientMessage &b)
{
    if (const auto *pa = a.get<ClientMessage::Ping>()) {
        const auto *pb = b.get<ClientMessage::Ping>();
        return pb && close(pa->timestamp, pb->timestamp);
    }
    return a == b;
}

bool same(const ServerMessage &a, const ServerMessage &b)
{
    if (const auto *pa = a.get<ServerMessage::Pong>()) {
        const auto *pb = b.get<ServerMessage::Pong>();
        return pb && close(pa->timestamp, pb->timestamp);
    }
    return a == b;
}

template <class Message, class Decode>
void roundTrip(QByteArrayView input, Decode decode)
{
    auto first = decode(input);
    if (!first)
        return;
    // One pass normalises what the text form cannot keep (lone surrogates);
    // from then on a message must survive unchanged.
    auto json = MessageCodec::encode(*first);
    check(json.ok());
    auto second = decode(*json);
    check(second.ok());
    auto json2 = MessageCodec::encode(*second);
    check(json2.ok());
    auto third = decode(*json2);
    check(third.ok());
    check(same(*second, *third));
    check(second->frameType() == first->frameType());
}

template <class Quick, class General>
void agree(QByteArrayView input, Quick quick, General general)
{
    if (auto fast = quick(input)) {
        auto full = general(input);
        check(full.ok());
        check(*fast == *full);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    const QByteArrayView input(data, qsizetype(size));
    roundTrip<ClientMessage>(input, [](QByteArrayView j) { return MessageCodec::decodeClient(j); });
    roundTrip<ServerMessage>(input, [](QByteArrayView j) { return MessageCodec::decodeServer(j); });
    agree(input, detail::quickDecodeClient, detail::generalDecodeClient);
    agree(input, detail::quickDecodeServer, detail::generalDecodeServer);

    if (auto hello = PairingHandshake::HelloResponse::fromJson(input))
        check(PairingHandshake::HelloResponse::fromJson(hello->toJson()).ok());
    if (auto request = PairingHandshake::VerifyRequest::fromJson(input))
        check(PairingHandshake::VerifyRequest::fromJson(request->toJson()).ok());
    if (auto response = PairingHandshake::VerifyResponse::fromJson(input))
        check(PairingHandshake::VerifyResponse::fromJson(response->toJson()).ok());
    if (auto error = PairingHandshake::ErrorResponse::fromJson(input))
        check(PairingHandshake::ErrorResponse::fromJson(error->toJson()).ok());
    if (auto token = PairingToken::fromJson(input))
        check(PairingToken::fromJson(token->toJson()).ok());
    if (auto device = PairedDevice::fromJson(input))
        check(PairedDevice::fromJson(device->toJson()).ok());
    return 0;
}
