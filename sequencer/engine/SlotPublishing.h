#pragma once

// Writes of a sequencer's own slot that depend only on the slot and the
// model, the steps SlotPublisher's publishes are made of; nothing else calls
// them. Each sequence-counted record is written inside one bracket of its
// counter; the processor is the only writer of its slot's counters.

#include "PublishedSlot.h"
#include "SequencerModel.h"

#include "shared/link/BlockAccess.h"
#include "shared/link/SharedLinkBlock.h"

#include <cstdint>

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
