#pragma once

// The one rule that turns a host position into steps and pattern cycles. The
// sequencer shows and publishes what it gives, and every gate plays what it
// gives, so the two agree at every step boundary for every step length: a
// position becomes a step number once, by one division, and each lane's step
// and cycle follow from that number in integers. Pure functions, no JUCE.

#include <cstdint>

// Step lengths a sequencer can publish, in quarter notes: a 1/64 note up to
// 32 dotted bars. A reader holds any other length within them.
inline constexpr double kShortestStepBeats = 0.0625;
inline constexpr double kLongestStepBeats = 192.0;

// The step length a reader plays: `stepBeats` held within what a sequencer
// can publish, or 0 (no usable length) when it is not a finite positive number.
double playableStepBeats(double stepBeats) noexcept;

inline constexpr double kStepNumberLimit = 9007199254740992.0; // 2^53

// The absolute step number at `ppq`: floor(ppq / stepBeats), held within
// ±2^53 (beyond that a double has no fraction left). `stepBeats` > 0. The
// gate evaluates it many times per step, so it is inline and calls no library.
inline std::int64_t globalStepAt(double ppq, double stepBeats) noexcept
{
    const double steps = ppq / stepBeats;
    if (! (steps >= -kStepNumberLimit)) // also NaN
        return static_cast<std::int64_t>(-kStepNumberLimit);
    if (steps >= kStepNumberLimit)
        return static_cast<std::int64_t>(kStepNumberLimit);
    const auto truncated = static_cast<std::int64_t>(steps);
    return static_cast<double>(truncated) > steps ? truncated - 1 : truncated;
}

// One lane's steps: its count and its mini-loop, which is in force only when
// it is active, not empty, shorter than the lane and starts inside it.
struct LaneSteps
{
    int count = 1;
    int loopStart = 0;
    int loopLength = 0;
    bool looped = false;

    // `count` 1..128 (callers check it); `loopWord` as the slot holds it
    // (bits 0-7 start, bits 8-15 length, bit 16 active).
    static LaneSteps of(int count, std::uint32_t loopWord) noexcept;

    // Steps in one pass: the loop's while it is in force, else the lane's.
    int cycleLength() const noexcept { return looped ? loopLength : count; }

    // The lane's step at a global step. Before the song's start (a count-in
    // or pre-roll) the lane runs on backwards as it repeats.
    int stepAt(std::int64_t globalStep) const noexcept;

    // Whole passes of the lane (of its loop while in force) before a global
    // step: 0 before the song's start, saturated at the slot's 32-bit word.
    std::uint32_t cycleAt(std::int64_t globalStep) const noexcept;
};
