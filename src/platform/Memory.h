#pragma once

#include <cstddef>
#include <memory>

#if defined(_MSC_VER) && !defined(__clang__)
#include <xmmintrin.h>
#endif

// Pages straight from the system, readable and writable, for large tables: they come zeroed
// and are released whole. Throws std::bad_alloc when the system has none.
void* AllocatePages(std::size_t bytes);
void FreePages(void* pages, std::size_t bytes) noexcept;

struct PageRelease {
    std::size_t bytes = 0;
    void operator()(char* pages) const noexcept { FreePages(pages, bytes); }
};
using PageBlock = std::unique_ptr<char[], PageRelease>;

inline PageBlock AllocatePageBlock(std::size_t bytes) {
    return PageBlock(static_cast<char*>(AllocatePages(bytes)), PageRelease{bytes});
}

// Asks the memory for the cache line holding address ahead of a read; only a hint.
inline void PrefetchRead(const void* address) {
#if defined(_MSC_VER) && !defined(__clang__)
    _mm_prefetch(static_cast<const char*>(address), _MM_HINT_T0);
#else
    __builtin_prefetch(address);
#endif
}
