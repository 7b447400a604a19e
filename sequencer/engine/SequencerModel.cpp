/*
 * Holds the sequencer's stored fields and the edits made to them: the step lanes, per-step cell
 * locks, row locks and exclusions, fades, value ranges, seeds and the row list. Row edits write
 * the editable step arrays, and also the lane when a step is set directly, and keep
 * lockedStepSnapshot in step so that a locked row survives randomisation. Edits made only in
 * rowSteps finish with syncRowLane. Fades, ranges, exclusions, flags, seeds and the row list end
 * with markPublishedChange, which moves the publish revision. The transport setters write their
 * fields without it.
 */
#include "SequencerModel.h"

#include "shared/pattern/PatternMath.h"

#include <cmath>

namespace
{
// Fades and other unit values that arrive as NaN fall back to 0, never through.
float unitValue(float value) noexcept { return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f; }
} // namespace

// A new model starts with 16-step lanes, every row probability and row volume at 1, every repeat
// probability at its default, and three seeds drawn at random.
SequencerModel::SequencerModel()
{
    clearEnvelopeShape(stored.envelopeShape);
    normaliseEnvelopeShape(stored.envelopeShape); // the invalid point count becomes the default shape

    // The 16 lane entries are copied into the front of each step array, so lanes and steps agree
    // at construction.
    stored.rowLane.resize(16);
    stored.gateLane.resize(16);
    stored.volumeLane.resize(16);
    std::copy(stored.rowLane.begin(), stored.rowLane.end(), stored.rowSteps.begin());
    std::copy(stored.gateLane.begin(), stored.gateLane.end(), stored.gateSteps.begin());
    std::copy(stored.volumeLane.begin(), stored.volumeLane.end(), stored.volumeSteps.begin());

    for (auto& p : stored.rowProbabilities)
        p = 1.0f;
    for (auto& p : stored.repeatProbabilities)
        p = kDefaultRepeatProbability;
    for (auto& v : stored.rowVolumes)
        v = 1.0f;

    juce::Random random;
    random.setSeedRandomly();
    // nextInt(n) returns a value from 0 to n - 1, so each seed already lies below kSeedModulus,
    // the range that advanceRowSeed also keeps.
    stored.rowSeed = static_cast<std::uint32_t>(random.nextInt(static_cast<int>(kSeedModulus)));
    stored.gateSeed = static_cast<std::uint32_t>(random.nextInt(static_cast<int>(kSeedModulus)));
    stored.volumeSeed = static_cast<std::uint32_t>(random.nextInt(static_cast<int>(kSeedModulus)));
}

SequencerModel::~SequencerModel() = default;

void SequencerModel::setStepRow(std::int32_t step, std::int32_t row)
{
    // Steps beyond the lane's current length are ignored. The row value is clamped to 0..kMaxRows,
    // so -3 is stored as 0.
    if (step < 0 || static_cast<std::size_t>(step) >= stored.rowLane.size())
        return;

    const auto v = std::clamp(row, 0, kMaxRows);
    stored.rowLane[static_cast<std::size_t>(step)] = RowStepData { v, true };
    stored.rowSteps[static_cast<std::size_t>(step)] = RowStepData { v, true };

    // The snapshot covers only kMaxSteps entries. It holds the row only when that row is locked,
    // and 0 otherwise (see keptRow).
    if (step < kMaxSteps)
        stored.lockedStepSnapshot[static_cast<std::size_t>(step)] = keptRow(v);
}

// A step given a locked row keeps it through row randomisation.
std::int32_t SequencerModel::keptRow(std::int32_t rowValue) const noexcept
{
    // Row 0 is never kept, even with rowLocks[0] set. The value comes back unchanged only for a
    // locked row of 1 or above.
    return rowValue >= 1 && isRowLocked(rowValue) ? rowValue : 0;
}

void SequencerModel::loopRowsFrom(std::int32_t step)
{
    if (step < 0 || static_cast<std::size_t>(step) >= stored.rowLane.size())
        return;

    // Sources are steps 0..step, which the copy never changes.
    const std::int32_t loopLength = step + 1;
    for (std::int32_t i = loopLength; i < kMaxSteps; ++i)
    {
        const auto index = static_cast<std::size_t>(i);
        if (stored.cellLocks[index])
            continue;

        // Example: step 3 gives a loop length of 4, so step 9 copies step 1 (9 % 4) and step 10
        // copies step 2. Cell-locked steps keep their own row.
        const std::int32_t v = stored.rowSteps[static_cast<std::size_t>(i % loopLength)].activeRow;
        stored.rowSteps[index] = RowStepData { v, true };
        stored.lockedStepSnapshot[index] = keptRow(v);
    }
    syncRowLane();
}

