/*
 * Hands out zeroed read-write pages straight from the system; failure throws std::bad_alloc, and
 * freeing null does nothing.
 */
#include "platform/Memory.h"

#include <new>
#include <windows.h>

void* AllocatePages(std::size_t bytes) {
    void* pages = ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!pages)
        throw std::bad_alloc();
    return pages;
}

// MEM_RELEASE gives back the whole reservation and demands a size of 0, so the byte count is
// unused.
void FreePages(void* pages, std::size_t) noexcept {
    if (pages)
        ::VirtualFree(pages, 0, MEM_RELEASE);
}
