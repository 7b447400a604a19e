// The model's bulk step operations. Every random value is a function of seed,
// cycle, step and settings, so each gate regenerates the same values from the
// published snapshot. All 128 steps are written, also those beyond the lane,
// so they come back randomised when the lane grows.

#include "SequencerModel.h"

#include "shared/pattern/PatternMath.h"

namespace
{
template <typename Step, typename Lane>
void randomizeValueSteps(std::array<Step, kMaxSteps>& store, Lane& lane, const std::array<bool, kMaxSteps>& locks,
                         std::uint32_t seed, std::uint32_t cycle, float bias, float spread) noexcept
{
    for (std::int32_t i = 0; i < kMaxSteps; ++i)
    {
        const auto index = static_cast<std::size_t>(i);
        if (! locks[index])
            store[index] = Step { randomStepValue(seed, static_cast<std::int32_t>(cycle), i, bias, spread) };
    }

    std::copy_n(store.begin(), std::min(lane.size(), store.size()), lane.begin());
}
} // namespace

void SequencerModel::randomizeRows(bool includeSilenceNow, bool allowRepeatsNow, std::uint32_t cycle)
{
    if (stored.rowsLocked)
        return;

    RowRandomizerInput input;
    input.rowSeed = stored.rowSeed;
    input.allowRepeats = allowRepeatsNow ? 1 : 0;
    input.includeSilence = includeSilenceNow ? 1 : 0;

    for (std::size_t v = 0; v < kNumRowValues; ++v)
    {
        input.rowProbability[v] = stored.rowProbabilities[v];
        input.repeatProbability[v] = stored.repeatProbabilities[v];
        input.rowLocked[v] = stored.rowLocks[v] ? 1 : 0;
        input.rowExcluded[v] = v >= 1 && stored.rowExcluded[v - 1] ? 1 : 0;
    }

    input.rowList = stored.rowList;
    std::copy(stored.lockedStepSnapshot.begin(), stored.lockedStepSnapshot.end(), input.fixedRows);

    std::int32_t rows[kMaxSteps] {};
    randomizeRowSteps(input, static_cast<std::int32_t>(cycle), rows);

    for (std::size_t i = 0; i < kMaxSteps; ++i)
        if (! stored.cellLocks[i])
            stored.rowSteps[i] = RowStepData { rows[i], true };

    syncRowLane();
}

void SequencerModel::randomizeGates(std::uint32_t cycle) noexcept
{
    if (! stored.gatesLocked)
        randomizeValueSteps(stored.gateSteps, stored.gateLane, stored.gateStepLocks, stored.gateSeed, cycle,
                            stored.randomizeGateBias, stored.randomizeGateSpread);
}

void SequencerModel::randomizeVolumes(std::uint32_t cycle) noexcept
{
    if (! stored.volumesLocked)
        randomizeValueSteps(stored.volumeSteps, stored.volumeLane, stored.volumeStepLocks, stored.volumeSeed, cycle,
                            stored.randomizeVolumeBias, stored.randomizeVolumeSpread);
}

void SequencerModel::clearAllSteps() noexcept { fillAllSteps(0); }

// Row values stay within 0..64 whatever the caller passes; the locked-step
// snapshot is left alone.
void SequencerModel::fillAllSteps(std::int32_t row) noexcept
{
    const auto v = std::clamp(row, 0, kMaxRows);
    for (std::size_t i = 0; i < kMaxSteps; ++i)
        if (! stored.cellLocks[i])
            stored.rowSteps[i] = RowStepData { v, true };

    syncRowLane();
}