void SequencerModel::clearUnlockedRows()
{
    for (std::size_t i = 0; i < kMaxSteps; ++i)
    {
        if (stored.cellLocks[i])
            continue;

        const std::int32_t v = stored.rowSteps[i].activeRow;
        // rowLocks is indexed by row value (0..kMaxRows), unlike rowExcluded, which uses value -
        // 1. A value outside that range is cleared without reading the locks.
        if (v < 0 || v > kMaxRows || ! stored.rowLocks[static_cast<std::size_t>(v)])
            stored.rowSteps[i] = RowStepData { 0, true };
    }
    syncRowLane();
}

void SequencerModel::clearRowSteps(std::int32_t rowValue)
{
    // A cell lock wins over the row, so a locked step showing rowValue keeps it.
    for (std::size_t i = 0; i < kMaxSteps; ++i)
        if (! stored.cellLocks[i] && stored.rowSteps[i].activeRow == rowValue)
            stored.rowSteps[i] = RowStepData { 0, true };
    syncRowLane();
}

void SequencerModel::freezeRows(const std::array<std::int32_t, kMaxSteps>& shown)
{
    // The shown rows are written into both lane and steps, clamped to 0..kMaxRows, for as many
    // steps as both the lane and the array hold.
    for (std::size_t i = 0; i < stored.rowLane.size() && i < shown.size(); ++i)
    {
        const auto v = std::clamp(shown[i], 0, kMaxRows);
        stored.rowLane[i] = RowStepData { v, true };
        stored.rowSteps[i] = RowStepData { v, true };
        stored.lockedStepSnapshot[i] = keptRow(v);
    }
}

bool SequencerModel::toggleCellLock(std::int32_t step) noexcept
{
    // An out-of-range step changes nothing and reports unlocked. Otherwise the result is the new
    // lock state.
    if (step < 0 || step >= kMaxSteps)
        return false;

    auto& lock = stored.cellLocks[static_cast<std::size_t>(step)];
    lock = ! lock;
    return lock;
}

std::array<bool, kMaxSteps> SequencerModel::clearCellLocks() noexcept
{
    // The locks are returned as they were before the clear, so the caller sees which steps had
    // been locked.
    const auto wasLocked = stored.cellLocks;
    stored.cellLocks.fill(false);
    return wasLocked;
}

void SequencerModel::setRowExcluded(std::int32_t rowIndex, bool excluded) noexcept
{
    // This takes a 0-based row index, while isRowExcluded takes a 1-based row value: value 1 reads
    // index 0.
    if (rowIndex < 0 || rowIndex >= kMaxRows)
        return;

    stored.rowExcluded[static_cast<std::size_t>(rowIndex)] = excluded;
    markPublishedChange();
}

void SequencerModel::resetRepeatProbabilities() noexcept
{
    for (auto& p : stored.repeatProbabilities)
        p = kDefaultRepeatProbability;
    markPublishedChange();
}

bool SequencerModel::isRowExcluded(std::int32_t rowValue) const noexcept
{
    return rowValue >= 1 && rowValue <= kMaxRows && stored.rowExcluded[static_cast<std::size_t>(rowValue - 1)];
}

bool SequencerModel::isRowLocked(std::int32_t rowValue) const noexcept
{
    return rowValue >= 0 && rowValue <= kMaxRows && stored.rowLocks[static_cast<std::size_t>(rowValue)];
}

namespace
{
// The fade set last wins; the other is shortened only as far as the sum rule
// needs and returns to its requested length when the winner shrinks again.
void setFadeWithSumRule(float value, std::atomic<float>& requested, std::atomic<float>& effective,
                        const std::atomic<float>& otherRequested, std::atomic<float>& otherEffective) noexcept
{
    const float a = unitValue(value);
    requested = a;
    effective = a;
    const float other = otherRequested;
    // Example: with fade out requested at 0.7, setting fade in to 0.5 makes fade out's effective
    // value 0.5 (1 - 0.5). Setting fade in to 0.2 later restores 0.7, because the requested value
    // was kept.
    otherEffective = other + a > 1.0f ? 1.0f - a : other;
}
} // namespace

