#include "PatternEdits.h"

#include "shared/link/BlockAccess.h"
#include "shared/link/LinkServices.h"
#include "shared/link/WriterLock.h"
#include "shared/pattern/PatternMath.h"

namespace
{
const juce::String kToggleCellLock { "Toggle cell lock" };

bool isRowValue(int rowValue) noexcept
{
    return rowValue >= 0 && rowValue <= kMaxRows;
}
} // namespace

PatternEdits::PatternEdits(SequencerModel& modelToEdit, const SequencerSlotClaim& slotClaim, SlotPublisher& slotPublisher,
                           SequencerParameters& sequencerParameters, StateChangeNotices& stateNotices)
    : model(modelToEdit), claim(slotClaim), publisher(slotPublisher), parameters(sequencerParameters),
      notices(stateNotices)
{
}

void PatternEdits::setRowExcluded(int row, bool excluded)
{
    if (claim.getSlotIndex() < 0 || ! isRowIndex(row))
        return;

    model.setRowExcluded(row, excluded);
    if (auto* slot = claim.ownSlot())
        linkStore(slot->rows[row].excluded, excluded ? 1 : 0);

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

    parameters.setSeedParameter(ParameterIndex::rowSeed, model.advanceRowSeed());

    model.randomizeRows(model.fields().includeSilence, model.fields().allowRepeats, model.fields().patternCycle);

    if (auto* slot = claim.ownSlot())
    {
        publishStepRows(*slot, model);
        // The gates move to the new pattern at once instead of keeping this cycle's rows.
        if (autoRowsActive(model))
            clearCycleOverrides(*slot);
    }

    notices.notify("Randomize pattern");
}

void PatternEdits::clearStepLocks(const juce::String& reason)
{
    notices.noteStateChanged();
    if (reason.isNotEmpty())
        notices.notify(reason);

    const auto wasLocked = model.clearCellLocks();

    auto* slot = claim.ownSlot();
    if (slot == nullptr)
        return;

    const bool perCycle = autoRowsActive(model);
    const auto cycle = claim.currentCycle();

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

void PatternEdits::toggleStepLock(int step, const juce::String& reason)
{
    if (! isStoredStep(step))
        return;

    notices.noteStateChanged();
    if (reason.isNotEmpty())
        notices.notify(reason);

    const auto index = static_cast<std::size_t>(step);
    const bool nowLocked = model.toggleCellLock(step);

    auto* slot = claim.ownSlot();
    if (slot == nullptr)
        return;

    const std::int32_t v = model.fields().rowSteps[index].activeRow;
    if (nowLocked)
        writeStepOverride(*slot, step, StepOverrideMode::Fixed, v, 0);
    else if (autoRowsActive(model))
        writeStepOverride(*slot, step, StepOverrideMode::FixedForCycle, v, claim.currentCycle());
    else
        writeStepOverride(*slot, step, StepOverrideMode::Generated, 0, 0);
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

void PatternEdits::clearStep(int step, const juce::String& reason)
{
    setStepRow(step, 0, reason);
}

void PatternEdits::toggleStepRow(int step, int rowValue, const juce::String& reason)
{
    if (! isStoredStep(step))
        return;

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
    if (auto* slot = claim.ownSlot())
        linkStore(slot->bypassAllSends, bypass ? 1 : 0);
    notices.notify("Bypass tracks");
}

void PatternEdits::lockStepToRow(int step, int rowValue)
{
    if (! isLaneStep(model, step) || ! isRowValue(rowValue) || model.isRowExcluded(rowValue))
        return;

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
    if (rowValue < 1 || rowValue > kMaxRows)
        return;

    setRowExcluded(rowValue - 1, ! model.isRowExcluded(rowValue));
}

