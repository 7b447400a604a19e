// The edits the editor makes: each changes the model, mirrors the change
// into the slot at once and tells the host once (an empty reason: not at all).

#include "CorvaneMainProcessor.h"

#include "shared/link/BlockAccess.h"
#include "shared/link/LinkServices.h"
#include "shared/link/WriterLock.h"
#include "shared/pattern/PatternMath.h"

void CorvaneMainProcessor::setRowExcluded(int row, bool excluded)
{
    // With no slot index or a row outside the row range, nothing changes, the model included.
    if (slotIndex < 0 || ! isRowIndex(row))
        return;

    // The model changes first, then the slot's row takes the flag as 1 or 0 at once.
    model.setRowExcluded(row, excluded);
    if (auto* slot = ownSlot())
        linkStore(slot->rows[row].excluded, excluded ? 1 : 0);

    // Excluding a row while rows are regenerated draws the rows again at once, with the model's
    // own silence, repeat and cycle settings, and then publishes the step counts again; taking a
    // row back in draws nothing.
    if (excluded && autoRowsActive(model))
    {
        model.randomizeRows(model.fields().includeSilence, model.fields().allowRepeats, model.fields().patternCycle);
        publishStepCounts();
    }

    // The host is told even when the row already had this state.
    notifyNonParameterStateChange("Exclude row");
}

void CorvaneMainProcessor::renameTrack(int row, const juce::String& name)
{
    if (const auto track = findTrackOnRow(row))
        renameTrack(*track, name);
}

void CorvaneMainProcessor::loopSequenceFrom(int step)
{
    // The step goes to the model unchecked, and the whole row lane is then published again.
    model.loopRowsFrom(step);
    publishRowLane();
    notifyNonParameterStateChange("Loop sequence from here");
}

void CorvaneMainProcessor::randomizePattern()
{
    // With the rows locked nothing happens: the seed does not move and the host hears nothing.
    if (model.fields().rowsLocked)
        return;

    // The row seed moves on, and the host's seed parameter follows it, before the rows are drawn.
    setSeedParameter(ParameterIndex::rowSeed, model.advanceRowSeed());

    model.randomizeRows(model.fields().includeSilence, model.fields().allowRepeats, model.fields().patternCycle);

    if (auto* slot = ownSlot())
    {
        publishStepRows(*slot, model);
        // The gates move to the new pattern at once instead of keeping this cycle's rows.
        if (autoRowsActive(model))
            clearCycleOverrides(*slot);
    }

    notifyNonParameterStateChange("Randomize pattern");
}

void CorvaneMainProcessor::clearStepLocks(const juce::String& reason)
{
    // The host is told before anything changes, and is told even when no cell was locked or there
    // is no slot.
    noteSavedStateChanged();
    if (reason.isNotEmpty())
        notifyNonParameterStateChange(reason);

    // One flag per step, 0 to kMaxSteps - 1, saying whether that cell was locked before the clear.
    const auto wasLocked = model.clearCellLocks();

    auto* slot = ownSlot();
    if (slot == nullptr)
        return;

    // Only steps that were locked and whose record is still Fixed are rewritten: with rows
    // regenerated in cycle 5 such a step becomes FixedForCycle with cycle 5; otherwise it becomes
    // Generated with cycle 0.
    const bool perCycle = autoRowsActive(model);
    const auto cycle = currentCycle();

    writeStepOverrides(*slot, [&](StepOverrideBlock& overrides) {
        for (int i = 0; i < kMaxSteps; ++i)
        {
            auto& record = overrides.rowLane[i];
            if (! wasLocked[static_cast<std::size_t>(i)]
                || linkLoad(record.mode) != static_cast<std::uint8_t>(StepOverrideMode::Fixed))
                continue;

            // Unlocked steps keep their row for the rest of this cycle while
            // rows are regenerated, and follow the pattern otherwise.
            linkStore(record.avoidedRow, 0);
            linkStore(record.mode, static_cast<std::uint8_t>(perCycle ? StepOverrideMode::FixedForCycle
                                                                      : StepOverrideMode::Generated));
            linkStore(record.cycle, perCycle ? cycle : 0);
        }
    });
}

void CorvaneMainProcessor::toggleStepLock(int step, const juce::String& reason)
{
    if (! isStoredStep(step))
        return;

    noteSavedStateChanged();
    if (reason.isNotEmpty())
        notifyNonParameterStateChange(reason);

    const auto index = static_cast<std::size_t>(step);
    // The model toggles the lock and returns the new state, which picks the override below.
    const bool nowLocked = model.toggleCellLock(step);

    auto* slot = ownSlot();
    if (slot == nullptr)
        return;

    // A newly locked step is Fixed on its row; an unlocked one keeps its row for this cycle while
    // rows are regenerated, and otherwise goes back to Generated with row 0.
    const std::int32_t v = model.fields().rowSteps[index].activeRow;
    if (nowLocked)
        writeStepOverride(*slot, step, StepOverrideMode::Fixed, v, 0);
    else if (autoRowsActive(model))
        writeStepOverride(*slot, step, StepOverrideMode::FixedForCycle, v, currentCycle());
    else
        writeStepOverride(*slot, step, StepOverrideMode::Generated, 0, 0);
}

