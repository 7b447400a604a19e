#pragma once

// Faults a test puts into one thread's allocations. An executable that links
// AllocationFaults.cpp allocates through it: it replaces the global
// allocation functions (under a sanitizer, which brings its own, it installs
// the sanitizer's allocation hook instead). Other threads are not affected.

#include <cstddef>

// Makes the calling thread slow, as a loaded machine does, at the points
// where it allocates: while an object of this class lives on a thread, each
// allocation of that thread first waits a while.
class ScopedSlowAllocations
{
public:
    explicit ScopedSlowAllocations(int pauseMicros);
    ~ScopedSlowAllocations();

    ScopedSlowAllocations(const ScopedSlowAllocations&) = delete;
    ScopedSlowAllocations& operator=(const ScopedSlowAllocations&) = delete;

private:
    int previous;
};

// Memory that runs out part of the way through a piece of work: while an
// object of this class lives on a thread, the first allocation there of
// exactly `bytes` throws std::bad_alloc, as operator new does when memory
// runs out; every other allocation, and every one after it, goes through.
// A sanitizer's hook cannot make an allocation fail: there, isAvailable is
// false and nothing fails.
class ScopedFailingAllocation
{
public:
    explicit ScopedFailingAllocation(std::size_t bytes) noexcept;
    ~ScopedFailingAllocation();

    ScopedFailingAllocation(const ScopedFailingAllocation&) = delete;
    ScopedFailingAllocation& operator=(const ScopedFailingAllocation&) = delete;

    // True once the allocation has failed.
    bool hasFailed() const noexcept;

    static bool isAvailable() noexcept;
};
