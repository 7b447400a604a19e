#include "SlotSnapshot.h"

#include "BlockAccess.h"
#include "BlockInitialisers.h"
#include "shared/pattern/PatternMath.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kCopyAttempts = 2;

bool isRowValue(std::int32_t r) noexcept { return r >= 0 && r < kNumRowValues; }
bool isStep(std::int32_t step) noexcept { return step >= 0 && step < kMaxSteps; }

float finiteOr(float value, float fallback) noexcept { return std::isfinite(value) ? value : fallback; }

// A level in 0..1; anything not finite reads as the field's default.
float usableLevel(float value, float fallback) noexcept { return std::clamp(finiteOr(value, fallback), 0.0f, 1.0f); }

// Everything in the block is written by another module and may be damaged:
// each copy is made safe to index and compute with before the cache keeps it.
void makeUsable(RandomizerSnapshot& s) noexcept
{
    s.rowListCount = std::clamp<std::int32_t>(s.rowListCount, 0, kNumRowValues);
    s.gateBias = finiteOr(s.gateBias, 0.5f);
    s.gateSpread = finiteOr(s.gateSpread, 0.0f);
    s.volumeBias = finiteOr(s.volumeBias, 0.5f);
    s.volumeSpread = finiteOr(s.volumeSpread, 0.0f);
    for (int r = 0; r < kNumRowValues; ++r)
    {
        s.rowProbability[r] = finiteOr(s.rowProbability[r], 0.0f);
        s.repeatProbability[r] = finiteOr(s.repeatProbability[r], 0.0f);
    }
    // Silence is never an excluded row.
    s.rowExcluded[0] = 0;
}

void makeUsable(StepValuesBlock& v) noexcept
{
    for (int i = 0; i < kMaxSteps; ++i)
    {
        if (! isRowValue(v.rowValue[i]))
            v.rowValue[i] = 0;
        v.gateLength[i] = usableLevel(v.gateLength[i], 1.0f);
        v.volume[i] = usableLevel(v.volume[i], 1.0f);
    }
}

void makeUsable(StepOverride& o) noexcept
{
    const auto mode = static_cast<StepOverrideMode>(o.mode);
    const bool knownMode = o.mode <= static_cast<std::uint8_t>(StepOverrideMode::FixedForCycle);
    // An avoided value that is no row value avoids nothing.
    if (! knownMode || (mode == StepOverrideMode::AvoidRow && ! isRowValue(o.avoidedRow)))
        o.mode = static_cast<std::uint8_t>(StepOverrideMode::Generated);
    if (! isRowValue(o.row))
        o.row = 0;
    o.gate = usableLevel(o.gate, 1.0f);
    o.volume = usableLevel(o.volume, 1.0f);
}

void makeUsable(StepOverrideBlock& b) noexcept
{
    for (int i = 0; i < kMaxSteps; ++i)
    {
        makeUsable(b.rowLane[i]);
        makeUsable(b.gateLane[i]);
        makeUsable(b.volumeLane[i]);
    }
}

// Up to two attempts to copy a guarded region whole, without waiting for a
// writer: an odd counter or one that moved during the copy fails the attempt.
// `copyExtras` copies whatever else the same counter guards, inside the bracket.
template <typename Region, typename CopyExtras>
bool copyGuarded(const std::uint32_t& counter, const Region& shared, Region& out, std::uint32_t& copiedCounter,
                 CopyExtras&& copyExtras) noexcept
{
    for (int attempt = 0; attempt < kCopyAttempts; ++attempt)
    {
        const auto begin = readCounterBegin(counter);
        if ((begin & 1u) != 0)
            continue;
        copyFromShared(&out, &shared, sizeof(Region));
        copyExtras();
        if (readCounterValidate(counter, begin))
        {
            copiedCounter = begin;
            return true;
        }
    }
    return false;
}

template <typename Region>
bool copyGuarded(const std::uint32_t& counter, const Region& shared, Region& out, std::uint32_t& copiedCounter) noexcept
{
    return copyGuarded(counter, shared, out, copiedCounter, [] {});
}

bool isUpToDate(const std::uint32_t& counter, bool valid, std::int64_t copiedCounter) noexcept
{
    const auto now = readCounterBegin(counter);
    return valid && (now & 1u) == 0 && static_cast<std::int64_t>(now) == copiedCounter;
}

bool appliesInCycle(const StepOverride& o, std::int32_t cycle) noexcept
{
    const auto mode = static_cast<StepOverrideMode>(o.mode);
    return mode == StepOverrideMode::Fixed || (mode == StepOverrideMode::FixedForCycle && o.cycle == cycle);
}

bool isExcluded(const RandomizerSnapshot& s, std::int32_t r) noexcept { return isRowValue(r) && s.rowExcluded[r] != 0; }

