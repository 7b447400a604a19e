#include "GateEntryClaim.h"

#include "shared/link/BlockAccess.h"
#include "shared/link/LinkServices.h"
#include "shared/link/WriterLock.h"

GateEntryClaim::GateEntryClaim(LinkContext& contextToUse)
    : context(contextToUse), instanceId(makeInstanceId()), createdAt(contextToUse.wallClockMillis())
{
    // The block's stamp was checked as the instance joined it.
    claimEntry();
}

void GateEntryClaim::claimEntry()
{
    entryIndex = claimGateEntry(context, {}, instanceId);
    entryHeld = entryIndex >= 0;
}

void GateEntryClaim::giveBack()
{
    if (entryIndex < 0)
        return;

    // As one step: a sequencer assigning the entry in between would leave
    // its row marked with no gate on it.
    const ScopedLinkWriterLock lock(context.block);
    unassignGate(context, entryIndex);
    releaseGateEntry(context, entryIndex, instanceId);
}

void GateEntryClaim::setName(const juce::String& name)
{
    gateName = name;
    writeGateEntryName(context, entryIndex, name);
}

bool GateEntryClaim::followEntryName()
{
    if (entryIndex < 0 || namePending || context.block == nullptr)
        return false;

    // Every write of the name moves the entry's counter, so the name is read
    // only after it moved, and the counter is kept only for a read that was
    // not torn.
    const auto counter = linkLoad(context.block->gates[entryIndex].nameCounter, std::memory_order_acquire);
    if (entryIndex == followedName.entry && counter == followedName.counter)
        return false;

    const auto name = readGateEntryName(context, entryIndex);
    if (name.isEmpty())
        return false;

    followedName = { entryIndex, counter };
    if (name == gateName)
        return false;
    gateName = name;
    return true;
}

void GateEntryClaim::settleName() noexcept
{
    namePending = false;
    nameSettled = true;
}

void GateEntryClaim::adoptId(GateInstanceId id)
{
    instanceId = id;
    if (entryIndex >= 0)
        writeEntryId(context.block->gates[entryIndex], id);
    else
        claimEntry();
}

void GateEntryClaim::takeNewIdentity()
{
    const auto oldId = instanceId;
    instanceId = makeInstanceId();
    if (entryIndex >= 0)
        releaseGateEntry(context, entryIndex, oldId);
    claimEntry();
}
