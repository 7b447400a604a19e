#pragma once

// Makes the calling thread slow, as a loaded machine does, at the points
// where it allocates: while an object of this class lives on a thread, each
// allocation of that thread first waits a while. The stress executable
// replaces the global allocation functions for this (under a sanitizer, it
// installs the sanitizer's allocation hook); other threads are not affected.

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
