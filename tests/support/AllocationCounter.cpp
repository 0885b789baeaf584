/*
 * Counts the calling thread's heap allocations by replacing malloc, calloc, realloc, free and
 * every global operator new and delete with versions that bump a thread-local counter and then
 * forward to glibc's internal entry points. A ScopedCount takes a snapshot of the counter and
 * raises a thread-local depth. The counter only grows while that depth is above zero, and getCount
 * is the difference from the snapshot. Sanitizer builds leave the replacements out, and
 * isAvailable then reports false.
 */
#include "AllocationCounter.h"

#include <cstddef>
#include <cstdlib>
#include <new>

#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
 // GCC marks sanitizer builds with these macros and Clang answers through __has_feature, so either
 // compiler turns counting off before the default below applies.
 #define QUORVALE_COUNT_ALLOCATIONS 0
#elif defined (__has_feature)
 #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer) || __has_feature (memory_sanitizer)
  #define QUORVALE_COUNT_ALLOCATIONS 0
 #endif
#endif

#ifndef QUORVALE_COUNT_ALLOCATIONS
 #define QUORVALE_COUNT_ALLOCATIONS 1
#endif

namespace
{
// Initial-exec TLS needs no allocation to reach, so the allocator may read it safely.
__attribute__ ((tls_model ("initial-exec"))) thread_local int countingDepth = 0;
// Only ever increases; ScopedCount never resets it, which lets overlapping scopes on one thread
// each take their own difference.
__attribute__ ((tls_model ("initial-exec"))) thread_local long allocationCount = 0;
} // namespace

namespace AllocationCounter
{
bool isAvailable() noexcept { return QUORVALE_COUNT_ALLOCATIONS != 0; }

// Depth is a count, not a flag: with nested scopes it is 2, and the outer scope keeps counting
// after the inner one ends. If the counter is at 5 here and three allocations follow, getCount
// gives 3.
ScopedCount::ScopedCount() noexcept : startCount (allocationCount) { ++countingDepth; }
ScopedCount::~ScopedCount()                                         { --countingDepth; }
long ScopedCount::getCount() const noexcept                         { return allocationCount - startCount; }
} // namespace AllocationCounter

#if QUORVALE_COUNT_ALLOCATIONS

namespace
{
inline void noteAllocation() noexcept
{
    if (countingDepth > 0)
        ++allocationCount;
}
} // namespace

// glibc's own allocator under its internal names: the replacements below count and forward.
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);
extern "C" void __libc_free (void*);

extern "C" void* malloc (size_t size) noexcept
{
    noteAllocation();
    return __libc_malloc (size);
}

extern "C" void* calloc (size_t count, size_t size) noexcept
{
    noteAllocation();
    return __libc_calloc (count, size);
}

// A zero-size call is left uncounted; a null block with a nonzero size, or any resize, counts as
// one allocation.
extern "C" void* realloc (void* block, size_t size) noexcept
{
    if (size > 0)
        noteAllocation();

    return __libc_realloc (block, size);
}

// Frees are never counted, so getCount measures allocations made, not blocks still held.
extern "C" void free (void* block) noexcept
{
    __libc_free (block);
}

namespace
{
// Counts before the attempt, so a failed call is still counted, and in allocate each retry counts
// again: one new-handler run before success makes 2. Size 0 becomes 1 so the result can still be a
// distinct block.
void* allocateOrNull (size_t size, size_t alignment) noexcept
{
    noteAllocation();

    if (size == 0)
        size = 1;

    // Plain new passes alignment 0, which always takes the malloc path; a 64-byte aligned new
    // takes memalign wherever max_align_t is smaller.
    return alignment <= alignof (std::max_align_t) ? __libc_malloc (size)
                                                    : __libc_memalign (alignment, size);
}

void* allocate (size_t size, size_t alignment)
{
    for (;;)
    {
        if (auto* block = allocateOrNull (size, alignment))
            return block;

        // A test program out of memory has nothing better to do than stop.
        if (auto handler = std::get_new_handler())
            handler();
        else
            std::abort();
    }
}
} // namespace

void* operator new (size_t size)                                                { return allocate (size, 0); }
void* operator new[] (size_t size)                                              { return allocate (size, 0); }
void* operator new (size_t size, std::align_val_t a)                            { return allocate (size, (size_t) a); }
void* operator new[] (size_t size, std::align_val_t a)                          { return allocate (size, (size_t) a); }
void* operator new (size_t size, const std::nothrow_t&) noexcept                { return allocateOrNull (size, 0); }
void* operator new[] (size_t size, const std::nothrow_t&) noexcept              { return allocateOrNull (size, 0); }
void* operator new (size_t size, std::align_val_t a, const std::nothrow_t&) noexcept   { return allocateOrNull (size, (size_t) a); }
void* operator new[] (size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateOrNull (size, (size_t) a); }

// Every delete form ignores the size and alignment it is given: blocks from __libc_malloc and
// __libc_memalign are both released by the same free.
void operator delete (void* block) noexcept                                     { __libc_free (block); }
void operator delete[] (void* block) noexcept                                   { __libc_free (block); }
void operator delete (void* block, size_t) noexcept                             { __libc_free (block); }
void operator delete[] (void* block, size_t) noexcept                           { __libc_free (block); }
void operator delete (void* block, std::align_val_t) noexcept                   { __libc_free (block); }
void operator delete[] (void* block, std::align_val_t) noexcept                 { __libc_free (block); }
void operator delete (void* block, size_t, std::align_val_t) noexcept           { __libc_free (block); }
void operator delete[] (void* block, size_t, std::align_val_t) noexcept         { __libc_free (block); }
void operator delete (void* block, const std::nothrow_t&) noexcept              { __libc_free (block); }
void operator delete[] (void* block, const std::nothrow_t&) noexcept            { __libc_free (block); }
void operator delete (void* block, std::align_val_t, const std::nothrow_t&) noexcept   { __libc_free (block); }
void operator delete[] (void* block, std::align_val_t, const std::nothrow_t&) noexcept { __libc_free (block); }

#endif
