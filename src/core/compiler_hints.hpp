// Hints to the compiler, kept here so that the reason for each is written down once.
#pragma once

#include <cstddef>

// Inlines a function (written before `inline`) or a lambda (after its parameters) whatever the
// compiler's own weighing says. Needed for a function whose only work is to fetch memory ahead
// (core::fetch_ahead below): GCC deems such a function to have no effect and drops the calls
// to it, fetches and all, unless it is inlined. Also for the few lambdas run once for every
// line of a map, which GCC would otherwise call from the loop that runs them.
#define QL_ALWAYS_INLINE __attribute__((always_inline))

namespace core {

// Asks the processor to start bringing the cache line at `p` in for reading; it returns at
// once. For data another thread wrote (and holds in its own cache) that this thread will read
// shortly: fetched when it is needed, each piece would wait for its transfer in turn.
QL_ALWAYS_INLINE inline void fetch_ahead(const void* p) { __builtin_prefetch(p, 0, 1); }

// The same for every cache line of [from, from + bytes).
QL_ALWAYS_INLINE inline void fetch_ahead(const void* from, std::size_t bytes) {
    const char* const p = static_cast<const char*>(from);
    for (std::size_t at = 0; at < bytes; at += 64) __builtin_prefetch(p + at, 0, 1);
}

}  // namespace core
