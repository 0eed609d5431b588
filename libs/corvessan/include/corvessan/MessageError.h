#pragma once

#include "corvessan/FrameType.h"

#include <QString>

#include <optional>

namespace corvessan {

// Errors of the JSON messages, each with a fixed English message.
struct MessageError {
    enum class Kind {
        EncodeFailed,        // underlying: why the encoder refused
        DecodeFailed,        // underlying: why the decoder refused
        UnknownType,         // typeName: the "type" string
        MismatchedFrameType, // expected: the message's frame type; actual: the frame's
    };

    Kind kind = Kind::DecodeFailed;
    QString underlying;
    // UnknownType, and DecodeFailed wrapping an unknown type: the "type" string.
    std::optional<QString> typeName;
    FrameType expected = FrameType::Exec;
    FrameType actual = FrameType::Exec;

    static MessageError encodeFailed(const QString &underlying);
    static MessageError decodeFailed(const QString &underlying);
    static MessageError unknownType(const QString &type);
    // decodeFailed around an unknownType error.
    static MessageError decodeFailed(const MessageError &unknownType);
    static MessageError mismatchedFrameType(FrameType expected, FrameType actual);

    // For example "Message decode failed: Unknown message type: output".
    QString errorDescription() const;

    friend bool operator==(const MessageError &, const MessageError &) = default;
};

} // namespace corvessan
