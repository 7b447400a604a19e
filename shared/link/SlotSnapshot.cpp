#include "SlotSnapshot.h"

#include "BlockAccess.h"
#include "BlockInitialisers.h"
#include "shared/pattern/PatternMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

// The two row patterns of one cycle, as the cache holds them: the current
// cycle's or the other one's.
struct RowPatterns
{
    std::int32_t& cycle;
    std::int32_t& steps; // steps 0..steps-1 are built; 0: none
    std::int32_t (&rows)[kMaxSteps];
    std::int32_t (&rowsWithoutExcluded)[kMaxSteps];
};

RowPatterns currentPatterns(SlotSnapshotCache& cache) noexcept
{
    return { cache.cycle, cache.patternSteps, cache.generatedRows, cache.generatedRowsWithoutExcluded };
}

RowPatterns otherPatterns(SlotSnapshotCache& cache) noexcept
{
    return { cache.otherCycle, cache.otherPatternSteps, cache.otherGeneratedRows,
             cache.otherGeneratedRowsWithoutExcluded };
}

// The generated row with excluded rows replaced, and never `avoided`.
std::int32_t rowAvoiding(const RandomizerSnapshot& snapshot, std::int32_t a, std::int32_t b, std::int32_t cycle,
                         std::int32_t step, std::int32_t avoided) noexcept
{
    const std::int32_t chosen = (a == avoided || isExcluded(snapshot, a)) ? b : a;
    if (chosen != avoided)
        return chosen;
    // 0 here only when no row at all qualifies, even if silence was avoided.
    return pickOtherRow(snapshot, cycle, step, avoided);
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

// Steps the module's entry holds beyond those of `patterns`, when it was
// built for the same slot, settings and cycle and reaches `needed`; false
// when it does not, or is being written, or changed while it was read.
bool takeSharedRowPatterns(const SharedRowPatterns& shared, const SequencerSlot& slot, std::int64_t snapshotCounter,
                           const RowPatterns& patterns, std::int32_t needed) noexcept
{
    const auto begin = readCounterBegin(shared.counter);
    if ((begin & 1u) != 0 || linkLoad(shared.slotAddress) != addressOf(slot)
        || linkLoad(shared.snapshotCounter) != snapshotCounter || linkLoad(shared.cycle) != patterns.cycle)
        return false;
    const std::int32_t steps = linkLoad(shared.steps);
    if (steps < needed || steps > kMaxSteps)
        return false;

    // The steps already held are the same: only the rest are copied.
    const std::int32_t have = patterns.steps;
    const auto bytes = static_cast<std::size_t>(steps - have) * sizeof(std::int32_t);
    copyFromShared(patterns.rows + have, shared.rows + have, bytes);
    copyFromShared(patterns.rowsWithoutExcluded + have, shared.rowsWithoutExcluded + have, bytes);
    if (! readCounterValidate(shared.counter, begin))
        return false;
    patterns.steps = steps;
    return true;
}

// Offers patterns to the module's other readers; gives up at once when
// another reader is writing the entry.
void offerRowPatterns(SharedRowPatterns& shared, const SequencerSlot& slot, std::int64_t snapshotCounter,
                      const RowPatterns& patterns) noexcept
{
    std::uint32_t oddValue = 0;
    if (! tryBeginSequenceWrite(shared.counter, oddValue))
        return;
    const auto bytes = static_cast<std::size_t>(patterns.steps) * sizeof(std::int32_t);
    linkStore(shared.slotAddress, addressOf(slot));
    linkStore(shared.snapshotCounter, snapshotCounter);
    linkStore(shared.cycle, patterns.cycle);
    linkStore(shared.steps, patterns.steps);
    copyToShared(shared.rows, patterns.rows, bytes);
    copyToShared(shared.rowsWithoutExcluded, patterns.rowsWithoutExcluded, bytes);
    endSequenceWrite(shared.counter, oddValue);
}

// Steps 0..needed-1 of `patterns` for the cache's settings and their cycle:
// from the module's entry when it has them, else built on from the steps
// already held.
void provideRowPatterns(const SequencerSlot& slot, const SlotSnapshotCache& cache, const RowPatterns& patterns,
                        std::int32_t needed, SharedRowPatterns* shared) noexcept
{
    needed = std::clamp<std::int32_t>(needed, 0, kMaxSteps);
    if (needed <= patterns.steps)
        return;
    const auto counter = cache.copiedSnapshotCounter;
    if (shared != nullptr && takeSharedRowPatterns(*shared, slot, counter, patterns, needed))
        return;

    continueRowPattern(cache.snapshot, patterns.cycle, patterns.rows, patterns.steps, needed);
    continueRowPatternWithoutExcluded(cache.snapshot, patterns.cycle, patterns.rowsWithoutExcluded, patterns.steps,
                                      needed);
    patterns.steps = needed;
    if (shared != nullptr)
        offerRowPatterns(*shared, slot, counter, patterns);
}

// The other cycle's patterns, built ahead, become the current cycle's.
void takeOtherPatterns(SlotSnapshotCache& cache) noexcept
{
    const auto bytes = static_cast<std::size_t>(cache.otherPatternSteps) * sizeof(std::int32_t);
    std::memcpy(cache.generatedRows, cache.otherGeneratedRows, bytes);
    std::memcpy(cache.generatedRowsWithoutExcluded, cache.otherGeneratedRowsWithoutExcluded, bytes);
    cache.patternSteps = cache.otherPatternSteps;
}

bool drawsRowsPerCycle(const SlotSnapshotCache& cache) noexcept
{
    return cache.snapshotValid && cache.perCycleRows != 0;
}

// The row of a step from the patterns of `cycle`, by the step's override.
std::int32_t rowOfCycle(const SlotSnapshotCache& cache, const std::int32_t (&rows)[kMaxSteps],
                        const std::int32_t (&rowsWithoutExcluded)[kMaxSteps], std::int32_t cycle,
                        std::int32_t step) noexcept
{
    const StepOverride& o = cache.overrides.rowLane[step];
    if (appliesInCycle(o, cycle))
        return o.row;
    const std::int32_t a = rows[step];
    const std::int32_t b = rowsWithoutExcluded[step];
    if (static_cast<StepOverrideMode>(o.mode) == StepOverrideMode::AvoidRow)
        return rowAvoiding(cache.snapshot, a, b, cycle, step, o.avoidedRow);
    return isExcluded(cache.snapshot, a) ? b : a;
}
} // namespace

