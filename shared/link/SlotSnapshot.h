#pragma once

// A reader's private copy of one sequencer slot's pattern: refreshed through
// the sequence counters without locks or allocation (every audio block, for a
// gate), plus the two generated row patterns for the current cycle (and, for
// a look ahead into the next cycle, for that one). The
// patterns are built only while the slot draws its rows anew every cycle
// (nothing else reads them), only as far as the row lane reaches, and, with
// a module's shared patterns at hand, once per slot and cycle for all of the
// module's readers of that slot.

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
    // Steps 0..patternSteps-1 of both are generated from `snapshot` for `cycle`.
    std::int32_t generatedRows[kMaxSteps] {};
    std::int32_t generatedRowsWithoutExcluded[kMaxSteps] {};
    std::int64_t copiedSnapshotCounter = -1;
    std::int64_t copiedValuesCounter = -1;
    std::int64_t copiedOverridesCounter = -1;
    bool snapshotValid = false;
    bool valuesValid = false;
    bool overridesValid = false;
    std::int32_t patternSteps = 0; // 0: none built for the current settings and cycle
    // The row patterns of one other cycle from the same settings: built ahead
    // for a look at the first step of the next cycle before that cycle
    // begins, and taken as the current ones when it does.
    std::int32_t otherCycle = 0;
    std::int32_t otherGeneratedRows[kMaxSteps] {};
    std::int32_t otherGeneratedRowsWithoutExcluded[kMaxSteps] {};
    std::int32_t otherPatternSteps = 0; // 0: none built
};

// The row patterns of one slot as one reader of a module built them, for the
// module's other readers of that slot (the gates of one sequencer share one
// build per cycle). Readers on any thread: a sequence counter guards the
// entry, a reader that finds it being written or torn builds for itself, and
// a builder that cannot take the counter at once does not publish; nobody
// waits. The entry names the slot, the value of the slot's randomiser
// counter its settings were copied under, and the cycle: every write moves
// that counter on, so one value names one set of settings (the rule by which
// every reader keeps its copy while the counter stands still), and a reader
// takes only patterns it would have built itself.
struct SharedRowPatterns
{
    std::uint32_t counter = 0;
    std::uint64_t slotAddress = 0;
    std::int64_t snapshotCounter = -1;
    std::int32_t cycle = 0;
    std::int32_t steps = 0; // steps 0..steps-1 of both patterns; 0: empty
    std::int32_t rows[kMaxSteps] {};
    std::int32_t rowsWithoutExcluded[kMaxSteps] {};
};

// One entry per slot index, held by the module's link context.
struct ModuleRowPatterns
{
    SharedRowPatterns slots[kNumSequencerSlots];

    // The entry of `slot`, a slot of `block`; null for anything else.
    SharedRowPatterns* forSlot(const SharedLinkBlock* block, const SequencerSlot* slot) noexcept;
};

// Copies the slot's guarded regions that changed (at most two attempts each,
// no spinning) and, while the slot's rows are drawn anew every cycle, makes
// steps 0..rowSteps-1 of the row patterns those of the current randomiser
// settings and row-lane cycle: taken from `shared` (the module's entry for
// this slot) when it holds them, else built, and then offered there. Counts,
// row values, modes and floats that another module left out of range are
// made safe in the copies before anything uses them.
void refreshSlotSnapshot(const SequencerSlot& slot, SlotSnapshotCache& cache, std::int32_t cycle,
                         std::int32_t rowSteps = kMaxSteps, SharedRowPatterns* shared = nullptr) noexcept;

// Makes steps 0..rowSteps-1 of the row patterns of `cycle` available beside
// the current cycle's, from the settings the last refresh copied (taken from
// `shared` when it holds them, else built and offered there), so that a step
// of that cycle can be looked up before the cycle begins. Nothing to do for
// the current cycle or while rows are not drawn anew every cycle.
void prepareRowsOfCycle(const SequencerSlot& slot, SlotSnapshotCache& cache, std::int32_t cycle,
                        std::int32_t rowSteps = kMaxSteps, SharedRowPatterns* shared = nullptr) noexcept;

// Row value (0 silence, 1..64 row index + 1) playing at a step of the current
// cycle, or of `cycle` when its patterns were prepared. With rows drawn per
// cycle, a step at or beyond the rowSteps its patterns were built for, or of
// a cycle whose patterns the cache does not hold, reads 0.
std::int32_t activeRowAtStep(const SlotSnapshotCache& cache, std::int32_t step) noexcept;
std::int32_t activeRowAtStep(const SlotSnapshotCache& cache, std::int32_t step, std::int32_t cycle) noexcept;
float gateLengthAtStep(const SlotSnapshotCache& cache, std::int32_t step, std::int32_t gateCycle) noexcept;
float volumeAtStep(const SlotSnapshotCache& cache, std::int32_t step, std::int32_t volumeCycle) noexcept;
