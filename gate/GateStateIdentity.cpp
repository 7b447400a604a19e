// The gate's saved state: who it is, what it is called and which sequencer
// row it wants. Hosts duplicate tracks by copying a plug-in's state, so a
// restore must never leave two live gates with one id.

#include "CorvaneSendProcessor.h"

#include "shared/link/BlockAccess.h"
#include "shared/link/LinkServices.h"
#include "shared/settings/StateValues.h"

#include <mutex>
#include <optional>

namespace
{
const juce::Identifier kSendName { "sendName" };
const juce::Identifier kInstanceIdLow { "instanceIdLow" };
const juce::Identifier kInstanceIdHigh { "instanceIdHigh" };
const juce::Identifier kLinkMainIdLow { "linkMainIdLow" };
const juce::Identifier kLinkMainIdHigh { "linkMainIdHigh" };
const juce::Identifier kLinkRow { "linkRow" };

// Ids are saved as the signed decimal text of each unsigned half, and read
// back only in exactly that form: a damaged text is no id at all rather than
// some other one ("12#" is not 12), and a save, a load and a save again agree.
juce::var toSavedHalf(std::uint64_t half)
{
    return static_cast<juce::int64>(half);
}

std::optional<std::uint64_t> readSavedHalf(const juce::ValueTree& tree, const juce::Identifier& key)
{
    const auto* value = tree.getPropertyPointer(key);
    if (value == nullptr)
        return {};
    if (value->isInt() || value->isInt64())
        return static_cast<std::uint64_t>(static_cast<juce::int64>(*value));
    if (! value->isString())
        return {};

    const auto text = value->toString();
    const auto half = text.getLargeIntValue();
    if (juce::String(half) != text)
        return {};
    return static_cast<std::uint64_t>(half);
}

// Both halves, or (0, 0) when either is missing or not in the saved form.
GateInstanceId readSavedId(const juce::ValueTree& tree, const juce::Identifier& lowKey, const juce::Identifier& highKey)
{
    const auto low = readSavedHalf(tree, lowKey);
    const auto high = readSavedHalf(tree, highKey);
    if (! low || ! high)
        return {};
    return { *low, *high };
}

struct SavedTarget
{
    GateInstanceId sequencerId;
    int row = -1;
    bool valid = false;
};

SavedTarget readSavedTarget(const juce::ValueTree& tree)
{
    SavedTarget target;
    if (! tree.hasProperty(kLinkMainIdLow) || ! tree.hasProperty(kLinkMainIdHigh) || ! tree.hasProperty(kLinkRow))
        return target;

    target.sequencerId = readSavedId(tree, kLinkMainIdLow, kLinkMainIdHigh);
    const auto row = readInt64(tree, kLinkRow, -1);
    // A row no sequencer can have would wait for ever.
    target.row = row >= 0 && row < kMaxRows ? static_cast<int>(row) : -1;
    target.valid = target.row >= 0 && (target.sequencerId.low != 0 || target.sequencerId.high != 0);
    return target;
}
} // namespace

void CorvaneSendProcessor::writeGateState(juce::MemoryBlock& destData)
{
    juce::ValueTree tree;
    {
        const juce::ScopedLock sl(stateFieldsLock);
        tree = parameters.copyState();
        tree.setProperty(kSendName, sendName, nullptr);
        tree.setProperty(kInstanceIdLow, toSavedHalf(instanceId.low), nullptr);
        tree.setProperty(kInstanceIdHigh, toSavedHalf(instanceId.high), nullptr);
        tree.setProperty(kLinkMainIdLow, toSavedHalf(targetSequencerId.low), nullptr);
        tree.setProperty(kLinkMainIdHigh, toSavedHalf(targetSequencerId.high), nullptr);
        tree.setProperty(kLinkRow, targetRow, nullptr);
    }

    if (const auto xml = tree.createXml())
        copyXmlToBinary(*xml, destData);
}