SlotSnapshotCache::SlotSnapshotCache() noexcept
{
    initRandomizerSnapshot(snapshot);
    initStepValuesBlock(values);
    initStepOverrides(overrides);
}

void refreshSlotSnapshot(const SequencerSlot& slot, SlotSnapshotCache& cache, std::int32_t cycle, std::int32_t rowSteps,
                         SharedRowPatterns* shared) noexcept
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

    if (snapshotChanged)
    {
        cache.patternSteps = 0;
        cache.otherPatternSteps = 0;
    }
    if (cycle != cache.cycle)
    {
        // Built ahead for this cycle, or built anew below.
        if (cycle == cache.otherCycle && cache.otherPatternSteps > 0)
            takeOtherPatterns(cache);
        else
            cache.patternSteps = 0;
        cache.cycle = cycle;
    }

    // Only rows drawn per cycle read the patterns, and only below the lane's count.
    if (drawsRowsPerCycle(cache))
        provideRowPatterns(slot, cache, currentPatterns(cache), rowSteps, shared);
}

void prepareRowsOfCycle(const SequencerSlot& slot, SlotSnapshotCache& cache, std::int32_t cycle, std::int32_t rowSteps,
                        SharedRowPatterns* shared) noexcept
{
    if (cycle == cache.cycle || ! drawsRowsPerCycle(cache))
        return;
    if (cycle != cache.otherCycle)
    {
        cache.otherCycle = cycle;
        cache.otherPatternSteps = 0;
    }
    provideRowPatterns(slot, cache, otherPatterns(cache), rowSteps, shared);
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
    return activeRowAtStep(cache, step, cache.cycle);
}

std::int32_t activeRowAtStep(const SlotSnapshotCache& cache, std::int32_t step, std::int32_t cycle) noexcept
{
    if (! isStep(step))
        return 0;

    if (cache.perCycleRows == 0)
        return cache.valuesValid ? cache.values.rowValue[step] : 0;

    if (! cache.snapshotValid || ! cache.overridesValid)
        return 0;
    if (cycle == cache.cycle)
        return step < cache.patternSteps
            ? rowOfCycle(cache, cache.generatedRows, cache.generatedRowsWithoutExcluded, cycle, step)
            : 0;
    if (cycle == cache.otherCycle && step < cache.otherPatternSteps)
        return rowOfCycle(cache, cache.otherGeneratedRows, cache.otherGeneratedRowsWithoutExcluded, cycle, step);
    return 0;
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
                           &StepOverride::volume, cache.values.volume, s.volumeSeed, s.volumeBias, s.volumeSpread);
}
