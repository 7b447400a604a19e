// What the grid's gestures do to the model, the slot and the gates, so that
// the editor only maps a gesture to one of these.

#include "CorvaneMainProcessor.h"

#include "shared/link/BlockAccess.h"
#include "shared/link/LinkServices.h"
#include "shared/link/WriterLock.h"

namespace
{
const juce::String kToggleCellLock { "Toggle cell lock" };

bool isRowValue(int rowValue) noexcept
{
    return rowValue >= 0 && rowValue <= kMaxRows;
}
} // namespace

void CorvaneMainProcessor::lockStepToRow(int step, int rowValue)
{
    if (! isLaneStep(model, step) || ! isRowValue(rowValue) || model.isRowExcluded(rowValue))
        return;

    if (! model.cellLocks[static_cast<std::size_t>(step)])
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

void CorvaneMainProcessor::toggleStepLockOnRow(int step, int rowValue)
{
    if (isStoredStep(step) && model.cellLocks[static_cast<std::size_t>(step)])
    {
        toggleStepLock(step, kToggleCellLock);
        return;
    }

    if (! isLaneStep(model, step) || ! isRowValue(rowValue) || model.isRowExcluded(rowValue))
        return;

    setStepRow(step, rowValue, {});
    toggleStepLock(step, kToggleCellLock);
}

void CorvaneMainProcessor::toggleRowExcluded(int rowValue)
{
    if (rowValue < 1 || rowValue > kMaxRows)
        return;

    setRowExcluded(rowValue - 1, ! model.isRowExcluded(rowValue));
}

