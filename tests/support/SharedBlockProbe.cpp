/*
 * Reads the shared link block one field at a time through linkLoad. Entries are found by linear
 * scans that return the index or row of the first match, or -1 when none matches.
 */
#include "SharedBlockProbe.h"

#include "shared/link/BlockAccess.h"

GateIdentity gateIdentityInState(const juce::XmlElement* gateState)
{
    if (gateState == nullptr)
        return {};
    // The ids are stored as decimal strings; a missing attribute parses as 0.
    return { static_cast<std::uint64_t>(gateState->getStringAttribute("instanceIdLow").getLargeIntValue()),
             static_cast<std::uint64_t>(gateState->getStringAttribute("instanceIdHigh").getLargeIntValue()) };
}

int firstClaimedSlot(const SharedLinkBlock& block)
{
    for (int i = 0; i < kNumSequencerSlots; ++i)
        if (linkLoad(block.slots[i].inUse) != 0)
            return i;
    return -1;
}

int gateEntryOf(const SharedLinkBlock& block, GateIdentity id)
{
    // An entry matches only while it is in use and both halves of the id are equal.
    for (int i = 0; i < kNumGateEntries; ++i)
        if (const auto& entry = block.gates[i]; linkLoad(entry.inUse) != 0 && linkLoad(entry.instanceIdLow) == id.first
            && linkLoad(entry.instanceIdHigh) == id.second)
            return i;
    return -1;
}

int assignedRow(const SharedLinkBlock& block, GateIdentity id, int slot)
{
    // Unlike gateEntryOf, this also requires the slot to match, so a gate whose entry names
    // another slot gives -1.
    for (const auto& entry : block.gates)
        if (linkLoad(entry.inUse) != 0 && linkLoad(entry.instanceIdLow) == id.first
            && linkLoad(entry.instanceIdHigh) == id.second && linkLoad(entry.slotIndex) == slot)
            return linkLoad(entry.rowIndex);
    return -1;
}

bool slotPublishesRows(const SequencerSlot& slot, int steps, const std::function<int(int)>& rowAt)
{
    StepValuesBlock values;
    // Copies the step values out of shared memory in one go, and compares every step against that
    // single copy.
    copyFromShared(&values, &slot.stepValues, sizeof(values));
    for (int i = 0; i < steps; ++i)
        if (values.rowValue[i] != rowAt(i))
            return false;
    return true;
}
