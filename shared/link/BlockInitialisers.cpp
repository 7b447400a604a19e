/*
 * Resets a sequencer slot or a gate entry of the shared block to its defaults. Each
 * counter-guarded record is built as a local default copy, then copied in word by word inside one
 * bracket of its counter, so a reader never keeps a half-reset copy; other fields take single
 * relaxed stores. With staleBlock set, counters are taken over at once instead of waited on. Both
 * functions release inUse last.
 */
#include "BlockInitialisers.h"

#include "BlockAccess.h"

#include <cstring>

namespace
{
// A zero bound makes beginSequenceWrite take over an odd counter on its first check, because in a
// stale block the writer that left it odd belonged to another process; otherwise a live writer
// gets the usual second.
int waitMillis(bool staleBlock) noexcept { return staleBlock ? 0 : kAbandonedCounterMillis; }
} // namespace

// Plain stores over exactly kMaxSteps entries, used here only on local defaults before they are
// copied into the block.
void fillStepFloats(float* steps, float value) noexcept
{
    for (int i = 0; i < kMaxSteps; ++i)
        steps[i] = value;
}

void fillStepInts(std::int32_t* steps, std::int32_t value) noexcept
{
    for (int i = 0; i < kMaxSteps; ++i)
        steps[i] = value;
}

StepValuesBlock& initStepValuesBlock(StepValuesBlock& values) noexcept
{
    fillStepInts(values.rowValue, 0);
    fillStepFloats(values.gateLength, 1.0f);
    fillStepFloats(values.volume, 1.0f);
    values.changeCount = 0;
    return values;
}

RandomizerSnapshot& initRandomizerSnapshot(RandomizerSnapshot& snapshot) noexcept
{
    // Zeroing the whole struct first gives every byte, padding included, a defined value before
    // the word-by-word copy into the block.
    std::memset(&snapshot, 0, sizeof(snapshot));
    snapshot.gateBias = 0.5f;
    snapshot.volumeBias = 0.5f;
    return snapshot;
}

StepOverrideBlock& initStepOverrides(StepOverrideBlock& overrides) noexcept
{
    std::memset(&overrides, 0, sizeof(overrides));
    // Only gate and volume are set to 1.0 in each of the three lanes; every other lane field stays
    // zero.
    for (auto* lane : { overrides.rowLane, overrides.gateLane, overrides.volumeLane })
    {
        for (int i = 0; i < kMaxSteps; ++i)
        {
            lane[i].gate = 1.0f;
            lane[i].volume = 1.0f;
        }
    }
    return overrides;
}

void initStepOverrideBlock(SequencerSlot& slot, bool staleBlock) noexcept
{
    // Building the defaults outside the bracket keeps the counter odd only for the single copy.
    StepOverrideBlock defaults;
    initStepOverrides(defaults);

    ScopedSequenceWrite write(slot.overridesCounter, waitMillis(staleBlock));
    copyToShared(&slot.stepOverrides, &defaults, sizeof(defaults));
}

void initSequencerSlot(SequencerSlot& slot, bool staleBlock) noexcept
{
    linkStore(slot.sequencerIdLow, 0);
    linkStore(slot.sequencerIdHigh, 0);
    linkStore(slot.rowCapacity, 64);
    linkStore(slot.numSteps, 64);
    linkStore(slot.stepLengthBeats, 0.25);
    linkStore(slot.patternLengthBeats, 16.0);
    linkStore(slot.numGateSteps, 16);
    linkStore(slot.numVolumeSteps, 64);
    linkStore(slot.legatoMode, 1);
    linkStore(slot.volumeSmoothingSeconds, 0.0f);

    for (int i = 0; i < kMaxSteps; ++i)
    {
        linkStore(slot.reservedOnes128[i], 1.0f);
        linkStore(slot.reservedOnes640[i], 1.0f);
    }

    linkStore(slot.stepFadeIn, 0.0f);
    linkStore(slot.stepFadeOut, 0.0f);
    linkStore(slot.stepFadeInCurve, 0.5f);
    linkStore(slot.stepFadeOutCurve, 0.5f);
    linkStore(slot.releaseSteps, 0.0f);

    {
        ScopedSequenceWrite write(slot.shapeCounter, waitMillis(staleBlock));
        fillShared(&slot.envelopeShape, 0, sizeof(slot.envelopeShape));
    }

    // Reset after the shape bracket closes, so a later envelope publish compares the model's
    // revision against zero.
    linkStore(slot.shapeRevision, 0);
    linkStore(slot.gateRangeMin, 0.0f);
    linkStore(slot.gateRangeMax, 1.0f);
    linkStore(slot.volumeRangeMin, 0.0f);
    linkStore(slot.volumeRangeMax, 1.0f);
    linkStore(slot.minFadeSamples, 64);
    linkStore(slot.bypassAllSends, 0);
    linkStore(slot.rowLoopWord, kDefaultLoopWord);
    linkStore(slot.gateLoopWord, kDefaultLoopWord);
    linkStore(slot.volumeLoopWord, kDefaultLoopWord);
    linkStore(slot.reservedMinusOne1572, -1);
    linkStore(slot.reservedMinusOne1576, -1);
    linkStore(slot.currentCycle, 0);
    linkStore(slot.colour, kDefaultSlotColour);

    {
        ScopedSequenceWrite write(slot.nameCounter, waitMillis(staleBlock));
        fillShared(slot.name, 0, sizeof(slot.name));
    }

    {
        RandomizerSnapshot defaults;
        initRandomizerSnapshot(defaults);

        // The per-cycle flags are stored in the same bracket as the snapshot, so a reader
        // validating this counter sees both from one reset.
        ScopedSequenceWrite write(slot.snapshotCounter, waitMillis(staleBlock));
        copyToShared(&slot.randomizer, &defaults, sizeof(defaults));
        linkStore(slot.perCycleRows, 0);
        linkStore(slot.perCycleGates, 0);
        linkStore(slot.perCycleVolumes, 0);
    }

    {
        StepValuesBlock defaults;
        initStepValuesBlock(defaults);

        ScopedSequenceWrite write(slot.valuesCounter, waitMillis(staleBlock));
        copyToShared(&slot.stepValues, &defaults, sizeof(defaults));
    }

    initStepOverrideBlock(slot, staleBlock);

    // Row fields are plain relaxed stores outside any bracket, so a reader during the reset may
    // see some rows reset and others not.
    for (auto& row : slot.rows)
    {
        linkStore(row.gain, 1.0f);
        linkStore(row.muted, 0);
        linkStore(row.hasGate, 0);
        linkStore(row.excluded, 0);
    }

    // Last, so that a sequencer claiming the slot meanwhile cannot have its
    // fields overwritten by the rest of this reset.
    linkStore(slot.inUse, 0, std::memory_order_release);
}

void initGateEntry(GateEntry& entry, bool staleBlock) noexcept
{
    linkStore(entry.instanceIdLow, 0);
    linkStore(entry.instanceIdHigh, 0);
    linkStore(entry.slotIndex, -1);
    linkStore(entry.rowIndex, -1);
    linkStore(entry.reservedOne32, 1);

    {
        ScopedSequenceWrite write(entry.nameCounter, waitMillis(staleBlock));
        fillShared(entry.name, 0, sizeof(entry.name));
    }

    // Last, as for slots: a gate claiming the entry meanwhile keeps its fields.
    linkStore(entry.inUse, 0, std::memory_order_release);
}
