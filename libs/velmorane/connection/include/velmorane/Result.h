#pragma once

// Result<T>: either a value or a velmorane::Error. Errors travel as values at
// the library's edges; nothing here throws.
//
//     velmorane::Result<QByteArray> out = transform.encode(data);
//     if (!out)
//         done(out.error());
//
// Result<void> carries only success or an Error; a ConnectionError is taken
// as the Error it converts to. It is the base library's Result with this
// Error (see base/Result.h).

#include "base/Result.h"
#include "velmorane/Error.h"

namespace velmorane {

template <typename T>
using Result = base::Result<T, Error>;

} // namespace velmorane
