// Feeds arbitrary bytes to the WebSocket frame reader, for either end, in
// three ways: all at once, one byte at a time, and through the payload space
// in pieces whose sizes the input chooses. All three must see the same
// events and the same fault; every message keeps within the limit, every
// text message is UTF-8, every control payload within 125 bytes, every close
// code one a peer may send.

#include "velmorane/WebSocketFrame.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace velmorane::ws;

constexpr quint64 limit = 4096;

struct Seen {
    std::vector<FrameEvent> events;
    quint16 failCode = 0;
};

void check(const FrameEvent &event)
{
    switch (event.kind) {
    case FrameEvent::Kind::message:
        if (quint64(event.payload.size()) > limit)
            std::abort();
        if (event.text && !isValidUtf8(event.payload.constData(), event.payload.size()))
            std::abort();
        break;
    case FrameEvent::Kind::ping:
    case FrameEvent::Kind::pong:
        if (event.payload.size() > maxControlPayload)
            std::abort();
        break;
    case FrameEvent::Kind::close:
        if (event.code != CloseCode::noStatus && !isValidCloseCode(event.code))
            std::abort();
        break;
    }
}

// `step` 0: everything at once; otherwise at most `step` bytes a call, and
// payloads through payloadSpace() when `direct`.
Seen run(Role role, const char *data, qsizetype size, qsizetype step, bool direct)
{
    FrameReader reader(role, limit);
    Seen seen;
    qsizetype at = 0;
    while (at < size && !reader.failed()) {
        const qsizetype piece = step == 0 ? size - at : std::min(step, size - at);
        qsizetype used;
        const std::span<char> space = direct ? reader.payloadSpace() : std::span<char>();
        if (!space.empty()) {
            used = std::min<qsizetype>(piece, qsizetype(space.size()));
            std::memcpy(space.data(), data + at, size_t(used));
            reader.commitPayload(used);
        } else {
            used = reader.feed(data + at, piece);
        }
        if (used < 0 || used > piece)
            std::abort();
        at += used;
        if (auto event = reader.take()) {
            check(*event);
            seen.events.push_back(std::move(*event));
        } else if (used == 0 && !reader.failed()) {
            std::abort(); // no progress, no event, no fault
        }
    }
    if (reader.failed()) {
        seen.failCode = reader.failCode();
        if (reader.feed(data, size) != 0)
            std::abort(); // a fault is sticky
    }
    return seen;
}

bool same(const Seen &a, const Seen &b)
{
    if (a.failCode != b.failCode || a.events.size() != b.events.size())
        return false;
    for (size_t i = 0; i < a.events.size(); ++i)
        if (a.events[i].kind != b.events[i].kind || a.events[i].text != b.events[i].text
            || a.events[i].payload != b.events[i].payload || a.events[i].code != b.events[i].code)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const Role role = (data[0] & 1) ? Role::host : Role::client;
    const qsizetype step = 1 + (data[1] % 97);
    const auto *bytes = reinterpret_cast<const char *>(data + 2);
    const auto length = qsizetype(size - 2);
    const Seen whole = run(role, bytes, length, 0, false);
    if (!same(whole, run(role, bytes, length, 1, false)) || !same(whole, run(role, bytes, length, step, true)))
        std::abort();
    return 0;
}
