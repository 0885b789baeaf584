#pragma once

/** Counts the heap allocations that the calling thread makes while a ScopedCount is alive.

    The program that links AllocationCounter.cpp replaces the global operator new and delete and,
    outside sanitizer builds, malloc, calloc and realloc too (the framework's containers grow with
    realloc, not with new). Only the thread that holds a ScopedCount is counted, so a test can
    count what one processBlock call allocates on the rendering thread while other threads
    allocate freely.

    Sanitizer runtimes own the allocator themselves; there the replacement is left out and
    isAvailable() is false, so tests skip their allocation checks rather than report nothing.
*/
namespace AllocationCounter
{
bool isAvailable() noexcept;

class ScopedCount
{
public:
    ScopedCount() noexcept;
    ~ScopedCount();

    ScopedCount (const ScopedCount&) = delete;
    ScopedCount& operator= (const ScopedCount&) = delete;

    /** Allocations made by this thread since this object was made. */
    long getCount() const noexcept;

private:
    long startCount;
};
} // namespace AllocationCounter
