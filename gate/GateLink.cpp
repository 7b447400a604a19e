#include "GateLink.h"

#include "shared/link/BlockAccess.h"
#include "shared/link/LinkServices.h"

// The work of an operation the editor calls: when it is the outermost work
// and the target moved, the host hears of it once, as the scope ends. (None
// of these operations renames the gate or changes its id, the rest of what
// the gate saves.)
class GateLink::UserChoice
{
public:
    explicit UserChoice(GateLink& linkToWatch) : scope(linkToWatch.work), link(linkToWatch), before(link.target()) {}

    ~UserChoice()
    {
        if (scope.isOutermost() && link.target() != before)
            link.work.tellHost();
    }

    UserChoice(const UserChoice&) = delete;
    UserChoice& operator=(const UserChoice&) = delete;

private:
    GateLinkWork::Scope scope;
    GateLink& link;
    const GateTarget before;
};

GateLink::GateLink(LinkContext& contextToUse, GateEntryClaim& entryClaim, GateRenderer& audioPath,
                   GateLinkWork& linkWork) noexcept
    : context(contextToUse), claim(entryClaim), renderer(audioPath), work(linkWork)
{
}

void GateLink::setTarget(GateInstanceId sequencer, int row) noexcept
{
    targetSequencer = sequencer;
    targetRowIndex = row;
}

// ---- what the saved identity uses ---------------------------------------------

void GateLink::takeSavedTarget(const std::optional<GateTarget>& saved, bool withinTakeOverWindow, bool takeOver)
{
    GateLinkWork::Scope scope(work);
    updateLink();

    if (! withinTakeOverWindow)
        autoAssignedRecently = false;
    pendingRelink = false;

    const bool isLinkedNow = linkedSlotIndex >= 0 && linkedRowIndex >= 0;
    if (saved)
    {
        const bool onSavedRow = isLinkedNow && target() == *saved;
        if (! onSavedRow)
        {
            if (isLinkedNow && autoAssignedRecently)
                unlinkFromRow(true); // the automatic assignment gives way to the saved link

            if (linkedSlotIndex < 0)
            {
                setTarget(saved->sequencer, saved->row);
            }
            else
            {
                pendingRelinkId = saved->sequencer;
                pendingRelinkRow = saved->row;
                pendingRelinkTakeOver = takeOver;
                pendingRelink = true;
            }
        }
    }
    else if (autoAssignedRecently)
    {
        unlinkFromRow(false);
    }

    autoAssignedRecently = false;
    relinkSavedTarget();
}

void GateLink::giveUpRowAndTarget()
{
    unlinkFromRow(false);
    autoAssignedRecently = false;
}

void GateLink::adoptTarget(const GateTarget& adopted)
{
    GateLinkWork::Scope scope(work);
    unlinkFromRow(true);
    setTarget(adopted.sequencer, adopted.row);
    autoAssignedRecently = false;
    relinkSavedTarget();
}

// ---- linking ------------------------------------------------------------------

void GateLink::linkToRow(int slot, int row)
{
    if (context.block == nullptr || ! isSlotIndex(slot) || ! isRowIndex(row))
        return;

    GateLinkWork::Scope scope(work);
    auto& record = context.block->slots[slot];
    linkedSlotIndex = slot;
    linkedRowIndex = row;
    targetSequencer = { linkLoad(record.sequencerIdLow), linkLoad(record.sequencerIdHigh) };
    targetRowIndex = row;
    targetEpoch = linkLoad(record.epoch);
    renderer.link(record, row);
}

void GateLink::dropLink() noexcept
{
    renderer.unlink();
    linkedSlotIndex = -1;
    linkedRowIndex = -1;
}

void GateLink::unlinkFromRow(bool keepTarget)
{
    GateLinkWork::Scope scope(work);
    if (claim.index() >= 0)
        unassignGate(context, claim.index());
    dropLink();

    if (! keepTarget)
        setTarget({}, -1);
}

// ---- the editor's operations --------------------------------------------------

void GateLink::assignToRow(int slot, int row)
{
    if (claim.index() < 0)
        return;

    UserChoice choice(*this);
    if (assignGate(context, claim.index(), slot, row))
        linkToRow(slot, row);
    claim.settleName();
}

bool GateLink::assignToFirstFreeRow(int slot)
{
    UserChoice choice(*this);
    const int row = firstFreeRow(context, slot);
    if (row < 0)
        return false;
    assignToRow(slot, row);
    return linkedSlotIndex == slot && linkedRowIndex == row;
}

void GateLink::clearLink()
{
    UserChoice choice(*this);
    unlinkFromRow(false);
    autoAssignedRecently = false;
    pendingRelink = false;
    ++userClears;
}

void GateLink::takeOverRow(int slot, int row)
{
    UserChoice choice(*this);
    const int other = findGateAt(context, slot, row);
    if (other < 0 || other == claim.index())
        return;

    const int formerSlot = linkedSlotIndex;
    const int formerRow = linkedRowIndex;
    assignToRow(slot, row); // evicts the other gate
    const bool tookIt = linkedSlotIndex == slot && linkedRowIndex == row;
    if (tookIt && formerSlot == slot && formerRow >= 0)
        assignGate(context, other, slot, formerRow);
}

