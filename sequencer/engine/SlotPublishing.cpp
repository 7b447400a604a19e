/*
 * Writes the sequencer model into its shared slot: the settings words and row records, the
 * randomiser snapshot, the step-value lane, the per-step override records and the envelope shape.
 * Each multi-word area is written inside a sequence bracket on its own counter: valuesCounter,
 * snapshotCounter, shapeCounter, or the one writeStepOverrides uses. The snapshot and envelope
 * writes skip themselves when nothing has changed, using a cache or a revision. The other writes
 * always run. Row overrides follow whether rows are regenerated per cycle: locks get Fixed
 * records, and other steps get FixedForCycle tagged with the cycle, or Generated.
 */
#include "SlotPublishing.h"

#include "shared/link/BlockAccess.h"
#include "shared/link/BlockInitialisers.h"

#include <cstring>

namespace
{
template <typename Write>
void writeStepValues(SequencerSlot& slot, Write&& write) noexcept
{
    // changeCount is bumped inside the same bracket, after the lane writes, so each completed
    // write leaves a new count.
    ScopedSequenceWrite bracket(slot.valuesCounter);
    write(slot.stepValues);
    linkStore(slot.stepValues.changeCount, linkLoad(slot.stepValues.changeCount) + 1);
}

std::int32_t storedRow(const SequencerModel& model, std::int32_t step) noexcept
{
    // There is no range check here: step must be 0..kMaxSteps-1. Every caller in this file ensures
    // that through its loop bound or isStoredStep.
    return model.fields().rowSteps[static_cast<std::size_t>(step)].activeRow;
}

bool isLockedRow(const SequencerModel& model, std::int32_t rowValue) noexcept
{
    // Row values are 1-based and index rowLocks directly. Value 3 reads rowLocks[3], while 0 and
    // anything above kMaxRows count as unlocked.
    return rowValue >= 1 && rowValue <= kMaxRows && model.fields().rowLocks[static_cast<std::size_t>(rowValue)];
}

void writeRowOverride(StepOverride& record, StepOverrideMode mode, std::int32_t row, std::int32_t cycle) noexcept
{
    // avoidedRow is cleared on every write, so a freshly written override carries no avoided row.
    linkStore(record.cycle, cycle);
    linkStore(record.mode, static_cast<std::uint8_t>(mode));
    linkStore(record.row, row);
    linkStore(record.avoidedRow, 0);
}

// The override a step gets while rows are regenerated: a locked row stays
// in every cycle, any other row only for the given cycle.
void writeGeneratedStepOverride(StepOverride& record, const SequencerModel& model, std::int32_t step,
                                std::int32_t cycle) noexcept
{
    // A step on locked row 2 gets Fixed with cycle 0. A step on unlocked row 5 in cycle 7 gets
    // FixedForCycle with row 5 and cycle 7.
    const auto v = storedRow(model, step);
    if (isLockedRow(model, v))
        writeRowOverride(record, StepOverrideMode::Fixed, v, 0);
    else
        writeRowOverride(record, StepOverrideMode::FixedForCycle, v, cycle);
}

void writeValueOverride(StepOverride& record, bool locked) noexcept
{
    // Gate and volume records carry no row. They only say locked (Fixed) or Generated, with gate
    // and volume set to 1.0.
    linkStore(record.mode, static_cast<std::uint8_t>(locked ? StepOverrideMode::Fixed : StepOverrideMode::Generated));
    linkStore(record.cycle, 0);
    linkStore(record.gate, 1.0f);
    linkStore(record.volume, 1.0f);
}

RandomizerSnapshot buildSnapshot(const SequencerModel& model) noexcept
{
    RandomizerSnapshot s;
    std::memset(&s, 0, sizeof(s)); // reserved bytes too, so equal contents compare equal

    s.rowSeed = model.fields().rowSeed;
    s.gateSeed = model.fields().gateSeed;
    s.volumeSeed = model.fields().volumeSeed;
    s.allowRepeats = model.fields().allowRepeats ? 1 : 0;
    s.includeSilence = model.fields().includeSilence ? 1 : 0;
    s.gateBias = model.fields().randomizeGateBias;
    s.gateSpread = model.fields().randomizeGateSpread;
    s.volumeBias = model.fields().randomizeVolumeBias;
    s.volumeSpread = model.fields().randomizeVolumeSpread;

    for (std::size_t v = 0; v < kNumRowValues; ++v)
    {
        s.rowProbability[v] = model.fields().rowProbabilities[v];
        s.repeatProbability[v] = model.fields().repeatProbabilities[v];
        s.rowLocked[v] = model.fields().rowLocks[v] ? 1 : 0;
        // The model's rowExcluded is indexed by row from 0, while the snapshot is indexed by value
        // from 1. So value 1 reads rowExcluded[0], and value 0 is never marked excluded.
        s.rowExcluded[v] = v >= 1 && model.fields().rowExcluded[v - 1] ? 1 : 0;
    }

    // A mirror count outside 0..kNumRowValues is clamped; for example, -1 gives an empty list.
    // Entries past the count stay zero from the memset.
    const auto count = std::clamp(model.fields().rowListMirrorCount.load(), 0, kNumRowValues);
    for (std::int32_t i = 0; i < count; ++i)
        s.rowList[i] = model.fields().rowListMirror[static_cast<std::size_t>(i)];
    s.rowListCount = count;
    return s;
}
} // namespace

