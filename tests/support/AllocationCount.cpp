/*
 * Replaces the C library's allocation functions and the C++ operator new and delete, or under a
 * sanitizer installs its malloc and free hooks, so that each allocation and release passes through
 * noteAllocation or noteRelease before reaching glibc's allocator under its __libc_ names.
 * Recording happens only while the calling thread's thread-local flag is set between
 * startCountingAllocations and stopCountingAllocations. The counts are process-wide atomics, and
 * the first kKept allocations also keep their size and return address in fixed arrays.
 * takeAllocationTally reads and resets the counters, then turns each kept address into its
 * module's file name, which madeBy and describe read.
 */
#include "AllocationCount.h"
#include "SanitizerAllocator.h"

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace
{
// Plain data only: the allocation functions may run before any constructor.
thread_local bool counting = false;

// Only the first 512 allocations of a count keep their size and caller; later ones are only
// counted, so 600 allocations give allocationCount 600 but 512 kept entries.
constexpr std::size_t kKept = 512;
std::array<std::size_t, kKept> keptBytes {};
std::array<const void*, kKept> keptCallers {};
std::atomic<long> allocationCount { 0 };
std::atomic<long> releaseCount { 0 };

void noteAllocation(std::size_t bytes, const void* caller) noexcept
{
    // The flag is thread-local, so allocations made by other threads pass through uncounted.
    if (! counting)
        return;
    // fetch_add returns the count before the increment, so the first allocation writes slot 0 and
    // each allocation gets a slot of its own.
    const auto index = static_cast<std::size_t>(allocationCount.fetch_add(1));
    if (index < kKept)
    {
        keptBytes[index] = bytes;
        keptCallers[index] = caller;
    }
}

void noteRelease(const void* pointer) noexcept
{
    // A null release is not counted, since freeing or deleting null releases nothing.
    if (counting && pointer != nullptr)
        releaseCount.fetch_add(1);
}

std::string fileOf(const void* code)
{
    Dl_info info {};
    // dladdr maps a code address to the loaded object that contains it; a null address or one it
    // cannot place yields an empty name.
    if (code == nullptr || dladdr(code, &info) == 0 || info.dli_fname == nullptr)
        return {};
    const std::string path = info.dli_fname;
    // Keeps what follows the last slash: "/a/b/x.so" gives "x.so". With no slash, npos plus one
    // wraps to 0 and the whole name is kept.
    return path.substr(path.find_last_of('/') + 1);
}
} // namespace

void startCountingAllocations() noexcept { counting = true; }

void stopCountingAllocations() noexcept { counting = false; }

long AllocationTally::madeBy(const std::string& fileName) const
{
    long made = 0;
    // Only kept allocations are searched, and the match is a substring, so "x" also matches
    // "libx.so".
    for (const auto& allocation : allocations)
        if (allocation.caller.find(fileName) != std::string::npos)
            ++made;
    return made;
}

std::string AllocationTally::describe() const
{
    std::string text = std::to_string(allocationCount) + " allocations";
    if (! allocations.empty())
    {
        text += " (";
        // At most 8 entries are listed; with 10 kept, the first 8 appear and ", ...)" closes the
        // list.
        for (std::size_t i = 0; i < allocations.size() && i < 8; ++i)
            text += (i > 0 ? ", " : "") + std::to_string(allocations[i].bytes) + " B"
                + (allocations[i].caller.empty() ? "" : " by " + allocations[i].caller);
        text += allocations.size() > 8 ? ", ...)" : ")";
    }
    return text + " and " + std::to_string(releaseCount) + " releases";
}

bool allocationCallersAreKnown() noexcept
{
#if defined(CORVANE_SANITIZER_ALLOCATOR)
    // The sanitizer hooks pass no caller, so every kept caller is empty.
    return false;
#else
    return true;
#endif
}

AllocationTally takeAllocationTally()
{
    AllocationTally tally;
    // exchange reads each counter and zeroes it in one step, so the next count starts from zero.
    tally.allocationCount = allocationCount.exchange(0);
    tally.releaseCount = releaseCount.exchange(0);
    // Bounded by the count as well as kKept, because slots past the count still hold entries from
    // an earlier count.
    for (std::size_t i = 0; i < static_cast<std::size_t>(tally.allocationCount) && i < kKept; ++i)
        tally.allocations.push_back({ keptBytes[i], fileOf(keptCallers[i]) });
    return tally;
}

#if defined(CORVANE_SANITIZER_ALLOCATOR)

