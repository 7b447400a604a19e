#pragma once

// Counts the allocations and releases that a thread makes while it is
// counting, whoever makes them: the test program's own code, a plug-in
// module it loaded, or the C and C++ runtimes on their behalf. A program
// linked with AllocationCount.cpp replaces the C library's allocation
// functions and the C++ ones, and exports them, so that a module's calls
// reach them as well (under a sanitizer, which brings its own, it installs
// the sanitizer's allocation hooks instead). Linux only.
//
// Threads: a thread counts only its own allocations, between its own start
// and stop; one thread at a time. takeAllocationTally on any thread while
// none counts.

#include <cstddef>
#include <string>
#include <vector>

// The calling thread counts from the first call until the second.
void startCountingAllocations() noexcept;
void stopCountingAllocations() noexcept;

struct AllocationTally
{
    struct Allocation
    {
        std::size_t bytes = 0;
        // The file of the code that asked for it (the program or a loaded
        // module), as the dynamic loader names it; empty where it is not
        // known (under a sanitizer).
        std::string caller;
    };

    std::vector<Allocation> allocations; // the first few hundred, in order
    long allocationCount = 0;
    long releaseCount = 0;

    // Allocations made by code in a file whose name contains `fileName`.
    long madeBy(const std::string& fileName) const;
    // One line, e.g. "3 allocations (8 B by x.so, 16 B by y, ...) and 2 releases".
    std::string describe() const;
};

// What was counted since the last call, which starts the count afresh.
AllocationTally takeAllocationTally();

// Whether each allocation names its caller (not under a sanitizer).
bool allocationCallersAreKnown() noexcept;
