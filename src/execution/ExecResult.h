#pragma once

// ExecResult<T>: the outcome of a run, either a value or an ExecutionError
// (base::Result with the execution error as its error type).
//
//     executor.run("ls", 10.0, [](ExecResult<QString> result) {
//         if (result)
//             show(*result);
//         else
//             show("❌ " + result.error().description);
//     });

#include "base/Result.h"
#include "execution/ExecutionError.h"

namespace vazu {

template <typename T>
using ExecResult = base::Result<T, ExecutionError>;

} // namespace vazu
