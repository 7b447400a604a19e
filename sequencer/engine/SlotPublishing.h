#pragma once

// Writes of a sequencer's own slot that depend only on the slot and the
// model. Each sequence-counted record is written inside one bracket of its
// counter; the processor is the only writer of its slot's counters.

#include "SequencerModel.h"

#include "shared/link/BlockAccess.h"
#include "shared/link/SharedLinkBlock.h"

#include <cstdint>

// The randomiser snapshot last written into the slot, so that an unchanged
// one is not written again (every gate rebuilds its patterns on a change).
struct PublishedRandomizer
{
    PublishedRandomizer() noexcept;

    RandomizerSnapshot snapshot;
    std::uint8_t perCycleRows = 0;
    std::uint8_t perCycleGates = 0;
    std::uint8_t perCycleVolumes = 0;
    bool valid = false;
};

// What the last complete whole-slot publish was made from: the slot, the
// claim it found there (its `inUse` and `epoch` words) and the model's publish
// revision. While all of them still hold, the slot holds that publish.
struct PublishedSlotRecord
{
    const SequencerSlot* slot = nullptr; // none: nothing published yet
    std::int32_t inUse = 0;
    std::int32_t epoch = 0;
    std::uint32_t revision = 0;
};

// Rows are regenerated per cycle while auto rows are on and not locked.
inline bool autoRowsActive(const SequencerModel& model) noexcept
{
    return model.fields().autoRandomize && ! model.fields().rowsLocked;
}

inline bool isStoredStep(std::int32_t step) noexcept { return step >= 0 && step < kMaxSteps; }

// A step of the row lane as the message thread edits it.
inline bool isLaneStep(const SequencerModel& model, std::int32_t step) noexcept
{
    return step >= 0 && static_cast<std::size_t>(step) < model.fields().rowLane.size();
}

// One write of the slot's override record: its counter bracket, then its
// change count.
template <typename Write>
void writeStepOverrides(SequencerSlot& slot, Write&& write) noexcept
{
    ScopedSequenceWrite bracket(slot.overridesCounter);
    write(slot.stepOverrides);
    linkStore(slot.stepOverrides.changeCount, linkLoad(slot.stepOverrides.changeCount) + 1);
}

// Any thread that holds the processor's publish flag.

// The settings words, loop words and row records, in place.
void publishSettingsAndRows(SequencerSlot& slot, const SequencerModel& model, std::int32_t minFadeSamples) noexcept;

// Both reserved step arrays = 1.0.
void publishReservedOnes(SequencerSlot& slot) noexcept;

// The snapshot and per-cycle flags, when they differ from `cache`. Never
// waits: when the counter is held elsewhere nothing is written, the cache
// stays as it was and the result is false, so the next publish tries again.
bool publishRandomizerSnapshot(SequencerSlot& slot, const SequencerModel& model, PublishedRandomizer& cache) noexcept;

// Message thread.
void publishStepRows(SequencerSlot& slot, const SequencerModel& model) noexcept;
void publishStepRow(SequencerSlot& slot, std::int32_t step, std::int32_t rowValue) noexcept;
void clearCycleOverrides(SequencerSlot& slot) noexcept;
void publishLockOverrides(SequencerSlot& slot, const SequencerModel& model) noexcept;
void publishRowOverrides(SequencerSlot& slot, const SequencerModel& model, std::int32_t cycle) noexcept;
void publishStepOverride(SequencerSlot& slot, const SequencerModel& model, std::int32_t step,
                         std::int32_t cycle) noexcept;
void writeStepOverride(SequencerSlot& slot, std::int32_t step, StepOverrideMode mode, std::int32_t row,
                       std::int32_t cycle) noexcept;

// A cell-locked step: its fixed row in the step values and a Fixed override.
void publishLockedStep(SequencerSlot& slot, std::int32_t step, std::int32_t rowValue) noexcept;

// The envelope shape, when the model's revision differs from the slot's.
void publishEnvelopeShape(SequencerSlot& slot, const SequencerModel& model) noexcept;
