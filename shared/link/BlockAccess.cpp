#include "BlockAccess.h"

#include "platform/Platform.h"

#include <algorithm>

namespace
{
bool isWordRegion(const void* a, const void* b, std::size_t bytes) noexcept
{
    const auto mask = std::uintptr_t { 3 };
    return ((reinterpret_cast<std::uintptr_t>(a) | reinterpret_cast<std::uintptr_t>(b) | bytes) & mask) == 0;
}
} // namespace

void copyFromShared(void* destination, const void* sharedSource, std::size_t bytes) noexcept
{
    if (isWordRegion(destination, sharedSource, bytes))
    {
        auto* out = static_cast<std::uint32_t*>(destination);
        const auto* in = static_cast<const std::uint32_t*>(sharedSource);
        for (std::size_t i = 0; i < bytes / 4; ++i)
            out[i] = __atomic_load_n(in + i, __ATOMIC_RELAXED);
        return;
    }

    auto* out = static_cast<std::uint8_t*>(destination);
    const auto* in = static_cast<const std::uint8_t*>(sharedSource);
    for (std::size_t i = 0; i < bytes; ++i)
        out[i] = __atomic_load_n(in + i, __ATOMIC_RELAXED);
}

void copyToShared(void* sharedDestination, const void* source, std::size_t bytes) noexcept
{
    if (isWordRegion(sharedDestination, source, bytes))
    {
        auto* out = static_cast<std::uint32_t*>(sharedDestination);
        const auto* in = static_cast<const std::uint32_t*>(source);
        for (std::size_t i = 0; i < bytes / 4; ++i)
            __atomic_store_n(out + i, in[i], __ATOMIC_RELAXED);
        return;
    }

    auto* out = static_cast<std::uint8_t*>(sharedDestination);
    const auto* in = static_cast<const std::uint8_t*>(source);
    for (std::size_t i = 0; i < bytes; ++i)
        __atomic_store_n(out + i, in[i], __ATOMIC_RELAXED);
}

void fillShared(void* sharedDestination, std::uint8_t value, std::size_t bytes) noexcept
{
    auto* out = static_cast<std::uint8_t*>(sharedDestination);
    for (std::size_t i = 0; i < bytes; ++i)
        __atomic_store_n(out + i, value, __ATOMIC_RELAXED);
}

bool tryBeginSequenceWrite(std::uint32_t& counter, std::uint32_t& oddValue) noexcept
{
    auto current = linkLoad(counter, std::memory_order_relaxed);
    if ((current & 1u) != 0 || ! linkCompareExchange(counter, current, current + 1u))
        return false;

    // Data stores that follow must not become visible before the odd value.
    std::atomic_thread_fence(std::memory_order_release);
    oddValue = current + 1u;
    return true;
}

std::uint32_t beginSequenceWrite(std::uint32_t& counter, int abandonAfterMillis) noexcept
{
    const auto start = platform::millisecondCounter();

    for (;;)
    {
        auto current = linkLoad(counter, std::memory_order_relaxed);

        if ((current & 1u) == 0)
        {
            if (linkCompareExchange(counter, current, current + 1u))
            {
                std::atomic_thread_fence(std::memory_order_release);
                return current + 1u;
            }
            continue;
        }

        if (platform::millisecondCounter() - start >= static_cast<std::uint32_t>(std::max(0, abandonAfterMillis)))
        {
            // Left odd for a second: nobody is writing any more. Take it over
            // while keeping it odd, so readers still see a write in progress.
            if (linkCompareExchange(counter, current, current + 2u))
            {
                std::atomic_thread_fence(std::memory_order_release);
                return current + 2u;
            }
            continue;
        }

        platform::yieldProcessor();
    }
}

void endSequenceWrite(std::uint32_t& counter, std::uint32_t oddValue) noexcept
{
    // A writer whose counter was taken over (it stalled for a second) finds
    // another value there and leaves it: storing its own would move the
    // counter back to a value a reader may already have seen.
    auto expected = oddValue;
    linkCompareExchange(counter, expected, oddValue + 1u);
}

std::uint32_t waitForEvenCounter(const std::uint32_t& counter) noexcept
{
    auto value = readCounterBegin(counter);
    for (int tries = 0; (value & 1u) != 0 && tries < kCounterSpinLimit; ++tries)
    {
        platform::yieldProcessor();
        value = readCounterBegin(counter);
    }
    return value;
}
