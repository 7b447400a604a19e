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

    if (! model.fields().cellLocks[static_cast<std::size_t>(step)])
    {
        setStepRow(step, rowValue, {});
        toggleStepLock(step, kToggleCellLock);
    }
    else if (getDisplayedStepRow(step) == rowValue)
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

void CorvaneMainProcessor::toggleRowExcluded(int rowValue)
{
    if (rowValue < 1 || rowValue > kMaxRows)
        return;

    setRowExcluded(rowValue - 1, ! model.isRowExcluded(rowValue));
}

std::optional<TrackOnRow> CorvaneMainProcessor::findTrackOnRow(int row)
{
    auto& context = getLinkContext();
    const int gate = findGateAt(context, slotIndex, row); // -1 without a slot, a block or a gate
    if (gate < 0)
        return std::nullopt;

    const auto& entry = context.block->gates[gate];
    return TrackOnRow { row, gate, linkLoad(entry.instanceIdLow), linkLoad(entry.instanceIdHigh),
                        readSharedName(entry) };
}

bool CorvaneMainProcessor::stillHoldsRow(const TrackOnRow& track) const noexcept
{
    const auto* b = getLinkContext().block;
    const int own = slotIndex;
    if (b == nullptr || ! isSlotIndex(own) || ! isRowIndex(track.row) || track.gateIndex < 0
        || track.gateIndex >= kNumGateEntries)
        return false;

    const auto& entry = b->gates[track.gateIndex];
    return linkLoad(entry.inUse) != 0 && linkLoad(entry.instanceIdLow) == track.instanceIdLow
        && linkLoad(entry.instanceIdHigh) == track.instanceIdHigh && linkLoad(entry.slotIndex) == own
        && linkLoad(entry.rowIndex) == track.row;
}

void CorvaneMainProcessor::renameTrack(const TrackOnRow& track, const juce::String& name)
{
    auto& context = getLinkContext();
    auto* b = context.block;
    const auto trimmed = name.trim();
    if (trimmed.isEmpty() || b == nullptr)
        return;

    {
        // Other modules assign, release and name gates under this lock, so
        // the gate cannot leave its row, nor another take the name, between
        // the checks and the write.
        ScopedLinkWriterLock lock(b);
        if (! stillHoldsRow(track))
            return;

        // Unique among the gates, as a gate names itself; compared in the
        // form the entry holds, so a name renamed to itself changes nothing.
        const auto unique = makeUniqueGateName(context, trimmed, track.gateIndex);
        auto& entry = b->gates[track.gateIndex];
        if (readSharedName(entry, TornName::readAsEmpty) == unique)
            return;

        writeSharedName(entry, unique);
    }

    notifyNonParameterStateChange("Rename track");
    if (onPatternChanged)
        onPatternChanged();
}

void CorvaneMainProcessor::releaseTrack(const TrackOnRow& track)
{
    auto& context = getLinkContext();
    if (ownSlot() == nullptr || ! isRowIndex(track.row))
        return;

    bool released = false;
    {
        ScopedLinkWriterLock lock(context.block);
        released = stillHoldsRow(track);
        if (released)
            unassignGate(context, track.gateIndex);
    }

    applyPendingAutoRandomize();
    publishStepCounts();
    if (released)
        notifyNonParameterStateChange("Release track");
}
