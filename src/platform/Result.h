#pragma once

// Result<T>: either a value or an Error with a human-readable description.
//
// The error value at library edges. Use it wherever an operation can fail and
// the caller needs the reason (file reads, decoding, writes):
//
//     vazu::platform::Result<QByteArray> data = readWholeFile(path);
//     if (!data)
//         log(prefix + data.error().description);
//     else
//         use(*data);
//
// Result<void> carries no value, only success or an Error. It is the base
// library's Result with this Error (see base/Result.h).

#include "base/Result.h"

#include <QString>

#include <utility>

namespace vazu::platform {

struct Error {
    QString description;
};

template <typename T>
using Result = base::Result<T, Error>;

inline Error makeError(QString description)
{
    return Error{std::move(description)};
}

} // namespace vazu::platform