PublishedRandomizer::PublishedRandomizer() noexcept { initRandomizerSnapshot(snapshot); }

void publishSettingsAndRows(SequencerSlot& slot, const SequencerModel& model, std::int32_t minFadeSamples) noexcept
{
    const double stepBeats = model.getStepLengthBeats();
    const std::int32_t steps = model.fields().numSteps;

    linkStore(slot.numSteps, steps);
    linkStore(slot.stepLengthBeats, stepBeats);
    // The pattern length is the step length times the step count, e.g. 0.25 beats × 16 steps = 4
    // beats.
    linkStore(slot.patternLengthBeats, stepBeats * steps);
    linkStore(slot.numGateSteps, model.fields().numGateSteps.load());
    linkStore(slot.numVolumeSteps, model.fields().numVolumeSteps.load());
    linkStore(slot.stepFadeIn, model.fields().fadeInNorm.load());
    linkStore(slot.stepFadeOut, model.fields().fadeOutNorm.load());
    linkStore(slot.stepFadeInCurve, model.fields().fadeInCurve.load());
    linkStore(slot.stepFadeOutCurve, model.fields().fadeOutCurve.load());
    linkStore(slot.legatoMode, model.fields().legatoMode ? 1 : 0);
    linkStore(slot.releaseSteps, model.fields().releaseSteps.load());
    linkStore(slot.volumeSmoothingSeconds, model.fields().volumeSmoothingSeconds.load());
    linkStore(slot.gateRangeMin, model.fields().gateRangeMin.load());
    linkStore(slot.gateRangeMax, model.fields().gateRangeMax.load());
    linkStore(slot.volumeRangeMin, model.fields().volumeRangeMin.load());
    linkStore(slot.volumeRangeMax, model.fields().volumeRangeMax.load());
    linkStore(slot.minFadeSamples, minFadeSamples);
    linkStore(slot.bypassAllSends, model.fields().bypassAllSends ? 1 : 0);
    linkStore(slot.rowLoopWord, model.fields().packedRowLoop.load());
    linkStore(slot.gateLoopWord, model.fields().packedGateLoop.load());
    linkStore(slot.volumeLoopWord, model.fields().packedVolumeLoop.load());

    const std::int32_t solo = model.fields().soloRow;
    for (std::int32_t r = 0; r < kMaxRows; ++r)
    {
        const auto row = static_cast<std::size_t>(r);
        // While soloRow is 0 or more, it names a 1-based row value; every other row is published
        // muted and the stored mutes are ignored. For example, soloRow 3 leaves only r = 2
        // unmuted. At -1 the stored mutes apply.
        const bool muted = solo >= 0 ? r + 1 != solo : model.fields().rowMutes[row].load();
        linkStore(slot.rows[r].gain, model.fields().rowVolumes[row].load());
        linkStore(slot.rows[r].muted, muted ? 1 : 0);
        linkStore(slot.rows[r].excluded, model.fields().rowExcluded[row] ? 1 : 0);
    }
}

void publishReservedOnes(SequencerSlot& slot) noexcept
{
    // Fills the first kMaxSteps entries of both reserved arrays with 1.0. writeSlotState asks for
    // this when the claim has changed.
    for (std::int32_t i = 0; i < kMaxSteps; ++i)
    {
        linkStore(slot.reservedOnes128[i], 1.0f);
        linkStore(slot.reservedOnes640[i], 1.0f);
    }
}

bool publishRandomizerSnapshot(SequencerSlot& slot, const SequencerModel& model, PublishedRandomizer& cache) noexcept
{
    const auto snapshot = buildSnapshot(model);
    const std::uint8_t rows = autoRowsActive(model) ? 1 : 0;
    // Gates and volumes count as regenerated per cycle only when their auto-randomise switch is on
    // and their lane is not locked.
    const std::uint8_t gates = model.fields().autoRandomizeGate && ! model.fields().gatesLocked ? 1 : 0;
    const std::uint8_t volumes = model.fields().autoRandomizeVolume && ! model.fields().volumesLocked ? 1 : 0;

    // When the snapshot and the three flags match the last successful write, nothing is written
    // and success is reported.
    if (cache.valid && cache.perCycleRows == rows && cache.perCycleGates == gates && cache.perCycleVolumes == volumes
        && std::memcmp(&cache.snapshot, &snapshot, sizeof(snapshot)) == 0)
        return true;

    std::uint32_t odd = 0;
    // If the bracket cannot be begun, nothing is written and the cache is left as it was, so the
    // caller's next publish tries again.
    if (! tryBeginSequenceWrite(slot.snapshotCounter, odd))
        return false;

    copyToShared(&slot.randomizer, &snapshot, sizeof(snapshot));
    linkStore(slot.perCycleRows, rows);
    linkStore(slot.perCycleGates, gates);
    linkStore(slot.perCycleVolumes, volumes);
    endSequenceWrite(slot.snapshotCounter, odd);

    // The cache is updated only after endSequenceWrite, so it records only what the slot actually
    // received.
    cache.snapshot = snapshot;
    cache.perCycleRows = rows;
    cache.perCycleGates = gates;
    cache.perCycleVolumes = volumes;
    cache.valid = true;
    return true;
}

