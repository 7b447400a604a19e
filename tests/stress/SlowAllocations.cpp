/*
 * Replaces the global new and delete so each allocation can first sleep for a per-thread pause.
 * ScopedSlowAllocations sets that pause for its lifetime and then restores the earlier value, so
 * scopes can nest.
 */
#include "SlowAllocations.h"

#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

namespace
{
thread_local int pauseMicrosBeforeAllocating = 0;

void* allocate(std::size_t size)
{
    if (pauseMicrosBeforeAllocating > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(pauseMicrosBeforeAllocating));

    // A zero-size request asks malloc for 1 byte, so new still returns a distinct non-null
    // pointer.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

ScopedSlowAllocations::ScopedSlowAllocations(int pauseMicros) : previous(pauseMicrosBeforeAllocating)
{
    pauseMicrosBeforeAllocating = pauseMicros;
}

ScopedSlowAllocations::~ScopedSlowAllocations() { pauseMicrosBeforeAllocating = previous; }

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// The nothrow forms turn bad_alloc into nullptr.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate(size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
// Each replaced new uses malloc, so each delete frees.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