// The generated row with excluded rows replaced, and never `avoided`.
std::int32_t rowAvoiding(const SlotSnapshotCache& cache, std::int32_t step, std::int32_t avoided) noexcept
{
    const std::int32_t a = cache.generatedRows[step];
    const std::int32_t b = cache.generatedRowsWithoutExcluded[step];

    const std::int32_t chosen = (a == avoided || isExcluded(cache.snapshot, a)) ? b : a;
    if (chosen != avoided)
        return chosen;
    // 0 here only when no row at all qualifies, even if silence was avoided.
    return pickOtherRow(cache.snapshot, cache.cycle, step, avoided);
}

float laneValueAtStep(const SlotSnapshotCache& cache, std::int32_t step, std::int32_t laneCycle, bool perCycle,
                      const StepOverride (&lane)[kMaxSteps], float StepOverride::*overrideValue,
                      const float (&fixedValues)[kMaxSteps], std::uint32_t seed, float bias, float spread) noexcept
{
    if (perCycle)
    {
        if (! cache.snapshotValid || ! cache.overridesValid || ! isStep(step))
            return 1.0f;
        const StepOverride& o = lane[step];
        if (appliesInCycle(o, laneCycle))
            return o.*overrideValue;
        return randomStepValue(seed, laneCycle, step, bias, spread);
    }

    if (! cache.valuesValid || ! isStep(step))
        return 1.0f;
    return fixedValues[step];
}
// One guarded region into the cache, when it moved and a whole copy succeeds;
// otherwise the cache keeps its previous copy.
template <typename Region>
void refreshRegion(const std::uint32_t& counter, const Region& shared, Region& cached, std::int64_t& copiedCounter,
                   bool& valid) noexcept
{
    if (isUpToDate(counter, valid, copiedCounter))
        return;

    Region copy;
    std::uint32_t copied = 0;
    if (copyGuarded(counter, shared, copy, copied))
    {
        makeUsable(copy);
        cached = copy;
        copiedCounter = copied;
        valid = true;
    }
}

std::uint64_t addressOf(const SequencerSlot& slot) noexcept { return reinterpret_cast<std::uintptr_t>(&slot); }

// Steps the module's entry holds beyond the cache's, when it was built for
// the same slot, settings and cycle and reaches `needed`; false when it does
// not, or is being written, or changed while it was read.
bool takeSharedRowPatterns(const SharedRowPatterns& shared, const SequencerSlot& slot, SlotSnapshotCache& cache,
                           std::int32_t needed) noexcept
{
    const auto begin = readCounterBegin(shared.counter);
    if ((begin & 1u) != 0 || linkLoad(shared.slotAddress) != addressOf(slot)
        || linkLoad(shared.snapshotCounter) != cache.copiedSnapshotCounter || linkLoad(shared.cycle) != cache.cycle)
        return false;
    const std::int32_t steps = linkLoad(shared.steps);
    if (steps < needed || steps > kMaxSteps)
        return false;

    // The steps the cache holds are the same: only the rest are copied.
    const std::int32_t have = cache.patternSteps;
    const auto bytes = static_cast<std::size_t>(steps - have) * sizeof(std::int32_t);
    copyFromShared(cache.generatedRows + have, shared.rows + have, bytes);
    copyFromShared(cache.generatedRowsWithoutExcluded + have, shared.rowsWithoutExcluded + have, bytes);
    if (! readCounterValidate(shared.counter, begin))
        return false;
    cache.patternSteps = steps;
    return true;
}

// Offers the cache's patterns to the module's other readers; gives up at once
// when another reader is writing the entry.
void offerRowPatterns(SharedRowPatterns& shared, const SequencerSlot& slot, const SlotSnapshotCache& cache) noexcept
{
    std::uint32_t oddValue = 0;
    if (! tryBeginSequenceWrite(shared.counter, oddValue))
        return;
    const auto bytes = static_cast<std::size_t>(cache.patternSteps) * sizeof(std::int32_t);
    linkStore(shared.slotAddress, addressOf(slot));
    linkStore(shared.snapshotCounter, cache.copiedSnapshotCounter);
    linkStore(shared.cycle, cache.cycle);
    linkStore(shared.steps, cache.patternSteps);
    copyToShared(shared.rows, cache.generatedRows, bytes);
    copyToShared(shared.rowsWithoutExcluded, cache.generatedRowsWithoutExcluded, bytes);
    endSequenceWrite(shared.counter, oddValue);
}

// Steps 0..needed-1 of both patterns for the cache's settings and cycle:
// from the module's entry when it has them, else built on from the steps the
// cache already holds.
void provideRowPatterns(const SequencerSlot& slot, SlotSnapshotCache& cache, std::int32_t needed,
                        SharedRowPatterns* shared) noexcept
{
    if (needed <= cache.patternSteps)
        return;
    if (shared != nullptr && takeSharedRowPatterns(*shared, slot, cache, needed))
        return;

    continueRowPattern(cache.snapshot, cache.cycle, cache.generatedRows, cache.patternSteps, needed);
    continueRowPatternWithoutExcluded(cache.snapshot, cache.cycle, cache.generatedRowsWithoutExcluded,
                                      cache.patternSteps, needed);
    cache.patternSteps = needed;
    if (shared != nullptr)
        offerRowPatterns(*shared, slot, cache);
}
} // namespace

