#pragma once

// A reader's private copy of one sequencer slot's pattern: refreshed through
// the sequence counters without locks or allocation (every audio block, for a
// gate), plus the two generated row patterns for the current cycle.

#include "SharedLinkBlock.h"

#include <cstdint>

struct SlotSnapshotCache
{
    SlotSnapshotCache() noexcept;

    RandomizerSnapshot snapshot;
    StepValuesBlock values;
    StepOverrideBlock overrides;
    std::int32_t cycle = 0;
    std::uint8_t perCycleRows = 0;
    std::uint8_t perCycleGates = 0;
    std::uint8_t perCycleVolumes = 0;
    std::int32_t generatedRows[kMaxSteps] {};
    std::int32_t generatedRowsWithoutExcluded[kMaxSteps] {};
    std::int64_t copiedSnapshotCounter = -1;
    std::int64_t copiedValuesCounter = -1;
    std::int64_t copiedOverridesCounter = -1;
    bool snapshotValid = false;
    bool valuesValid = false;
    bool overridesValid = false;
    bool patternsBuilt = false;
};

// Copies the slot's guarded regions that changed (at most two attempts each,
// no spinning) and rebuilds the row patterns when the randomiser settings or
// the row-lane cycle changed. Counts, row values, modes and floats that another
// module left out of range are made safe in the copies before anything uses them.
void refreshSlotSnapshot(const SequencerSlot& slot, SlotSnapshotCache& cache, std::int32_t cycle) noexcept;

// Row value (0 silence, 1..64 row index + 1) playing at a step.
std::int32_t activeRowAtStep(const SlotSnapshotCache& cache, std::int32_t step) noexcept;
float gateLengthAtStep(const SlotSnapshotCache& cache, std::int32_t step, std::int32_t gateCycle) noexcept;
float volumeAtStep(const SlotSnapshotCache& cache, std::int32_t step, std::int32_t volumeCycle) noexcept;