void CorvaneSendProcessor::readGateState(const void* data, int size)
{
    const auto tree = parseSavedParametersTree(data, size);
    if (! tree.isValid())
        return;

    LinkWork work(*this);
    parameters.replaceState(tree);
    noteSavedStateChanged(); // the tree may carry more than the fields the timer watches

    if (! tree.hasProperty(kInstanceIdLow) || ! tree.hasProperty(kInstanceIdHigh))
        return;
    const auto id = readSavedId(tree, kInstanceIdLow, kInstanceIdHigh);
    if (! id.isValid())
        return;

    // A gate saved before it had a name (or a row) keeps its id all the same.
    const auto savedName = tree.getProperty(kSendName).toString();

    bool firstRestore = false;
    {
        const std::lock_guard<std::mutex> lock(linkContext().mutex);
        firstRestore = linkContext().restoredGateIds.insert({ id.low, id.high }).second;
    }

    // Another live gate holds the id: this is a copy of its track.
    if (isInstanceIdTaken(linkContext(), id, gateEntryIndex))
        becomeDuplicateOf(id, savedName);
    else
        // No live gate holds it. A first restore, or a gate this module has
        // seen before (a project opened again in the same host, an undone
        // deletion): both take the saved identity, but only a first restore
        // may take a row over from another gate.
        adoptSavedIdentity(tree, id, firstRestore);

    // The host must hear of every way the state now differs from its data.
    const auto target = readSavedTarget(tree);
    const SavedFields delivered { savedName, id, target.valid ? target.sequencerId : GateInstanceId {},
                                  target.valid ? target.row : -1 };
    if (savedFields() != delivered)
        hostNoticeAfterRestore = true;
}

