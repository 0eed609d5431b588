#pragma once

// The outcome of an operation that can fail: either a value or an error.
// Errors travel as values at the library's edges; nothing here throws.
//
//   Result<QByteArray, CryptoError> box = cipher.seal(text, nonce, aad);
//   if (!box)
//       report(box.error());
//
// It is the base library's Result (see base/Result.h).

#include "base/Result.h"

namespace corvessan {

template <class T, class E>
using Result = base::Result<T, E>;

} // namespace corvessan
