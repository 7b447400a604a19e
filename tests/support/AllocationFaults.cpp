/*
 * Replaces the global operator new and delete, or under a sanitizer installs its allocation hook,
 * so that a test can make one thread's allocations busy-wait first and make one allocation of a
 * chosen size throw. The two scoped classes only set thread-local variables, which the allocation
 * path reads on every call.
 */
#include "AllocationFaults.h"

#include "support/SanitizerAllocator.h"

#include <chrono>
#include <cstdlib>
#include <new>

namespace
{
thread_local int pauseMicrosBeforeAllocating = 0;
thread_local std::size_t failingSize = 0; // 0: no allocation fails
// Set by the first matching allocation, so later ones of the same size go through.
thread_local bool failed = false;

// A busy wait: the thread stays where it is, as one preempted there would.
void pauseIfSlowed() noexcept
{
    if (pauseMicrosBeforeAllocating <= 0)
        return;
    // steady_clock keeps clock adjustments from stretching or cutting short the pause.
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(pauseMicrosBeforeAllocating);
    while (std::chrono::steady_clock::now() < until)
    {
    }
}
} // namespace

// Saving the previous pause lets nested scopes restore the outer one.
ScopedSlowAllocations::ScopedSlowAllocations(int pauseMicros) : previous(pauseMicrosBeforeAllocating)
{
    pauseMicrosBeforeAllocating = pauseMicros;
}

ScopedSlowAllocations::~ScopedSlowAllocations() { pauseMicrosBeforeAllocating = previous; }

ScopedFailingAllocation::ScopedFailingAllocation(std::size_t bytes) noexcept
{
    failingSize = bytes;
    // Clearing the flag arms one fresh failure for each object.
    failed = false;
}

ScopedFailingAllocation::~ScopedFailingAllocation() { failingSize = 0; }

bool ScopedFailingAllocation::hasFailed() const noexcept { return failed; }

#if defined(CORVANE_SANITIZER_ALLOCATOR)

bool ScopedFailingAllocation::isAvailable() noexcept { return false; }

// The sanitizers bring their own allocation functions; they call hooks on
// every allocation instead.
namespace
{
void onAllocation(const volatile void*, std::size_t) { pauseIfSlowed(); }
void onRelease(const volatile void*) {}

// The sanitizers take the two hooks together or neither.
[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks(onAllocation, onRelease);
} // namespace

#else

bool ScopedFailingAllocation::isAvailable() noexcept { return true; }

namespace
{
void* allocate(std::size_t size)
{
    pauseIfSlowed();
    if (size == failingSize && ! failed)
    {
        failed = true;
        throw std::bad_alloc();
    }
    // A zero-byte request asks for one byte so that a non-null pointer results.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateOrNull(std::size_t size) noexcept
{
    try
    {
        // The injected failure and a real one both become null for the nothrow forms.
        return allocate(size);
    }
    catch (...)
    {
        return nullptr;
    }
}
} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
// Frees with std::free, matching the std::malloc in allocate.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

#endif