void CorvaneSendProcessor::adoptSavedIdentity(const juce::ValueTree& tree, GateInstanceId id, bool takeOverAllowed)
{
    instanceId = id;
    if (gateEntryIndex >= 0)
    {
        writeEntryId(linkContext().block->gates[gateEntryIndex], id);
    }
    else
    {
        gateEntryIndex = claimGateEntry(linkContext(), {}, id);
        hasGateEntry = gateEntryIndex >= 0;
    }

    namePending = false;
    nameSettled = true;
    pendingAdoption = false;

    updateLink();

    const auto saved = readSavedTarget(tree);
    const auto age = nowMs() - creationTimeMs;
    const bool takeOver = takeOverAllowed && ! stateRestoredOnce && age < kTakeOverWindowMillis;
    if (age >= kTakeOverWindowMillis)
        autoAssignedRecently = false;
    stateRestoredOnce = true;
    pendingRelink = false;

    const bool isLinkedNow = linkedSlot >= 0 && linkedRow >= 0;
    if (saved.valid)
    {
        const bool onSavedRow = isLinkedNow && targetSequencerId == saved.sequencerId && targetRow == saved.row;
        if (! onSavedRow)
        {
            if (isLinkedNow && autoAssignedRecently)
                unlinkFromRow(true); // the automatic assignment gives way to the saved link

            if (linkedSlot < 0)
            {
                targetSequencerId = saved.sequencerId;
                targetRow = saved.row;
            }
            else
            {
                pendingRelinkId = saved.sequencerId;
                pendingRelinkRow = saved.row;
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

    // The saved name is the project's: kept as it is. A gate saved before it
    // had one is named once: by this restore, or by its first tick already.
    auto name = tree.getProperty(kSendName).toString();
    if (name.isEmpty())
        name = sendName.isNotEmpty() ? sendName : makeDefaultGateName(linkContext(), gateEntryIndex);
    setNameInEntry(name);
}

void CorvaneSendProcessor::becomeDuplicateOf(GateInstanceId id, const juce::String& savedName)
{
    // Remember the original's row: when the original goes soon (a host that
    // copies state into a new instance, then removes the old one), this gate
    // takes its identity and row over.
    pendingAdoptionTargetId = {};
    pendingAdoptionTargetRow = -1;
    int sourceSlot = -1;
    if (const int holder = findOtherGateWithId(linkContext(), id, gateEntryIndex); holder >= 0)
    {
        const auto& entry = linkContext().block->gates[holder];
        const int slot = linkLoad(entry.slotIndex);
        const int row = linkLoad(entry.rowIndex);
        if (isSlotIndex(slot))
        {
            sourceSlot = slot;
            if (isRowIndex(row))
            {
                const auto& record = linkContext().block->slots[slot];
                pendingAdoptionTargetId = { linkLoad(record.sequencerIdLow), linkLoad(record.sequencerIdHigh) };
                pendingAdoptionTargetRow = row;
            }
        }
    }

    pendingAdoptionId = id;
    pendingAdoptionName = savedName;
    pendingAdoptionDeadlineMs = nowMs() + kAdoptionWindowMillis;
    pendingAdoption = true;

    unlinkFromRow(false);
    autoAssignedRecently = false;
    takeNewIdentity();

    namePending = false;
    nameSettled = false;
    setNameInEntry(makeDefaultGateName(linkContext(), gateEntryIndex));

    // The copy joins the original's sequencer on a free row.
    if (const int row = firstFreeRow(linkContext(), sourceSlot); row >= 0)
        assignToRow(sourceSlot, row);
}

void CorvaneSendProcessor::takeNewIdentity()
{
    const auto oldId = instanceId;
    instanceId = makeInstanceId();
    if (gateEntryIndex >= 0)
        releaseGateEntry(linkContext(), gateEntryIndex, oldId);
    gateEntryIndex = claimGateEntry(linkContext(), {}, instanceId);
    hasGateEntry = gateEntryIndex >= 0;
}

void CorvaneSendProcessor::adoptPendingIdentity()
{
    if (! pendingAdoption || gateEntryIndex < 0)
        return;

    LinkWork work(*this);
    if (isInstanceIdTaken(linkContext(), pendingAdoptionId, gateEntryIndex))
    {
        if (nowMs() >= pendingAdoptionDeadlineMs)
            pendingAdoption = false; // the original stays: this gate stays the new one
        return;
    }

    pendingAdoption = false;
    instanceId = pendingAdoptionId;
    writeEntryId(linkContext().block->gates[gateEntryIndex], instanceId);

    if (pendingAdoptionName.isNotEmpty())
        setNameInEntry(makeUniqueGateName(linkContext(), pendingAdoptionName, gateEntryIndex));

    unlinkFromRow(true);
    targetSequencerId = pendingAdoptionTargetId;
    targetRow = pendingAdoptionTargetRow;
    autoAssignedRecently = false;

    relinkSavedTarget();
    noteStateChangeForHost();
}

void CorvaneSendProcessor::relinkSavedTarget()
{
    if (gateEntryIndex < 0)
        return;

    LinkWork work(*this);
    if (pendingRelink)
    {
        if (const int slot = findSequencerById(linkContext(), pendingRelinkId.low, pendingRelinkId.high); slot >= 0)
        {
            const int holder = findGateAt(linkContext(), slot, pendingRelinkRow);
            if (holder == gateEntryIndex)
            {
                pendingRelink = false;
            }
            else if (holder < 0 || pendingRelinkTakeOver)
            {
                unlinkFromRow(true);
                targetSequencerId = pendingRelinkId;
                targetRow = pendingRelinkRow;
                pendingRelink = false;
            }
        }
    }

    // A relink never displaces another gate: it waits until the row is free.
    if ((linkedSlot < 0 || linkedRow < 0) && targetRow >= 0)
    {
        const int slot = findSequencerById(linkContext(), targetSequencerId.low, targetSequencerId.high);
        if (slot >= 0 && findGateAt(linkContext(), slot, targetRow) < 0 && assignGate(linkContext(), gateEntryIndex, slot, targetRow))
        {
            linkToRow(slot, targetRow);
            namePending = false;
            nameSettled = true;
        }
    }
}
