// The gate's link to a sequencer row and its 100 ms timer, which follows what
// other instances do to its entry: a sequencer claiming, releasing or
// renaming it, or going away.

#include "CorvaneSendProcessor.h"

#include "shared/link/HostCallGuard.h"

#include "shared/link/BlockAccess.h"
#include "shared/link/LinkServices.h"

void CorvaneSendProcessor::linkToRow(int slot, int row)
{
    if (! hasBlock() || ! isSlotIndex(slot) || ! isRowIndex(row))
        return;

    LinkWork work(*this);
    auto& record = linkContext().block->slots[slot];
    linkedSlot = slot;
    linkedRow = row;
    targetSequencerId = { linkLoad(record.sequencerIdLow), linkLoad(record.sequencerIdHigh) };
    targetRow = row;
    targetEpoch = linkLoad(record.epoch);

    envelopeResetRequested.store(1, std::memory_order_release);
    audioRowIndex.store(row, std::memory_order_release);
    linkedSlotRecord.store(&record, std::memory_order_release);
    linkedRowRecord.store(&record.rows[row], std::memory_order_release);
    linked.store(true, std::memory_order_release);
}

void CorvaneSendProcessor::dropLink()
{
    linked.store(false, std::memory_order_release);
    linkedSlot = -1;
    linkedRow = -1;
    envelopeResetRequested.store(1, std::memory_order_release);
    linkedSlotRecord.store(nullptr, std::memory_order_release);
    linkedRowRecord.store(nullptr, std::memory_order_release);
    audioRowIndex.store(-1, std::memory_order_release);
}

void CorvaneSendProcessor::assignToRow(int slot, int row)
{
    if (gateEntryIndex < 0)
        return;

    AnnouncedLinkWork work(*this);
    if (assignGate(linkContext(), gateEntryIndex, slot, row))
        linkToRow(slot, row);
    namePending = false;
    nameSettled = true;
}

bool CorvaneSendProcessor::assignToFirstFreeRow(int slot)
{
    AnnouncedLinkWork work(*this);
    const int row = firstFreeRow(linkContext(), slot);
    if (row < 0)
        return false;
    assignToRow(slot, row);
    return linkedSlot == slot && linkedRow == row;
}

void CorvaneSendProcessor::unlinkFromRow(bool keepTarget)
{
    LinkWork work(*this);
    if (gateEntryIndex >= 0)
        unassignGate(linkContext(), gateEntryIndex);
    dropLink();

    if (! keepTarget)
    {
        targetSequencerId = {};
        targetRow = -1;
    }
}

void CorvaneSendProcessor::clearLink()
{
    AnnouncedLinkWork work(*this);
    unlinkFromRow(false);
    autoAssignedRecently = false;
    pendingAdoption = false;
    pendingRelink = false;
}

void CorvaneSendProcessor::takeOverRow(int slot, int row)
{
    AnnouncedLinkWork work(*this);
    const int other = findGateAt(linkContext(), slot, row);
    if (other < 0 || other == gateEntryIndex)
        return;

    const int formerSlot = linkedSlot;
    const int formerRow = linkedRow;
    assignToRow(slot, row); // evicts the other gate
    const bool tookIt = linkedSlot == slot && linkedRow == row;
    if (tookIt && formerSlot == slot && formerRow >= 0)
        assignGate(linkContext(), other, slot, formerRow);
}

bool CorvaneSendProcessor::moveToRow(int slot, int row)
{
    // One step under the writer lock: the holder looked up is the one moved.
    AnnouncedLinkWork work(*this);
    const int holder = findGateAt(linkContext(), slot, row);
    if (holder >= 0 && holder != gateEntryIndex)
        takeOverRow(slot, row);
    else
        assignToRow(slot, row);
    return linkedSlot == slot && linkedRow == row;
}

void CorvaneSendProcessor::setNameInEntry(const juce::String& name)
{
    sendName = name;
    writeGateEntryName(linkContext(), gateEntryIndex, name);
}

void CorvaneSendProcessor::setGateName(const juce::String& name)
{
    // A blank name would make the gate nameless in every sequencer's grid.
    if (name.trim().isEmpty())
        return;

    LinkWork work(*this);
    setNameInEntry(makeUniqueGateName(linkContext(), name, gateEntryIndex));
    noteStateChangeForHost();
}

void CorvaneSendProcessor::autoAssignGate()
{
    AnnouncedLinkWork work(*this);
    const auto active = listActiveSequencers(linkContext());
    if (active.isEmpty())
        return;

    const int preferred = preferredTargetSlot(linkContext());
    int target = preferred;
    if (! active.contains(preferred))
    {
        const int lastAssigned = linkLoad(linkContext().block->lastAssignedSlot);
        target = active.contains(lastAssigned) ? lastAssigned : active.getFirst();
        setPreferredTargetSlot(linkContext(), target);
    }

    if (target == linkedSlot)
        return;

    assignToFirstFreeRow(target);
}