void SequencerModel::setFadeIn(float value) noexcept
{
    setFadeWithSumRule(value, stored.requestedFadeIn, stored.fadeInNorm, stored.requestedFadeOut, stored.fadeOutNorm);
    markPublishedChange();
}

void SequencerModel::setFadeOut(float value) noexcept
{
    setFadeWithSumRule(value, stored.requestedFadeOut, stored.fadeOutNorm, stored.requestedFadeIn, stored.fadeInNorm);
    markPublishedChange();
}

namespace
{
// Whichever end is set is held against the other end's current value.
void holdRangeEnd(std::atomic<float>& minimum, std::atomic<float>& maximum, bool settingMinimum, float v) noexcept
{
    // Example: with maximum 0.6, setting the minimum to 0.8 stores 0.6 and setting it to -0.1
    // stores 0. With minimum 0.3, setting the maximum to 0.1 stores 0.3 and setting it to 1.4
    // stores 1.
    if (settingMinimum)
        minimum = v < 0.0f ? 0.0f : std::min(v, maximum.load());
    else
        maximum = v < minimum.load() ? minimum.load() : std::min(v, 1.0f);
}
} // namespace

void SequencerModel::setRangeEnd(std::atomic<float> Fields::*end, std::atomic<float> Fields::*otherEnd, bool isMinimum,
                                 float value) noexcept
{
    // end is always the end being set. For a maximum the arguments swap, so holdRangeEnd still
    // receives the minimum first.
    if (isMinimum)
        holdRangeEnd(stored.*end, stored.*otherEnd, true, value);
    else
        holdRangeEnd(stored.*otherEnd, stored.*end, false, value);
    markPublishedChange();
}

void SequencerModel::setRange(std::atomic<float> Fields::*minimum, std::atomic<float> Fields::*maximum, float low,
                              float high) noexcept
{
    // Unlike setRangeEnd, nothing is clamped to 0..1. Only high is raised to low, so (0.8, 0.2)
    // stores 0.8 for both ends.
    stored.*minimum = low;
    stored.*maximum = high < low ? low : high;
    markPublishedChange();
}

// The settings below are published members stored as given, each marking the
// revision after its write.
#define CORVANE_PUBLISHED_SETTER(Name, Type, member)                                                                   \
    void SequencerModel::Name(Type value) noexcept { setSetting(&Fields::member, value); }

CORVANE_PUBLISHED_SETTER(setAutoRandomize, bool, autoRandomize)
CORVANE_PUBLISHED_SETTER(setAutoRandomizeGate, bool, autoRandomizeGate)
CORVANE_PUBLISHED_SETTER(setAllowRepeats, bool, allowRepeats)
CORVANE_PUBLISHED_SETTER(setIncludeSilence, bool, includeSilence)
CORVANE_PUBLISHED_SETTER(setBypassAllSends, bool, bypassAllSends)
CORVANE_PUBLISHED_SETTER(setLinkNumStepsFlag, bool, linkNumSteps)

#undef CORVANE_PUBLISHED_SETTER

std::uint32_t SequencerModel::advanceRowSeed() noexcept
{
    // The next seed is derived from the current seed plus one and reduced below kSeedModulus, so a
    // given seed is always followed by the same sequence of seeds.
    const auto next = triple32(stored.rowSeed + 1u) % kSeedModulus;
    stored.rowSeed = next;
    markPublishedChange();
    return next;
}

// The transport changes every block: the slot takes it from the audio
// callback directly, so these never move the publish revision.
void SequencerModel::setPlaying(bool on) noexcept { stored.playing = on; }

void SequencerModel::stopTransport() noexcept
{
    // Stopping resets the step to 0 as well as clearing the playing flag.
    stored.currentStep = 0;
    stored.playing = false;
}

void SequencerModel::setPatternCycle(std::uint32_t cycle) noexcept { stored.patternCycle = cycle; }

void SequencerModel::setCurrentStep(std::int32_t step) noexcept { stored.currentStep = step; }

void SequencerModel::setRowList(const std::vector<std::int32_t>& rows)
{
    stored.rowList = rows;

    // The mirror takes at most kNumRowValues entries, and rowListMirrorCount records how many are
    // valid. rowList itself keeps every entry.
    const auto count = std::min<std::size_t>(rows.size(), kNumRowValues);
    for (std::size_t i = 0; i < count; ++i)
        stored.rowListMirror[i] = rows[i];
    stored.rowListMirrorCount = static_cast<std::int32_t>(count);
    markPublishedChange();
}
