// Lane lengths, loops and step length of the sequencer model.
//
// A lane of n steps shows entries 0..n-1 of its 128-entry store. Resizes keep
// the store's entries beyond n, so steps come back with their values when the
// lane grows; returning steps that were never touched (rows) or still hold
// exactly 1.0 (gates, volumes) inherit the old last step instead.

#include "SequencerModel.h"

namespace
{
// Both value lanes inherit the previous step's value, 1.0 for an empty lane.
template <typename Step>
Step previousStepValue(const std::array<Step, kMaxSteps>& store, std::int32_t index)
{
    return index >= 1 ? store[static_cast<std::size_t>(index - 1)] : Step {};
}

template <typename Step>
bool holdsDefaultValue(const Step& step)
{
    return stepValue(step) == 1.0f;
}

template <typename Step>
void resizeValueLane(std::vector<Step>& lane, std::array<Step, kMaxSteps>& store, std::int32_t count)
{
    resizeStepLane(lane, store, count, previousStepValue<Step>, holdsDefaultValue<Step>);
}

void followLane(MiniLoop& loop, std::int32_t laneLength) noexcept
{
    if (loop.tracksFullPattern)
    {
        loop.start = 0;
        loop.length = laneLength;
    }
}

std::int32_t sizeOf(const auto& lane) noexcept { return static_cast<std::int32_t>(lane.size()); }
} // namespace

// Start and length are widened to 64 bits: a loop read from a state may hold
// any 32-bit values, and start + length must not overflow.
LoopRange MiniLoop::computeLoopRange(std::int32_t laneLength) const noexcept
{
    if (laneLength <= 0)
        return {};

    const std::int64_t n = laneLength;

    if (overflow)
    {
        std::int64_t s = static_cast<std::int64_t>(start) % n;
        if (s < 0)
            s += n;
        const std::int64_t len = length >= 1 ? std::min<std::int64_t>(length, n) : 1;
        return { static_cast<std::int32_t>(s), static_cast<std::int32_t>(len) };
    }

    const std::int64_t s = std::clamp<std::int64_t>(start, 0, n - 1);
    const std::int64_t last = static_cast<std::int64_t>(start) + static_cast<std::int64_t>(length) - 1;
    const std::int64_t len = last < s ? 1 : std::min(last, n - 1) - s + 1;
    return { static_cast<std::int32_t>(s), static_cast<std::int32_t>(len) };
}

std::uint32_t packLoopWord(const MiniLoop& loop, std::int32_t laneLength) noexcept
{
    const auto r = loop.computeLoopRange(laneLength);
    const auto start = static_cast<std::uint32_t>(std::clamp(r.start, 0, 255));
    const auto length = static_cast<std::uint32_t>(std::clamp(r.length, 0, 255));
    return start | (length << 8) | (loop.active ? kLoopWordActiveBit : 0u);
}

void SequencerModel::setNumSteps(std::int32_t count)
{
    const auto n = static_cast<std::size_t>(clampLaneCount(count));
    const auto m = stored.rowLane.size();

    std::copy_n(stored.rowLane.begin(), m, stored.rowSteps.begin());

    if (n > m)
    {
        // Steps never touched take the old last row; touched ones keep theirs.
        const std::int32_t fill = m > 0 ? stored.rowSteps[m - 1].activeRow.load() : 0;
        for (auto i = m; i < n; ++i)
        {
            if (! stored.rowSteps[i].wasTouched)
                stored.rowSteps[i] = RowStepData { fill, true };
        }
    }

    stored.rowLane.resize(n);
    syncRowLane();
    followLane(stored.rowLoop, sizeOf(stored.rowLane));

    if (stored.linkNumSteps)
    {
        resizeGateLane(sizeOf(stored.rowLane));
        resizeVolumeLane(sizeOf(stored.rowLane));
    }

    updateCounts();
    updatePackedLoopRanges();
}

void SequencerModel::setNumGateSteps(std::int32_t count)
{
    resizeGateLane(count);
    if (stored.linkNumSteps)
        setNumSteps(sizeOf(stored.gateLane));

    updateCounts();
    updatePackedLoopRanges();
}

void SequencerModel::setNumVolumeSteps(std::int32_t count)
{
    resizeVolumeLane(count);
    if (stored.linkNumSteps)
        setNumSteps(sizeOf(stored.volumeLane));

    updateCounts();
    updatePackedLoopRanges();
}

void SequencerModel::setLinkNumSteps(bool on, std::int32_t count)
{
    setLinkNumStepsFlag(on);
    if (! on)
        return;

    const std::int32_t n = count >= 1 ? count : sizeOf(stored.rowLane);
    setNumSteps(n);
    setNumGateSteps(n);
    setNumVolumeSteps(n);
}

void SequencerModel::resizeGateLane(std::int32_t count)
{
    resizeValueLane(stored.gateLane, stored.gateSteps, count);
    followLane(stored.gateLoop, sizeOf(stored.gateLane));
}

void SequencerModel::resizeVolumeLane(std::int32_t count)
{
    resizeValueLane(stored.volumeLane, stored.volumeSteps, count);
    followLane(stored.volumeLoop, sizeOf(stored.volumeLane));
}

void SequencerModel::syncRowLane()
{
    auto& lane = stored.rowLane;
    std::copy_n(stored.rowSteps.begin(), std::min(lane.size(), stored.rowSteps.size()), lane.begin());
}

// The audio thread reads the counts, never the vectors: they are set only
// once the lanes and stores are complete.
void SequencerModel::updateCounts() noexcept
{
    stored.numSteps = sizeOf(stored.rowLane);
    stored.numGateSteps = sizeOf(stored.gateLane);
    stored.numVolumeSteps = sizeOf(stored.volumeLane);
    markPublishedChange();
}

void SequencerModel::updatePackedLoopRanges() noexcept
{
    stored.packedRowLoop = packLoopWord(stored.rowLoop, sizeOf(stored.rowLane));
    stored.packedGateLoop = packLoopWord(stored.gateLoop, sizeOf(stored.gateLane));
    stored.packedVolumeLoop = packLoopWord(stored.volumeLoop, sizeOf(stored.volumeLane));
    markPublishedChange();
}

double SequencerModel::getStepLengthBeats() const noexcept
{
    static constexpr double kBaseBeats[] = { 0.0625, 0.125, 0.25, 0.5, 1.0, 2.0, 4.0, 8.0, 16.0, 32.0, 64.0, 128.0 };
    constexpr std::int32_t kNumResolutions = static_cast<std::int32_t>(std::size(kBaseBeats));

    const std::int32_t resolution = stored.gridResolution.load(std::memory_order_relaxed);
    const double base = resolution >= 0 && resolution < kNumResolutions ? kBaseBeats[resolution] : 1.0;

    // The "Triplet" step is a third longer than the straight one.
    switch (stored.gridModifier.load(std::memory_order_relaxed))
    {
    case 1: return base * 1.3333333333333333;
    case 2: return base * 1.5;
    default: return base;
    }
}
