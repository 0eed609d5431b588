#pragma once

// PassthroughTransform: the identity transform; both directions return their
// argument unchanged and never fail. Encryption happens above the transport,
// in the secure channel.

#include "velmorane/ConnectionTransform.h"

namespace velmorane {

class PassthroughTransform final : public ConnectionTransform {
public:
    PassthroughTransform() = default;
    Result<QByteArray> encode(const QByteArray &data) const override { return data; }
    Result<QByteArray> decode(const QByteArray &data) const override { return data; }
};

} // namespace velmorane
