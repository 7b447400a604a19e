/*
 * Carries the grid's pattern edits into the model, such as row exclusion, randomizing, step rows,
 * cell locks and clearing. After each change it publishes the result through the slot publisher
 * and reports it to the state notices. Most edits take a reason: a non-empty one is passed to
 * notify, while an empty one only marks the state changed.
 */
#include "PatternEdits.h"

namespace
{
const juce::String kToggleCellLock { "Toggle cell lock" };

// Row values run from 0 to kMaxRows; clearStep writes 0 into a step.
bool isRowValue(int rowValue) noexcept { return rowValue >= 0 && rowValue <= kMaxRows; }
} // namespace

PatternEdits::PatternEdits(SequencerModel& modelToEdit, const SequencerSlotClaim& slotClaim,
                           SlotPublisher& slotPublisher, SequencerParameters& sequencerParameters,
                           StateChangeNotices& stateNotices)
    : model(modelToEdit), claim(slotClaim), publisher(slotPublisher), parameters(sequencerParameters),
      notices(stateNotices)
{
}

void PatternEdits::setRowExcluded(int row, bool excluded)
{
    // Nothing changes while no slot is claimed, which shows as an index below 0.
    if (claim.getSlotIndex() < 0 || ! isRowIndex(row))
        return;

    model.setRowExcluded(row, excluded);
    publisher.publishRowExcluded(row, excluded);

    // Excluding a row while auto rows are active draws the rows again with the model's current
    // switches and cycle, and republishes the step counts.
    if (excluded && autoRowsActive(model))
    {
        model.randomizeRows(model.fields().includeSilence, model.fields().allowRepeats, model.fields().patternCycle);
        publisher.publishStepCounts();
    }

    notices.notify("Exclude row");
}

void PatternEdits::loopSequenceFrom(int step)
{
    model.loopRowsFrom(step);
    publisher.publishRowLane();
    notices.notify("Loop sequence from here");
}

void PatternEdits::randomizePattern()
{
    if (model.fields().rowsLocked)
        return;

    // The seed parameter receives the advanced row seed before the rows are drawn.
    parameters.setSeedParameter(ParameterIndex::rowSeed, model.advanceRowSeed());

    model.randomizeRows(model.fields().includeSilence, model.fields().allowRepeats, model.fields().patternCycle);

    publisher.publishRandomizedRows();

    notices.notify("Randomize pattern");
}

void PatternEdits::clearStepLocks(const juce::String& reason)
{
    notices.noteStateChanged();
    if (reason.isNotEmpty())
        notices.notify(reason);

    publisher.publishClearedStepLocks(model.clearCellLocks());
}

void PatternEdits::toggleStepLock(int step, const juce::String& reason)
{
    if (! isStoredStep(step))
        return;

    notices.noteStateChanged();
    if (reason.isNotEmpty())
        notices.notify(reason);

    publisher.publishStepLock(step, model.toggleCellLock(step));
}

void PatternEdits::publishRowLaneAndNotify(const juce::String& reason)
{
    publisher.publishRowLane();
    notices.noteStateChanged();
    if (reason.isNotEmpty())
        notices.notify(reason);
}

void PatternEdits::clearPattern(const juce::String& reason)
{
    // The locks are cleared with an empty reason, so the caller's reason is notified only once, by
    // publishRowLaneAndNotify.
    clearStepLocks({});
    model.clearAllSteps();
    publishRowLaneAndNotify(reason);
}

void PatternEdits::clearUnlockedRows(const juce::String& reason)
{
    model.clearUnlockedRows();
    publishRowLaneAndNotify(reason);
}

void PatternEdits::clearRowSteps(int rowValue, const juce::String& reason)
{
    model.clearRowSteps(rowValue);
    publishRowLaneAndNotify(reason);
}

void PatternEdits::fillRow(int rowValue, const juce::String& reason)
{
    model.fillAllSteps(rowValue);
    publishRowLaneAndNotify(reason);
}

void PatternEdits::clearStep(int step, const juce::String& reason) { setStepRow(step, 0, reason); }

void PatternEdits::toggleStepRow(int step, int rowValue, const juce::String& reason)
{
    if (! isStoredStep(step))
        return;

    // Example: rowValue 3 on a lane step whose active row is already 3 becomes 0 and clears the
    // step; a rowValue above kMaxRows is clamped to kMaxRows.
    std::int32_t value = std::clamp(rowValue, 0, kMaxRows);
    if (isLaneStep(model, step) && value == model.fields().rowLane[static_cast<std::size_t>(step)].activeRow)
        value = 0;

    setStepRow(step, value, reason);
}

void PatternEdits::setStepRow(int step, int rowValue, const juce::String& reason)
{
    if (! isStoredStep(step))
        return;

    model.setStepRow(step, rowValue);
    publisher.publishEditedStep(step);
    notices.noteStateChanged();
    if (reason.isNotEmpty())
        notices.notify(reason);
}

void PatternEdits::setBypassAllSends(bool bypass)
{
    model.setBypassAllSends(bypass);
    publisher.publishBypassAllSends(bypass);
    notices.notify("Bypass tracks");
}

void PatternEdits::lockStepToRow(int step, int rowValue)
{
    // The call is ignored for a step outside the lane, a value outside 0..kMaxRows, or an excluded
    // row.
    if (! isLaneStep(model, step) || ! isRowValue(rowValue) || model.isRowExcluded(rowValue))
        return;

    // An unlocked cell takes the row and is then locked. A locked cell already displayed on this
    // row is unlocked. A locked cell on another row moves to this row.
    if (! model.fields().cellLocks[static_cast<std::size_t>(step)])
    {
        setStepRow(step, rowValue, {});
        toggleStepLock(step, kToggleCellLock);
    }
    else if (publisher.getDisplayedStepRow(step) == rowValue)
    {
        toggleStepLock(step, kToggleCellLock);
    }
    else
    {
        // The locked cell moves to this row and keeps its lock; the host hears
        // of it like any other edit of a cell.
        setStepRow(step, rowValue, "Edit grid cell");
    }
}

void PatternEdits::toggleStepLockOnRow(int step, int rowValue)
{
    // A locked cell unlocks whatever rowValue is; only an unlocked cell needs a lane step and a
    // valid row that is not excluded.
    if (isStoredStep(step) && model.fields().cellLocks[static_cast<std::size_t>(step)])
    {
        toggleStepLock(step, kToggleCellLock);
        return;
    }

    if (! isLaneStep(model, step) || ! isRowValue(rowValue) || model.isRowExcluded(rowValue))
        return;

    setStepRow(step, rowValue, {});
    toggleStepLock(step, kToggleCellLock);
}

void PatternEdits::toggleRowExcluded(int rowValue)
{
    // rowValue counts from 1 here. model.isRowExcluded takes that value, while setRowExcluded
    // takes rowValue - 1, so row value 1 is row 0.
    if (rowValue < 1 || rowValue > kMaxRows)
        return;

    setRowExcluded(rowValue - 1, ! model.isRowExcluded(rowValue));
}