// The sanitizers bring their own allocation functions and call these hooks
// on every allocation and release, in any module of the process.
namespace
{
void onAllocation(const volatile void*, std::size_t bytes) { noteAllocation(bytes, nullptr); }
void onRelease(const volatile void* pointer) { noteRelease(const_cast<const void*>(pointer)); }

// Runs during static initialization; the result is stored only so that the call happens.
[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks(onAllocation, onRelease);
} // namespace

#else

// glibc's own allocator, under the names it keeps for a program that
// replaces the public ones.
extern "C"
{
    // Calling glibc's internal names reaches its allocator without recursing into the replacements
    // below.
    void* __libc_malloc(std::size_t) noexcept;
    void __libc_free(void*) noexcept;
    void* __libc_calloc(std::size_t, std::size_t) noexcept;
    void* __libc_realloc(void*, std::size_t) noexcept;
    void* __libc_memalign(std::size_t, std::size_t) noexcept;
    void* __libc_valloc(std::size_t) noexcept;
    void* __libc_pvalloc(std::size_t) noexcept;
}

// The address this function will return to, which lies in the code that called malloc or new;
// fileOf later names its module.
#define CORVANE_CALLER __builtin_return_address(0)

extern "C"
{
    void* malloc(std::size_t bytes) noexcept
    {
        noteAllocation(bytes, CORVANE_CALLER);
        return __libc_malloc(bytes);
    }

    void free(void* pointer) noexcept
    {
        noteRelease(pointer);
        __libc_free(pointer);
    }

    void* calloc(std::size_t count, std::size_t bytes) noexcept
    {
        // calloc is recorded as its total size, count times bytes.
        noteAllocation(count * bytes, CORVANE_CALLER);
        return __libc_calloc(count, bytes);
    }

    void* realloc(void* pointer, std::size_t bytes) noexcept
    {
        // realloc is recorded as an allocation of its new size; the release of the old block is
        // not counted.
        noteAllocation(bytes, CORVANE_CALLER);
        return __libc_realloc(pointer, bytes);
    }

    void* memalign(std::size_t alignment, std::size_t bytes) noexcept
    {
        noteAllocation(bytes, CORVANE_CALLER);
        return __libc_memalign(alignment, bytes);
    }

    void* aligned_alloc(std::size_t alignment, std::size_t bytes) noexcept
    {
        noteAllocation(bytes, CORVANE_CALLER);
        return __libc_memalign(alignment, bytes);
    }

    int posix_memalign(void** result, std::size_t alignment, std::size_t bytes) noexcept
    {
        noteAllocation(bytes, CORVANE_CALLER);
        // The alignment must be a multiple of the pointer size and a power of two: 24 passes the
        // first test on a 64-bit system but fails the second, since 24 & 23 is 16, and result is
        // left untouched.
        if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        void* made = __libc_memalign(alignment, bytes);
        if (made == nullptr)
            return ENOMEM;
        *result = made;
        return 0;
    }

    void* valloc(std::size_t bytes) noexcept
    {
        noteAllocation(bytes, CORVANE_CALLER);
        return __libc_valloc(bytes);
    }

    void* pvalloc(std::size_t bytes) noexcept
    {
        noteAllocation(bytes, CORVANE_CALLER);
        return __libc_pvalloc(bytes);
    }
}

// The C++ allocation functions, so that the code calling `new` is the one
// named, rather than the C++ runtime's own operator new.
namespace
{
void* allocateFor(std::size_t bytes, const void* caller)
{
    noteAllocation(bytes, caller);
    // A zero-byte request asks for one byte so that new still returns a non-null pointer; null
    // from glibc becomes std::bad_alloc, as operator new requires.
    if (void* made = __libc_malloc(bytes == 0 ? 1 : bytes))
        return made;
    throw std::bad_alloc();
}

void* allocateAlignedFor(std::size_t bytes, std::align_val_t alignment, const void* caller)
{
    noteAllocation(bytes, caller);
    if (void* made = __libc_memalign(static_cast<std::size_t>(alignment), bytes == 0 ? 1 : bytes))
        return made;
    throw std::bad_alloc();
}

void release(void* pointer) noexcept
{
    noteRelease(pointer);
    __libc_free(pointer);
}
} // namespace

// The caller is taken here rather than in allocateFor, so it points into the code that used new.
void* operator new(std::size_t bytes) { return allocateFor(bytes, CORVANE_CALLER); }
void* operator new[](std::size_t bytes) { return allocateFor(bytes, CORVANE_CALLER); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept
{
    noteAllocation(bytes, CORVANE_CALLER);
    // The nothrow forms return null on failure instead of throwing.
    return __libc_malloc(bytes == 0 ? 1 : bytes);
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept
{
    noteAllocation(bytes, CORVANE_CALLER);
    return __libc_malloc(bytes == 0 ? 1 : bytes);
}
void* operator new(std::size_t bytes, std::align_val_t alignment)
{
    return allocateAlignedFor(bytes, alignment, CORVANE_CALLER);
}
void* operator new[](std::size_t bytes, std::align_val_t alignment)
{
    return allocateAlignedFor(bytes, alignment, CORVANE_CALLER);
}
// Every delete form, sized or aligned, frees through __libc_free, because every block came from
// glibc.
void operator delete(void* pointer) noexcept { release(pointer); }
void operator delete[](void* pointer) noexcept { release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { release(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { release(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { release(pointer); }
void operator delete(void* pointer, std::align_val_t) noexcept { release(pointer); }
void operator delete[](void* pointer, std::align_val_t) noexcept { release(pointer); }
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept { release(pointer); }
void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept { release(pointer); }

#endif
