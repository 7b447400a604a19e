#pragma once

// Values read back from a saved state, which may have been damaged or
// written by anything.

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

// Integer view of a value of any type; a double beyond the int64 range or not
// a number gives the fallback, since converting it would be undefined.
inline std::int64_t toInt64Safely(const juce::var& value, std::int64_t fallback) noexcept
{
    if (value.isDouble())
    {
        const double d = value;
        if (! std::isfinite(d))
            return fallback;
        return static_cast<std::int64_t>(std::clamp(d, -9.0e18, 9.0e18));
    }
    return static_cast<juce::int64>(value);
}

inline std::int64_t readInt64(const juce::ValueTree& tree, const juce::Identifier& key, std::int64_t fallback)
{
    const auto* value = tree.getPropertyPointer(key);
    return value != nullptr ? toInt64Safely(*value, fallback) : fallback;
}