SlotSnapshotCache::SlotSnapshotCache() noexcept
{
    initRandomizerSnapshot(snapshot);
    initStepValuesBlock(values);
    initStepOverrides(overrides);
}

void refreshSlotSnapshot(const SequencerSlot& slot, SlotSnapshotCache& cache, std::int32_t cycle,
                         std::int32_t rowSteps, SharedRowPatterns* shared) noexcept
{
    bool snapshotChanged = false;

    if (! isUpToDate(slot.snapshotCounter, cache.snapshotValid, cache.copiedSnapshotCounter))
    {
        RandomizerSnapshot copy;
        std::uint8_t perCycle[3] {};
        std::uint32_t counter = 0;
        // The per-cycle bytes share the randomiser's counter: copy them inside its bracket.
        const bool whole = copyGuarded(slot.snapshotCounter, slot.randomizer, copy, counter, [&] {
            perCycle[0] = linkLoad(slot.perCycleRows);
            perCycle[1] = linkLoad(slot.perCycleGates);
            perCycle[2] = linkLoad(slot.perCycleVolumes);
        });
        if (whole)
        {
            makeUsable(copy);
            cache.snapshot = copy;
            cache.perCycleRows = perCycle[0];
            cache.perCycleGates = perCycle[1];
            cache.perCycleVolumes = perCycle[2];
            snapshotChanged = static_cast<std::int64_t>(counter) != cache.copiedSnapshotCounter;
            cache.copiedSnapshotCounter = counter;
            cache.snapshotValid = true;
        }
    }

    refreshRegion(slot.valuesCounter, slot.stepValues, cache.values, cache.copiedValuesCounter, cache.valuesValid);
    refreshRegion(slot.overridesCounter, slot.stepOverrides, cache.overrides, cache.copiedOverridesCounter,
                  cache.overridesValid);

    if (snapshotChanged || cycle != cache.cycle)
        cache.patternSteps = 0;
    cache.cycle = cycle;

    // Only rows drawn per cycle read the patterns, and only below the lane's count.
    if (cache.snapshotValid && cache.perCycleRows != 0)
        provideRowPatterns(slot, cache, std::clamp<std::int32_t>(rowSteps, 0, kMaxSteps), shared);
}

SharedRowPatterns* ModuleRowPatterns::forSlot(const SharedLinkBlock* block, const SequencerSlot* slot) noexcept
{
    if (block == nullptr || slot == nullptr)
        return nullptr;
    // By address, without comparing pointers into different objects.
    const auto offset = reinterpret_cast<std::uintptr_t>(slot) - reinterpret_cast<std::uintptr_t>(block->slots);
    const auto index = offset / sizeof(SequencerSlot);
    if (offset % sizeof(SequencerSlot) != 0 || index >= static_cast<std::uintptr_t>(kNumSequencerSlots))
        return nullptr;
    return &slots[index];
}

std::int32_t activeRowAtStep(const SlotSnapshotCache& cache, std::int32_t step) noexcept
{
    if (! isStep(step))
        return 0;

    if (cache.perCycleRows == 0)
        return cache.valuesValid ? cache.values.rowValue[step] : 0;

    if (! cache.snapshotValid || ! cache.overridesValid || step >= cache.patternSteps)
        return 0;

    const StepOverride& o = cache.overrides.rowLane[step];
    if (appliesInCycle(o, cache.cycle))
        return o.row;
    if (static_cast<StepOverrideMode>(o.mode) == StepOverrideMode::AvoidRow)
        return rowAvoiding(cache, step, o.avoidedRow);

    const std::int32_t a = cache.generatedRows[step];
    return isExcluded(cache.snapshot, a) ? cache.generatedRowsWithoutExcluded[step] : a;
}

float gateLengthAtStep(const SlotSnapshotCache& cache, std::int32_t step, std::int32_t gateCycle) noexcept
{
    const auto& s = cache.snapshot;
    return laneValueAtStep(cache, step, gateCycle, cache.perCycleGates != 0, cache.overrides.gateLane,
                           &StepOverride::gate, cache.values.gateLength, s.gateSeed, s.gateBias, s.gateSpread);
}

float volumeAtStep(const SlotSnapshotCache& cache, std::int32_t step, std::int32_t volumeCycle) noexcept
{
    const auto& s = cache.snapshot;
    return laneValueAtStep(cache, step, volumeCycle, cache.perCycleVolumes != 0, cache.overrides.volumeLane,
                           &StepOverride::volume, cache.values.volume, s.volumeSeed,
                           s.volumeBias, s.volumeSpread);
}
