/*
 * Writes frame headers and turns a received byte stream back into messages and control events.
 * Bytes enter through feed(), which copies them, or are placed directly in payloadSpace() and
 * reported with commitPayload(); both paths end in frameComplete(). That step stores at most one
 * event, and no further input is accepted until take() removes it. Control payloads have a buffer
 * of their own, so a ping can arrive between the fragments of a message without disturbing it. The
 * first failure is kept and stops the reader.
 */
#include "velmorane/WebSocketFrame.h"

#include <algorithm>
#include <cstring>

namespace velmorane::ws {

namespace {

constexpr quint8 finBit = 0x80;
constexpr quint8 reservedBits = 0x70;
constexpr quint8 maskBit = 0x80;

bool isControl(Opcode opcode)
{
    return (static_cast<quint8>(opcode) & 0x08) != 0;
}

// Works on the raw four bits, before the cast to Opcode, so that frameComplete() meets just the
// values its switch handles; 3 to 7 and 11 to 15 are refused.
bool isKnown(quint8 opcode)
{
    return opcode <= 2 || (opcode >= 8 && opcode <= 10);
}

quint64 readBigEndian(const quint8 *bytes, int count)
{
    quint64 value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

} // namespace

// Needs room in out for up to 14 bytes: 2 fixed, 8 of length and 4 of mask. A null mask means an
// unmasked frame. The payload is left to the caller, at the returned offset.
int writeHeader(char *out, Opcode opcode, quint64 length, const quint8 *mask, bool final)
{
    auto *bytes = reinterpret_cast<quint8 *>(out);
    bytes[0] = (final ? finBit : 0) | static_cast<quint8>(opcode);
    const quint8 maskFlag = mask ? maskBit : 0;
    int size = 2;
    // The shortest form is required, and headerComplete() refuses longer ones. A length of 125
    // fits the second byte, while 300 is written as 126, 0x01, 0x2c.
    if (length < 126) {
        bytes[1] = maskFlag | static_cast<quint8>(length);
    } else if (length <= 0xffff) {
        bytes[1] = maskFlag | 126;
        bytes[2] = static_cast<quint8>(length >> 8);
        bytes[3] = static_cast<quint8>(length);
        size = 4;
    } else {
        bytes[1] = maskFlag | 127;
        for (int i = 0; i < 8; ++i)
            bytes[2 + i] = static_cast<quint8>(length >> (56 - 8 * i));
        size = 10;
    }
    if (mask) {
        std::memcpy(bytes + size, mask, 4);
        size += 4;
    }
    return size;
}

// The phase is the payload offset of data[0], so a payload handled in pieces keeps its place in
// the key: at phase 5 the first byte uses mask[1]. XOR undoes itself, so one function both masks
// and unmasks.
void applyMask(char *data, qsizetype size, const quint8 *mask, quint64 phase)
{
    quint8 rotated[8];
    for (int i = 0; i < 8; ++i)
        rotated[i] = mask[(phase + i) % 4];
    quint64 wide;
    // Key and data are loaded by the same memcpy, so neither byte order nor alignment matters.
    // Eight is a multiple of four, so one wide key fits every block.
    std::memcpy(&wide, rotated, 8);
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 chunk;
        std::memcpy(&chunk, data + i, 8);
        chunk ^= wide;
        std::memcpy(data + i, &chunk, 8);
    }
    for (; i < size; ++i)
        data[i] = static_cast<char>(data[i] ^ rotated[i % 8]);
}

// Expects the complete text: a character cut off at the end counts as invalid, while empty input
// is valid.
bool isValidUtf8(const char *data, qsizetype size)
{
    const auto *s = reinterpret_cast<const quint8 *>(data);
    qsizetype i = 0;
    while (i < size) {
        // ASCII runs, eight bytes at a time.
        if (i + 8 <= size) {
            quint64 chunk;
            std::memcpy(&chunk, s + i, 8);
            if ((chunk & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const quint8 lead = s[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int extra;
        quint8 low = 0x80, high = 0xbf; // the allowed range of the second byte
        // Leads 0xc0 and 0xc1 could encode just values below 0x80, which is overlong, so they fall
        // through to the refusal along with stray continuation bytes.
        if (lead >= 0xc2 && lead <= 0xdf) {
            extra = 1;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            extra = 2;
            if (lead == 0xe0)
                low = 0xa0; // overlong
            else if (lead == 0xed)
                high = 0x9f; // surrogates
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            extra = 3;
            if (lead == 0xf0)
                low = 0x90; // overlong
            else if (lead == 0xf4)
                high = 0x8f; // above U+10FFFF
        } else {
            return false;
        }
        // The remaining size includes the lead byte, so a three-byte character with two bytes left
        // gives 2 <= 2 and fails before anything past the end is read.
        if (size - i <= extra)
            return false;
        if (s[i + 1] < low || s[i + 1] > high)
            return false;
        for (int k = 2; k <= extra; ++k)
            if ((s[i + k] & 0xc0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

bool isValidCloseCode(quint16 code)
{
    if (code >= 3000 && code <= 4999)
        return true;
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1011);
}

FrameReader::FrameReader(Role role, quint64 maxMessageSize) : role_(role), maxMessageSize_(maxMessageSize)
{
}

void FrameReader::fail(quint16 code, const char *reason)
{
    if (failCode_ == 0) {
        failCode_ = code;
        failReason_ = reason;
    }
    message_ = QByteArray();
    control_ = QByteArray();
}

// Returns how many bytes were consumed, which can be fewer than size because it stops at an event
// or a failure. The caller takes the event and calls again with the rest; while an event is
// pending the result is 0.
qsizetype FrameReader::feed(const char *data, qsizetype size)
{
    qsizetype used = 0;
    while (used < size && !failed() && !event_) {
        if (stage_ == Stage::payload) {
            // There is at least one byte of space here, since headerComplete() finishes empty
            // frames itself, so each pass makes progress.
            const std::span<char> space = payloadSpace();
            const qsizetype n = std::min<qsizetype>(qsizetype(space.size()), size - used);
            std::memcpy(space.data(), data + used, size_t(n));
            used += n;
            commitPayload(n);
            continue;
        }
        const int n = int(std::min<qsizetype>(headerNeed_ - headerHave_, size - used));
        std::memcpy(header_ + headerHave_, data + used, size_t(n));
        headerHave_ += n;
        used += n;
        if (headerHave_ < headerNeed_)
            continue;
        // Runs when just the two fixed bytes are in. If more header is due, headerNeed_ is raised
        // and this block is skipped on the next pass, so these checks run once a frame.
        if (headerNeed_ == 2) {
            // The first two bytes: what can be judged before the length.
            const quint8 first = header_[0], second = header_[1];
            if (first & reservedBits)
                return fail(CloseCode::protocolError, "Reserved bits are set"), used;
            if (!isKnown(first & 0x0f))
                return fail(CloseCode::protocolError, "Reserved opcode"), used;
            const auto opcode = static_cast<Opcode>(first & 0x0f);
            const quint8 length7 = second & 0x7f;
            if (isControl(opcode) && (!(first & finBit) || length7 > maxControlPayload))
                return fail(CloseCode::protocolError, "Control frame is fragmented or too long"), used;
            if (opcode == Opcode::continuation && !inMessage_)
                return fail(CloseCode::protocolError, "Continuation frame with nothing to continue"), used;
            if ((opcode == Opcode::text || opcode == Opcode::binary) && inMessage_)
                return fail(CloseCode::protocolError, "New data frame inside a fragmented message"), used;
            const bool masked = (second & maskBit) != 0;
            if (masked != (role_ == Role::host))
                return fail(CloseCode::protocolError,
                            masked ? "Masked frame from the server" : "Unmasked frame from the client"),
                       used;
            // A masked frame with length code 126 needs 2 + 2 + 4 = 8 bytes; an unmasked short one
            // stays at 2 and goes straight on.
            headerNeed_ = 2 + (length7 == 126 ? 2 : length7 == 127 ? 8 : 0) + (masked ? 4 : 0);
            if (headerHave_ < headerNeed_)
                continue;
        }
        headerComplete();
    }
    return used;
}

void FrameReader::headerComplete()
{
    fin_ = (header_[0] & finBit) != 0;
    opcode_ = static_cast<Opcode>(header_[0] & 0x0f);
    masked_ = (header_[1] & maskBit) != 0;
    const quint8 length7 = header_[1] & 0x7f;
    int at = 2;
    if (length7 == 126) {
        length_ = readBigEndian(header_ + 2, 2);
        at = 4;
        if (length_ < 126)
            return fail(CloseCode::protocolError, "Length not in its shortest form");
    } else if (length7 == 127) {
        length_ = readBigEndian(header_ + 2, 8);
        at = 10;
        if (length_ >> 63)
            return fail(CloseCode::protocolError, "Top bit of the length is set");
        if (length_ <= 0xffff)
            return fail(CloseCode::protocolError, "Length not in its shortest form");
    } else {
        length_ = length7;
    }
    if (masked_)
        std::memcpy(mask_, header_ + at, 4);
    payloadHave_ = 0;
    stage_ = Stage::payload;

    if (isControl(opcode_)) {
        control_ = QByteArray(qsizetype(length_), Qt::Uninitialized);
    } else {
        lastDataLength_ = length_;
        const quint64 had = inMessage_ ? quint64(message_.size()) : 0;
        // The limit covers the whole message and is checked before any allocation: with a limit of
        // 1000, 600 bytes held and 500 announced make 1100 and fail.
        if (length_ > maxMessageSize_ || had + length_ > maxMessageSize_)
            return fail(CloseCode::tooBig, "Message is too big");
        // The first fragment decides whether the message is text, because later ones carry the
        // continuation opcode.
        if (!inMessage_) {
            inMessage_ = true;
            messageText_ = opcode_ == Opcode::text;
            message_ = QByteArray(qsizetype(length_), Qt::Uninitialized);
            frameStart_ = 0;
        } else {
            frameStart_ = message_.size();
            message_.resize(frameStart_ + qsizetype(length_));
        }
    }
    // An empty payload brings no commitPayload() that could finish the frame, so it is finished
    // here.
    if (length_ == 0)
        frameComplete();
}

// Gives the exact rest of the current frame's payload, or nothing between frames, with an event
// pending or after a failure. Whoever writes into it must report the count to commitPayload()
// before using the reader otherwise.
std::span<char> FrameReader::payloadSpace()
{
    if (stage_ != Stage::payload || event_ || failed())
        return {};
    const auto left = size_t(length_ - payloadHave_);
    if (isControl(opcode_))
        return {control_.data() + payloadHave_, left};
    return {message_.data() + frameStart_ + qsizetype(payloadHave_), left};
}

// The count must not exceed the span from payloadSpace(), because completion is tested by
// equality.
void FrameReader::commitPayload(qsizetype n)
{
    if (n <= 0)
        return;
    if (masked_) {
        char *at = isControl(opcode_) ? control_.data() + payloadHave_
                                      : message_.data() + frameStart_ + qsizetype(payloadHave_);
        // Must come before payloadHave_ grows, since the old value is the mask phase of this
        // piece.
        applyMask(at, n, mask_, payloadHave_);
    }
    payloadHave_ += quint64(n);
    if (payloadHave_ == length_)
        frameComplete();
}

void FrameReader::frameComplete()
{
    stage_ = Stage::header;
    headerHave_ = 0;
    headerNeed_ = 2;
    switch (opcode_) {
    case Opcode::continuation:
    case Opcode::text:
    case Opcode::binary:
        if (!fin_)
            return;
        // Checked on the joined message, because a character may be split between two fragments.
        if (messageText_ && !isValidUtf8(message_.constData(), message_.size()))
            return fail(CloseCode::invalidData, "Text message is not UTF-8");
        inMessage_ = false;
        event_ = FrameEvent{FrameEvent::Kind::message, messageText_, std::exchange(message_, QByteArray()), 0};
        return;
    case Opcode::ping:
        event_ = FrameEvent{FrameEvent::Kind::ping, false, std::exchange(control_, QByteArray()), 0};
        return;
    case Opcode::pong:
        event_ = FrameEvent{FrameEvent::Kind::pong, false, std::exchange(control_, QByteArray()), 0};
        return;
    case Opcode::close: {
        // One byte cannot hold the 16-bit code. An empty payload is allowed and is reported as
        // noStatus.
        if (control_.size() == 1)
            return fail(CloseCode::protocolError, "Close frame payload too short");
        quint16 code = CloseCode::noStatus;
        QByteArray reason;
        if (control_.size() >= 2) {
            code = quint16(readBigEndian(reinterpret_cast<const quint8 *>(control_.constData()), 2));
            if (!isValidCloseCode(code))
                return fail(CloseCode::protocolError, "Invalid close code");
            reason = control_.mid(2);
            if (!isValidUtf8(reason.constData(), reason.size()))
                return fail(CloseCode::invalidData, "Close reason is not UTF-8");
        }
        control_ = QByteArray();
        event_ = FrameEvent{FrameEvent::Kind::close, false, std::move(reason), code};
        return;
    }
    }
}

std::optional<FrameEvent> FrameReader::take()
{
    return std::exchange(event_, std::nullopt);
}

} // namespace velmorane::ws