void CorvaneMainProcessor::publishRowLaneAndNotify(const juce::String& reason)
{
    publishRowLane();
    noteSavedStateChanged();
    if (reason.isNotEmpty())
        notifyNonParameterStateChange(reason);
}

void CorvaneMainProcessor::clearPattern(const juce::String& reason)
{
    // The locks are cleared with an empty reason, so the host hears of the whole clear once,
    // through this reason.
    clearStepLocks({});
    model.clearAllSteps();
    publishRowLaneAndNotify(reason);
}

void CorvaneMainProcessor::clearUnlockedRows(const juce::String& reason)
{
    model.clearUnlockedRows();
    publishRowLaneAndNotify(reason);
}

void CorvaneMainProcessor::clearRowSteps(int rowValue, const juce::String& reason)
{
    model.clearRowSteps(rowValue);
    publishRowLaneAndNotify(reason);
}

void CorvaneMainProcessor::fillRow(int rowValue, const juce::String& reason)
{
    model.fillAllSteps(rowValue);
    publishRowLaneAndNotify(reason);
}

void CorvaneMainProcessor::clearStep(int step, const juce::String& reason)
{
    // Row 0 is the empty row, so clearing is setting the step to it.
    setStepRow(step, 0, reason);
}

void CorvaneMainProcessor::toggleStepRow(int step, int rowValue, const juce::String& reason)
{
    if (! isStoredStep(step))
        return;

    // A value above kMaxRows becomes kMaxRows. A lane step showing row 3 and clicked on row 3
    // becomes 0, and clicked on row 5 becomes 5.
    std::int32_t value = std::clamp(rowValue, 0, kMaxRows);
    if (isLaneStep(model, step) && value == model.fields().rowLane[static_cast<std::size_t>(step)].activeRow)
        value = 0;

    setStepRow(step, value, reason);
}

void CorvaneMainProcessor::setStepRow(int step, int rowValue, const juce::String& reason)
{
    if (! isStoredStep(step))
        return;

    model.setStepRow(step, rowValue);
    // publishEditedStep writes a locked step as locked, a plain row when rows are not regenerated,
    // and an override for this cycle otherwise.
    publishEditedStep(step);
    noteSavedStateChanged();
    if (reason.isNotEmpty())
        notifyNonParameterStateChange(reason);
}

void CorvaneMainProcessor::releaseAllTracks()
{
    auto& context = getLinkContext();
    auto* slot = ownSlot();
    if (slot == nullptr)
        return;

    // Only when an entry was unassigned does the host hear of it.
    bool released = false;
    {
        // Under the writer lock every in-use gate entry of this slot is unassigned.
        ScopedLinkWriterLock lock(context.block);
        const int own = slotIndex;

        for (int j = 0; j < kNumGateEntries; ++j)
        {
            const auto& entry = context.block->gates[j];
            if (linkLoad(entry.inUse) != 0 && linkLoad(entry.slotIndex) == own)
            {
                unassignGate(context, j);
                released = true;
            }
        }

        // Also rows whose gate belongs to no entry any more.
        for (auto& row : slot->rows)
            if (linkLoad(row.hasGate) != 0)
                linkStore(row.hasGate, 0);
    }

    // These run after the lock is dropped, and run even when nothing was released.
    applyPendingAutoRandomize();
    publishStepCounts();
    if (released)
        notifyNonParameterStateChange("Release tracks");
}

void CorvaneMainProcessor::claimTracks()
{
    // The same claim as the first ticks', asked for by the user: the saved
    // assignments change only when a gate moved.
    GateAssignmentMarks before;
    // The gate assignments are marked before and after the claim, so the host is told only when
    // they differ.
    markGateAssignments(getLinkContext(), slotIndex, before);
    claimUnassignedGates();

    GateAssignmentMarks after;
    markGateAssignments(getLinkContext(), slotIndex, after);
    if (after != before)
        notifyNonParameterStateChange("Claim tracks");
}

void CorvaneMainProcessor::releaseTrack(int row)
{
    // Without a gate on the row nothing is released, but what is pending
    // still follows.
    TrackOnRow nobody;
    nobody.row = row;
    releaseTrack(findTrackOnRow(row).value_or(nobody));
}

int CorvaneMainProcessor::getDisplayedStepRow(int step)
{
    auto* slot = ownSlot();
    if (slot == nullptr)
        return 0;

    // Read back exactly as a gate reads the slot.
    refreshSlotSnapshot(*slot, snapshotCache, linkLoad(slot->currentCycle));
    // With no slot the row is 0; otherwise the cache is refreshed for the slot's current cycle,
    // then read at the step.
    return activeRowAtStep(snapshotCache, step);
}

void CorvaneMainProcessor::setAntiClickFadeSamples(int samples)
{
    // A value below 0 becomes 0, and one above kMaxAntiClickFadeSamples becomes that maximum.
    const auto value = juce::jlimit(0, kMaxAntiClickFadeSamples, samples);
    antiClickFadeSamples = value;
    // Marking a published change makes the next slot publish, which carries this fade length,
    // write again.
    model.markPublishedChange();
    settings->setAntiClickFadeSamples(value);
}

void CorvaneMainProcessor::resetRepeatProbabilities()
{
    // Only the model changes: nothing is written to the slot and the host is not told.
    model.resetRepeatProbabilities();
}
