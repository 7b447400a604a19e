#pragma once

// Every word of the shared block that two threads (or two modules) touch goes
// through these helpers, so the compiler can neither tear, drop nor reorder the
// accesses. On x86-64 relaxed and acquire/release accesses compile to plain
// moves; only compare-and-swap and fetch-add are locked instructions.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

template <typename T>
inline T linkLoad(const T& field, std::memory_order order = std::memory_order_relaxed) noexcept
{
    return std::atomic_ref<T>(const_cast<T&>(field)).load(order);
}

template <typename T, typename V>
inline void linkStore(T& field, V value, std::memory_order order = std::memory_order_relaxed) noexcept
{
    std::atomic_ref<T>(field).store(static_cast<T>(value), order);
}

// Compare-and-swap; on failure `expected` receives the current value.
template <typename T>
inline bool linkCompareExchange(T& field, T& expected, T desired) noexcept
{
    return std::atomic_ref<T>(field).compare_exchange_strong(expected, desired, std::memory_order_acq_rel,
                                                             std::memory_order_acquire);
}

template <typename T, typename V>
inline T linkFetchAdd(T& field, V delta) noexcept
{
    return std::atomic_ref<T>(field).fetch_add(static_cast<T>(delta), std::memory_order_acq_rel);
}

// Copies a region of the block word by word (regions are 4-byte aligned and a
// multiple of 4 bytes long; anything else is copied byte by byte).
void copyFromShared(void* destination, const void* sharedSource, std::size_t bytes) noexcept;
void copyToShared(void* sharedDestination, const void* source, std::size_t bytes) noexcept;
void fillShared(void* sharedDestination, std::uint8_t value, std::size_t bytes) noexcept;

// ---- sequence counters ----------------------------------------------------
//
// A writer takes the counter from even to odd by compare-and-swap, so two
// writers (two modules' message threads on Linux) never interleave, writes the
// region, then makes the counter even again. Readers copy between two reads of
// the counter and keep the copy only when both reads agree and were even.

// How often a reader spins on an odd counter before it gives up.
inline constexpr int kCounterSpinLimit = 2000;

// How long a writer waits for another writer before it assumes the counter
// was abandoned (a writer that died, or a stale block) and takes it over.
inline constexpr int kAbandonedCounterMillis = 1000;

// Starts a write on the message thread. Waits while another writer holds the
// counter, at most `abandonAfterMillis`; returns the odd value now stored.
std::uint32_t beginSequenceWrite(std::uint32_t& counter, int abandonAfterMillis = kAbandonedCounterMillis) noexcept;

// Starts a write without waiting (audio thread): false when another writer
// holds the counter, in which case nothing was changed.
bool tryBeginSequenceWrite(std::uint32_t& counter, std::uint32_t& oddValue) noexcept;

// Ends a write begun with either function above; a write whose counter was
// taken over meanwhile ends without touching it.
void endSequenceWrite(std::uint32_t& counter, std::uint32_t oddValue) noexcept;

class ScopedSequenceWrite
{
public:
    explicit ScopedSequenceWrite(std::uint32_t& c, int abandonAfterMillis = kAbandonedCounterMillis) noexcept
        : counter(c), oddValue(beginSequenceWrite(c, abandonAfterMillis))
    {
    }
    ~ScopedSequenceWrite() { endSequenceWrite(counter, oddValue); }

    ScopedSequenceWrite(const ScopedSequenceWrite&) = delete;
    ScopedSequenceWrite& operator=(const ScopedSequenceWrite&) = delete;

private:
    std::uint32_t& counter;
    std::uint32_t oddValue;
};

// Reader side.
inline std::uint32_t readCounterBegin(const std::uint32_t& counter) noexcept
{
    return linkLoad(counter, std::memory_order_acquire);
}

// True when nothing was written since `begin` (which must have been even).
inline bool readCounterValidate(const std::uint32_t& counter, std::uint32_t begin) noexcept
{
    std::atomic_thread_fence(std::memory_order_acquire);
    return (begin & 1u) == 0 && linkLoad(counter, std::memory_order_relaxed) == begin;
}

// Spins (with yields) while the counter is odd, at most kCounterSpinLimit
// times. Returns the last value read; it is still odd when the spin gave up.
std::uint32_t waitForEvenCounter(const std::uint32_t& counter) noexcept;
