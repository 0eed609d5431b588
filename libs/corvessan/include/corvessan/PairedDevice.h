#pragma once

#include "corvessan/DecodingError.h"
#include "corvessan/Result.h"
#include "corvessan/TimePoint.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace corvessan {

// A device paired with this host, identified by its id. Only lastSeenAt
// changes after pairing.
struct PairedDevice {
    QString id;
    QString tokenHash;
    std::optional<QString> deviceName;
    TimePoint pairedAt;
    std::optional<TimePoint> lastSeenAt;

    // Keys are the field names; times are seconds since 1970; deviceName and
    // lastSeenAt are written only when present.
    QByteArray toJson() const;
    static Result<PairedDevice, DecodingError> fromJson(QByteArrayView json);

    friend bool operator==(const PairedDevice &, const PairedDevice &) = default;
};

} // namespace corvessan
