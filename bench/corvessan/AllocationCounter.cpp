/*
 * Counts the heap allocations of the process by defining malloc, calloc, realloc and free itself
 * and passing each call on to glibc. The first three go through note(), which adds one only
 * between start() and stop(). The state is a pair of atomics, since any thread may allocate. Where
 * a sanitizer is detected the replacements are left out and available() returns false, so callers
 * ask it first.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define COUNTER_DISABLED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define COUNTER_DISABLED 1
#endif
#endif

namespace {
std::atomic<bool> g_counting{false};
std::atomic<std::uint64_t> g_allocations{0};

inline void note()
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

namespace alloccount {

#ifdef COUNTER_DISABLED
bool available()
{
    return false;
}
#else
bool available()
{
    return true;
}
#endif

void start()
{
    // Cleared before counting is switched on, so no counted allocation is wiped.
    g_allocations.store(0);
    g_counting.store(true);
}

std::uint64_t stop()
{
    g_counting.store(false);
    return g_allocations.load();
}

} // namespace alloccount

#ifndef COUNTER_DISABLED
// glibc's own entry points; the definitions below take the place of malloc
// and friends for the whole process, shared libraries included.
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);

void *malloc(size_t size)
{
    note();
    return __libc_malloc(size);
}

void *calloc(size_t count, size_t size)
{
    note();
    return __libc_calloc(count, size);
}

void *realloc(void *pointer, size_t size)
{
    note();
    return __libc_realloc(pointer, size);
}

void free(void *pointer)
{
    __libc_free(pointer);
}
}
#endif
