#include "platform/Memory.h"

#include <new>
#include <sys/mman.h>

void* AllocatePages(std::size_t bytes) {
    // Populated at once: the table fills the block right away, and one fault per block is
    // far cheaper than one per page.
    void* pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (pages == MAP_FAILED)
        throw std::bad_alloc();
    return pages;
}

void FreePages(void* pages, std::size_t bytes) noexcept {
    if (pages)
        ::munmap(pages, bytes);
}
