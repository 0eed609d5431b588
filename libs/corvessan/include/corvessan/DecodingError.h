#pragma once

#include <QString>

namespace corvessan {

// Why a JSON record could not be read: not JSON, not an object, a missing
// required key, a value of the wrong JSON type or out of range, or a value
// that is not one of the allowed ones.
struct DecodingError {
    QString description;

    QString errorDescription() const { return description; }
    friend bool operator==(const DecodingError &, const DecodingError &) = default;
};

} // namespace corvessan
