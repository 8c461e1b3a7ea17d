// tamrun's allocation functions: blocks of two megabytes and more are taken
// in whole huge pages.
//
// A long script is held several times over while it runs (read, parsed,
// prepared, echoed), each copy a fresh block of many megabytes. Touched in
// 4 KiB pages, such a block costs a page fault every 4 KiB, and on a virtual
// machine those faults took more time than the work itself. In huge pages the
// same block costs one fault every 2 MiB. Smaller blocks come from malloc as
// before, so a short script costs what it did.
//
// Every block is released with free(): the huge-page blocks are free()'s
// too, so no delete needs to know which way a block came.

#include <cstdlib>
#include <new>

#include "libs/lua/qvstatements.h"

namespace {

void *allocate(std::size_t size) noexcept
{
    if (size < kHugePageBytes)
        return std::malloc(size == 0 ? 1 : size);
    return allocateHugePageBlock(size);
}

} // namespace

void *operator new(std::size_t size)
{
    for (;;) {
        if (void *block = allocate(size))
            return block;
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

void *operator new[](std::size_t size) { return ::operator new(size); }

void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    return ::operator new(size, std::nothrow);
}

void operator delete(void *block) noexcept { std::free(block); }
void operator delete[](void *block) noexcept { std::free(block); }
void operator delete(void *block, std::size_t) noexcept { std::free(block); }
void operator delete[](void *block, std::size_t) noexcept { std::free(block); }
void operator delete(void *block, const std::nothrow_t &) noexcept { std::free(block); }
void operator delete[](void *block, const std::nothrow_t &) noexcept { std::free(block); }
