#pragma once

// WebSocket framing (version 13), without any I/O: a header writer, the
// masking of a payload and an incremental reader of the frames one end
// receives.
//
//     char header[ws::maxHeaderSize];
//     const int n = ws::writeHeader(header, ws::Opcode::binary, payload.size(), nullptr); // host: unmasked
//
//     ws::FrameReader reader(ws::Role::client, WebSocketLimits::maxMessageSize);
//     while (size > 0 && !reader.failed()) {
//         const qsizetype used = reader.feed(data, size);
//         data += used, size -= used;
//         if (auto event = reader.take()) handle(*event);
//     }
//
// The reader checks, in this order, each frame as its header completes:
// reserved bits (1002), a reserved opcode (1002), a control frame that is
// fragmented or longer than 125 bytes (1002), a continuation with nothing to
// continue or a new data frame inside a fragmented message (1002), the mask
// bit (a host receives masked frames only, a client unmasked ones: 1002), a
// length not in its shortest form or with the top bit set (1002), and the
// message growing past the limit (1009). A whole text message must be UTF-8
// (1007); a close frame's payload is empty or a valid code and a UTF-8
// reason (1002, 1007). Control frames may come between the fragments of a
// message. The first fault is sticky: failed() stays true and feed()
// consumes nothing more.
//
// A data frame's payload is written straight into the message being built:
// payloadSpace() lets the caller read from its socket into it, and
// commitPayload() unmasks what was written there.

#include <QByteArray>
#include <QtGlobal>

#include <optional>
#include <span>

namespace velmorane::ws {

enum class Opcode : quint8 { continuation = 0, text = 1, binary = 2, close = 8, ping = 9, pong = 10 };

// Which end reads: the host receives masked frames, the client unmasked ones.
enum class Role { host, client };

namespace CloseCode {
inline constexpr quint16 normal = 1000;
inline constexpr quint16 protocolError = 1002;
inline constexpr quint16 noStatus = 1005; // a close frame without a code
inline constexpr quint16 abnormal = 1006; // the stream ended without a close frame
inline constexpr quint16 invalidData = 1007;
inline constexpr quint16 tooBig = 1009;
} // namespace CloseCode

inline constexpr int maxHeaderSize = 14;
inline constexpr int maxControlPayload = 125;

// Writes a frame's header for `length` payload bytes into `out` (room for
// maxHeaderSize) and returns its size; `mask` (4 bytes) is written after the
// length when given; `final` sets the FIN bit.
int writeHeader(char *out, Opcode opcode, quint64 length, const quint8 *mask, bool final = true);

// XORs `data` with `mask`, starting at `phase` (the offset into the frame's
// payload, modulo 4).
void applyMask(char *data, qsizetype size, const quint8 *mask, quint64 phase = 0);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const char *data, qsizetype size);

// A close code a peer may send.
bool isValidCloseCode(quint16 code);

struct FrameEvent {
    enum class Kind { message, ping, pong, close };
    Kind kind = Kind::message;
    bool text = false;  // message: arrived as text
    QByteArray payload; // message, ping, pong: the payload; close: the reason
    quint16 code = 0;   // close: the code (noStatus when none was sent)
};

class FrameReader {
public:
    FrameReader(Role role, quint64 maxMessageSize);

    // Consumes bytes of the stream; stops early once an event is ready, so
    // take() it before feeding more. Returns how many bytes it took.
    qsizetype feed(const char *data, qsizetype size);

    // Inside a data frame's payload with no event waiting: where the next
    // payload bytes go (empty otherwise).
    std::span<char> payloadSpace();
    // Takes `n` bytes the caller wrote at the start of payloadSpace().
    void commitPayload(qsizetype n);

    std::optional<FrameEvent> take();

    // The payload length of the last data frame whose header was read.
    quint64 lastDataFrameLength() const { return lastDataLength_; }

    bool failed() const { return failCode_ != 0; }
    quint16 failCode() const { return failCode_; }
    const char *failReason() const { return failReason_; }

private:
    enum class Stage { header, payload };

    void headerComplete();
    void frameComplete();
    void fail(quint16 code, const char *reason);

    const Role role_;
    const quint64 maxMessageSize_;

    Stage stage_ = Stage::header;
    quint8 header_[maxHeaderSize] = {};
    int headerHave_ = 0;
    int headerNeed_ = 2;

    // The frame being read.
    bool fin_ = false;
    Opcode opcode_ = Opcode::binary;
    bool masked_ = false;
    quint8 mask_[4] = {};
    quint64 length_ = 0;
    quint64 payloadHave_ = 0;
    quint64 lastDataLength_ = 0;

    // The data message being built, and its fragments' opcode.
    bool inMessage_ = false;
    bool messageText_ = false;
    QByteArray message_;
    qsizetype frameStart_ = 0; // where the current data frame's payload starts in message_
    QByteArray control_;

    std::optional<FrameEvent> event_;
    quint16 failCode_ = 0;
    const char *failReason_ = "";
};

} // namespace velmorane::ws
