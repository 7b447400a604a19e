/*
 * Maps a published step length and a lane's loop word to the step and pass a lane plays at a
 * global step number.
 */
#include "TransportSteps.h"

#include "shared/link/SharedLinkBlock.h"

#include <algorithm>
#include <cmath>

namespace
{
std::int64_t floorMod(std::int64_t n, int modulus) noexcept
{
    // C++ % keeps the dividend's sign, so -1 % 4 is -1; adding the modulus gives 3.
    const auto r = n % modulus;
    return r < 0 ? r + modulus : r;
}
} // namespace

double playableStepBeats(double stepBeats) noexcept
{
    // NaN fails the first test and infinity the second.
    if (! (stepBeats > 0.0) || ! std::isfinite(stepBeats))
        return 0.0;
    return std::clamp(stepBeats, kShortestStepBeats, kLongestStepBeats);
}

LaneSteps LaneSteps::of(int count, std::uint32_t loopWord) noexcept
{
    const auto loop = decodeLoopWord(loopWord);
    LaneSteps lane;
    lane.count = count;
    lane.loopStart = loop.start;
    lane.loopLength = loop.length;
    lane.looped = loop.active && loop.length != 0 && loop.length < count && loop.start < count;
    return lane;
}

int LaneSteps::stepAt(std::int64_t globalStep) const noexcept
{
    if (! looped)
        return static_cast<int>(floorMod(globalStep, count));
    const int step = loopStart + static_cast<int>(floorMod(globalStep, loopLength));
    // A loop can run past the lane's end and wrap to its start: count 8, start 6, length 4 gives
    // 6, 7, 0, 1.
    return step >= count ? step - count : step;
}

std::uint32_t LaneSteps::cycleAt(std::int64_t globalStep) const noexcept
{
    if (globalStep < 0)
        return 0;
    return static_cast<std::uint32_t>(std::min<std::int64_t>(globalStep / cycleLength(), 0xFFFFFFFFll));
}