bool GateLink::moveToRow(int slot, int row)
{
    // One step under the writer lock: the holder looked up is the one moved.
    UserChoice choice(*this);
    const int holder = findGateAt(context, slot, row);
    if (holder >= 0 && holder != claim.index())
        takeOverRow(slot, row);
    else
        assignToRow(slot, row);
    return linkedSlotIndex == slot && linkedRowIndex == row;
}

void GateLink::autoAssignGate()
{
    UserChoice choice(*this);
    const auto active = listActiveSequencers(context);
    if (active.isEmpty())
        return;

    const int preferred = preferredTargetSlot(context);
    int target = preferred;
    if (! active.contains(preferred))
    {
        const int lastAssigned = linkLoad(context.block->lastAssignedSlot);
        target = active.contains(lastAssigned) ? lastAssigned : active.getFirst();
        setPreferredTargetSlot(context, target);
    }

    if (target == linkedSlotIndex)
        return;

    assignToFirstFreeRow(target);
}

void GateLink::setGateName(const juce::String& name)
{
    // A blank name would make the gate nameless in every sequencer's grid.
    if (name.trim().isEmpty())
        return;

    GateLinkWork::Scope scope(work);
    const auto before = claim.name();
    claim.setName(makeUniqueGateName(context, name, claim.index()));
    if (claim.name() != before)
        work.tellHost();
}

// ---- following others ---------------------------------------------------------

void GateLink::updateLink()
{
    const int entry = claim.index();
    if (context.block == nullptr || entry < 0)
        return;

    GateLinkWork::Scope scope(work);
    const auto& record = context.block->gates[entry];
    const int slot = linkLoad(record.slotIndex);
    const int row = linkLoad(record.rowIndex);
    if (slot == linkedSlotIndex && row == linkedRowIndex)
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
    if (isSlotIndex(linkedSlotIndex))
    {
        const auto& linkedRecord = context.block->slots[linkedSlotIndex];
        releasedBySameSequencer = linkLoad(linkedRecord.inUse) != 0 && linkLoad(linkedRecord.epoch) == targetEpoch;
    }

    dropLink();
    if (releasedBySameSequencer)
    {
        setTarget({}, -1);
        pendingRelink = false;
    }
}

void GateLink::followLinkOfOthers()
{
    // A sequencer's claim or release, or a swap or take-over in another
    // gate's editor, changes what this gate saves: its own host hears of it
    // (where this module's message thread is the host's; elsewhere it heard
    // from the instance whose editor made the change). A sequencer that goes
    // away leaves the saved target, and tells nothing.
    GateLinkWork::Scope scope(work);
    const auto before = target();
    updateLink();
    if (target() != before)
        work.tellHost();
}

void GateLink::watchLinkedSlot()
{
    if (context.block == nullptr || ! isSlotIndex(linkedSlotIndex) || claim.index() < 0)
        return;

    GateLinkWork::Scope scope(work);
    const auto& slot = context.block->slots[linkedSlotIndex];
    if (linkLoad(slot.inUse) != 0 && linkLoad(slot.epoch) == targetEpoch)
    {
        // A sequencer that restored its saved id keeps its gates.
        targetSequencer = { linkLoad(slot.sequencerIdLow), linkLoad(slot.sequencerIdHigh) };
        return;
    }

    // The slot was given back, or claimed again by another sequencer.
    unlinkFromRow(true);
}

void GateLink::nameOnFirstTick()
{
    if (! claim.isNamePending())
        return;

    GateLinkWork::Scope scope(work);
    if (! claim.isNameSettled())
    {
        claim.setName(makeDefaultGateName(context, claim.index()));

        if (linkedSlotIndex < 0 && context.autoAssignNewSends.load())
        {
            autoAssignGate();
            if (linkedSlotIndex >= 0 && linkedRowIndex >= 0)
                autoAssignedRecently = true;
        }
    }
    claim.endFirstNaming();
}

void GateLink::expireAutoAssignment()
{
    if (! autoAssignedRecently || context.wallClockMillis() - claim.createdAtMs() < kTakeOverWindowMillis)
        return;

    // No saved state replaced the gate's own assignment while one could (a
    // host reopening a project may deliver it well after the first tick): it
    // stands now, and the host hears of it. Told at once, a reopened project
    // would read as modified.
    autoAssignedRecently = false;
    GateLinkWork::Scope scope(work);
    work.tellHost();
}

void GateLink::relinkSavedTarget()
{
    const int entry = claim.index();
    if (entry < 0)
        return;

    GateLinkWork::Scope scope(work);
    if (pendingRelink)
    {
        if (const int slot = findSequencerById(context, pendingRelinkId.low, pendingRelinkId.high); slot >= 0)
        {
            const int holder = findGateAt(context, slot, pendingRelinkRow);
            if (holder == entry)
            {
                pendingRelink = false;
            }
            else if (holder < 0 || pendingRelinkTakeOver)
            {
                unlinkFromRow(true);
                setTarget(pendingRelinkId, pendingRelinkRow);
                pendingRelink = false;
            }
        }
    }

    // A relink never displaces another gate: it waits until the row is free.
    if ((linkedSlotIndex < 0 || linkedRowIndex < 0) && targetRowIndex >= 0)
    {
        const int slot = findSequencerById(context, targetSequencer.low, targetSequencer.high);
        if (slot >= 0 && findGateAt(context, slot, targetRowIndex) < 0
            && assignGate(context, entry, slot, targetRowIndex))
        {
            linkToRow(slot, targetRowIndex);
            claim.settleName();
        }
    }
}
