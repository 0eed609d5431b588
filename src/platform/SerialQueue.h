#pragma once

// The serial queue lives in the base library (see base/SerialQueue.h); the
// platform layer's users keep its old name.

#include "base/SerialQueue.h"

namespace vazu::platform {

using SerialQueue = base::SerialQueue;

} // namespace vazu::platform