void publishStepRows(SequencerSlot& slot, const SequencerModel& model) noexcept
{
    // All kMaxSteps row values go in one bracket, and gate length and volume are reset to 1.0 for
    // every step.
    writeStepValues(slot, [&](StepValuesBlock& values) {
        for (std::int32_t i = 0; i < kMaxSteps; ++i)
        {
            linkStore(values.rowValue[i], storedRow(model, i));
            linkStore(values.gateLength[i], 1.0f);
            linkStore(values.volume[i], 1.0f);
        }
    });
}

void publishStepRow(SequencerSlot& slot, std::int32_t step, std::int32_t rowValue) noexcept
{
    if (! isStoredStep(step))
        return;

    writeStepValues(slot, [&](StepValuesBlock& values) { linkStore(values.rowValue[step], rowValue); });
}

void clearCycleOverrides(SequencerSlot& slot) noexcept
{
    writeStepOverrides(slot, [](StepOverrideBlock& overrides) {
        for (auto& record : overrides.rowLane)
        {
            // Only FixedForCycle records revert to Generated. Fixed records, from locks, stay, so
            // a new pattern replaces only the rows kept for this cycle.
            if (linkLoad(record.mode) != static_cast<std::uint8_t>(StepOverrideMode::FixedForCycle))
                continue;
            linkStore(record.mode, static_cast<std::uint8_t>(StepOverrideMode::Generated));
            linkStore(record.cycle, 0);
            linkStore(record.avoidedRow, 0);
        }
    });
}

void publishRowOverrides(SequencerSlot& slot, const SequencerModel& model, std::int32_t cycle) noexcept
{
    writeStepOverrides(slot, [&](StepOverrideBlock& overrides) {
        // Cell-locked steps are skipped, so the Fixed records that publishLockOverrides or
        // publishStepLock wrote for them stay.
        for (std::int32_t i = 0; i < kMaxSteps; ++i)
            if (! model.fields().cellLocks[static_cast<std::size_t>(i)])
                writeGeneratedStepOverride(overrides.rowLane[i], model, i, cycle);
    });
}

void publishStepOverride(SequencerSlot& slot, const SequencerModel& model, std::int32_t step,
                         std::int32_t cycle) noexcept
{
    if (! isStoredStep(step))
        return;

    writeStepOverrides(slot, [&](StepOverrideBlock& overrides) {
        writeGeneratedStepOverride(overrides.rowLane[step], model, step, cycle);
    });
}

void writeStepOverride(SequencerSlot& slot, std::int32_t step, StepOverrideMode mode, std::int32_t row,
                       std::int32_t cycle) noexcept
{
    if (! isStoredStep(step))
        return;

    writeStepOverrides(
        slot, [&](StepOverrideBlock& overrides) { writeRowOverride(overrides.rowLane[step], mode, row, cycle); });
}

void publishLockOverrides(SequencerSlot& slot, const SequencerModel& model) noexcept
{
    for (std::int32_t i = 0; i < kMaxSteps; ++i)
    {
        const auto index = static_cast<std::size_t>(i);

        // Row records are written only for cell-locked steps, and an unlocked step's record is
        // left as it was. Each record is its own bracketed write, so one pass makes up to 3 ×
        // kMaxSteps brackets.
        if (model.fields().cellLocks[index])
            writeStepOverride(slot, i, StepOverrideMode::Fixed, storedRow(model, i), 0);

        writeStepOverrides(slot, [&](StepOverrideBlock& overrides) {
            writeValueOverride(overrides.gateLane[i], model.fields().gateStepLocks[index]);
        });
        writeStepOverrides(slot, [&](StepOverrideBlock& overrides) {
            writeValueOverride(overrides.volumeLane[i], model.fields().volumeStepLocks[index]);
        });
    }
}

void publishLockedStep(SequencerSlot& slot, std::int32_t step, std::int32_t rowValue) noexcept
{
    // The row value goes into the step lane first, then the Fixed override that keeps it.
    publishStepRow(slot, step, rowValue);
    writeStepOverride(slot, step, StepOverrideMode::Fixed, rowValue, 0);
}

void publishEnvelopeShape(SequencerSlot& slot, const SequencerModel& model) noexcept
{
    const auto revision = model.fields().envelopeRevision.load();
    // When envelopeRevision equals the slot's shapeRevision, the shape there is already current
    // and nothing is copied.
    if (revision == linkLoad(slot.shapeRevision))
        return;

    {
        ScopedSequenceWrite write(slot.shapeCounter);
        copyToShared(&slot.envelopeShape, &model.fields().envelopeShape, sizeof(EnvelopeShape));
    }
    // The revision is stored after the bracket closes, so it advances only for a completed copy;
    // the next timer tick compares against it.
    linkStore(slot.shapeRevision, revision);
}