void CorvaneSendProcessor::updateLink()
{
    if (! hasBlock() || gateEntryIndex < 0)
        return;

    LinkWork work(*this);
    const auto& entry = linkContext().block->gates[gateEntryIndex];
    const int slot = linkLoad(entry.slotIndex);
    const int row = linkLoad(entry.rowIndex);
    if (slot == linkedSlot && row == linkedRow)
        return;

    if (isSlotIndex(slot) && isRowIndex(row))
    {
        // Someone else assigned this gate: a sequencer, another gate's
        // editor or a restore.
        linkToRow(slot, row);
        autoAssignedRecently = false;
        return;
    }

    // Released by the sequencer it played for (target dropped), or the
    // sequencer went away (target kept, so the gate relinks when it returns).
    bool releasedBySameSequencer = false;
    if (isSlotIndex(linkedSlot))
    {
        const auto& linkedRecord = linkContext().block->slots[linkedSlot];
        releasedBySameSequencer = linkLoad(linkedRecord.inUse) != 0 && linkLoad(linkedRecord.epoch) == targetEpoch;
    }

    dropLink();
    if (releasedBySameSequencer)
    {
        targetSequencerId = {};
        targetRow = -1;
        pendingRelink = false;
    }
}

void CorvaneSendProcessor::followLinkOfOthers()
{
    // A sequencer's claim or release, or a swap or take-over in another
    // gate's editor, changes what this gate saves: its own host hears of it.
    // A sequencer that goes away leaves the saved target, and tells nothing.
    const auto before = savedFields();
    updateLink();
    if (savedFields() != before)
        noteStateChangeForHost();
}

void CorvaneSendProcessor::followEntryName()
{
    if (gateEntryIndex < 0 || namePending || ! hasBlock())
        return;

    // A rename by the sequencer arrives through the entry. Every write of the
    // name moves the entry's counter, so the name is read only after it
    // moved, and the counter is kept only for a read that was not torn.
    const auto counter = linkLoad(linkContext().block->gates[gateEntryIndex].nameCounter, std::memory_order_acquire);
    if (gateEntryIndex == followedName.entry && counter == followedName.counter)
        return;

    const auto name = readGateEntryName(linkContext(), gateEntryIndex);
    if (name.isEmpty())
        return;

    followedName = { gateEntryIndex, counter };
    if (name != sendName)
    {
        sendName = name;
        noteStateChangeForHost();
    }
}

void CorvaneSendProcessor::watchLinkedSlot()
{
    if (! hasBlock() || ! isSlotIndex(linkedSlot) || gateEntryIndex < 0)
        return;

    const auto& slot = linkContext().block->slots[linkedSlot];
    if (linkLoad(slot.inUse) != 0 && linkLoad(slot.epoch) == targetEpoch)
    {
        // A sequencer that restored its saved id keeps its gates.
        targetSequencerId = { linkLoad(slot.sequencerIdLow), linkLoad(slot.sequencerIdHigh) };
        return;
    }

    // The slot was given back, or claimed again by another sequencer.
    unlinkFromRow(true);
}

void CorvaneSendProcessor::nameOnFirstTick()
{
    if (! namePending)
        return;

    if (! nameSettled)
    {
        setNameInEntry(makeDefaultGateName(linkContext(), gateEntryIndex));

        if (linkedSlot < 0 && linkContext().autoAssignNewSends.load())
        {
            autoAssignGate();
            if (linkedSlot >= 0 && linkedRow >= 0)
            {
                autoAssignedRecently = true;
                noteStateChangeForHost();
            }
        }
    }
    namePending = false;
}

void CorvaneSendProcessor::watchSavedState()
{
    const juce::ScopedLock sl(stateFieldsLock);
    auto now = savedFields();
    if (now == savedFieldsSeen)
        return;

    savedFieldsSeen = std::move(now);
    noteSavedStateChanged();
}

void CorvaneSendProcessor::timerCallback()
{
    guardHostCall([this] {
        {
            LinkWork work(*this);
            if (std::exchange(hostNoticeAfterRestore, false))
                noteStateChangeForHost();
            followLinkOfOthers();
            followEntryName();
            watchLinkedSlot();
            nameOnFirstTick();

            if (autoAssignedRecently && nowMs() - creationTimeMs >= kTakeOverWindowMillis)
                autoAssignedRecently = false;

            adoptPendingIdentity();
            relinkSavedTarget();
        }

        // Last, so that the cache holds what this tick changed.
        watchSavedState();
        renewSavedStateCacheWhenDue();
    });
}
