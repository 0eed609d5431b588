#pragma once

#include <cstdint>

// Counts heap allocations (malloc, calloc, realloc, and with them operator
// new, Qt's and OpenSSL's buffers) made while counting is on, on any thread.
// Not available in sanitizer builds, which own malloc themselves.
namespace alloccount {

bool available();
void start();
std::uint64_t stop(); // allocations since start()

} // namespace alloccount
