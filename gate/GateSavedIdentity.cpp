#include "GateSavedIdentity.h"

#include "shared/link/BlockAccess.h"
#include "shared/link/LinkServices.h"
#include "shared/settings/StateValues.h"

#include <mutex>
#include <optional>
#include <utility>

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
juce::var toSavedHalf(std::uint64_t half) { return static_cast<juce::int64>(half); }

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

GateSavedIdentity::GateSavedIdentity(LinkContext& contextToUse, juce::AudioProcessorValueTreeState& parameterTree,
                                     GateEntryClaim& entryClaim, GateLink& gateLink, GateLinkWork& linkWork) noexcept
    : context(contextToUse), parameters(parameterTree), claim(entryClaim), link(gateLink), work(linkWork)
{
}

void GateSavedIdentity::writeGateState(juce::MemoryBlock& destData)
{
    juce::ValueTree tree;
    {
        const juce::ScopedLock sl(work.fieldsLock());
        const auto fields = link.savedFields();
        tree = parameters.copyState();
        tree.setProperty(kSendName, fields.name, nullptr);
        tree.setProperty(kInstanceIdLow, toSavedHalf(fields.id.low), nullptr);
        tree.setProperty(kInstanceIdHigh, toSavedHalf(fields.id.high), nullptr);
        tree.setProperty(kLinkMainIdLow, toSavedHalf(fields.target.low), nullptr);
        tree.setProperty(kLinkMainIdHigh, toSavedHalf(fields.target.high), nullptr);
        tree.setProperty(kLinkRow, fields.targetRow, nullptr);
    }

    if (const auto xml = tree.createXml())
        juce::AudioProcessor::copyXmlToBinary(*xml, destData);
}

void GateSavedIdentity::readGateState(const void* data, int size)
{
    const auto tree = parseSavedParametersTree(data, size);
    if (! tree.isValid())
        return;

    GateLinkWork::Scope scope(work);
    parameters.replaceState(tree);
    work.noteSavedStateChanged(); // the tree may carry more than the fields the timer watches

    if (! tree.hasProperty(kInstanceIdLow) || ! tree.hasProperty(kInstanceIdHigh))
        return;
    const auto id = readSavedId(tree, kInstanceIdLow, kInstanceIdHigh);
    if (! id.isValid())
        return;

    // A gate saved before it had a name (or a row) keeps its id all the same.
    const auto savedName = tree.getProperty(kSendName).toString();

    bool firstRestore = false;
    {
        const std::lock_guard<std::mutex> lock(context.mutex);
        firstRestore = context.restoredGateIds.insert({ id.low, id.high }).second;
    }

    // Another live gate holds the id: this is a copy of its track.
    if (isInstanceIdTaken(context, id, claim.index()))
        becomeDuplicateOf(id, savedName);
    else
        // No live gate holds it. A first restore, or a gate this module has
        // seen before (a project opened again in the same host, an undone
        // deletion): both take the saved identity, but only a first restore
        // may take a row over from another gate.
        adoptSavedIdentity(tree, id, firstRestore);

    // The host must hear of every way the state now differs from its data.
    const auto target = readSavedTarget(tree);
    const GateSavedFields delivered { savedName, id, target.valid ? target.sequencerId : GateInstanceId {},
                                      target.valid ? target.row : -1 };
    if (link.savedFields() != delivered)
        noticeOwedByRestore = true;
}

void GateSavedIdentity::adoptSavedIdentity(const juce::ValueTree& tree, GateInstanceId id, bool takeOverAllowed)
{
    claim.adoptId(id);
    claim.settleName();
    pendingAdoption = false;

    link.updateLink();

    const auto saved = readSavedTarget(tree);
    const auto age = juce::Time::currentTimeMillis() - claim.createdAtMs();
    const bool takeOver = takeOverAllowed && ! stateRestoredOnce && age < GateLink::kTakeOverWindowMillis;
    if (age >= GateLink::kTakeOverWindowMillis)
        link.forgetAutoAssignment();
    stateRestoredOnce = true;
    link.dropPendingRelink();

    const bool isLinkedNow = link.linkedSlot() >= 0 && link.linkedRow() >= 0;
    if (saved.valid)
    {
        const bool onSavedRow =
            isLinkedNow && link.targetSequencerId() == saved.sequencerId && link.targetRow() == saved.row;
        if (! onSavedRow)
        {
            if (isLinkedNow && link.wasAutoAssignedRecently())
                link.unlinkFromRow(true); // the automatic assignment gives way to the saved link

            if (link.linkedSlot() < 0)
                link.setTarget(saved.sequencerId, saved.row);
            else
                link.waitToRelink(saved.sequencerId, saved.row, takeOver);
        }
    }
    else if (link.wasAutoAssignedRecently())
    {
        link.unlinkFromRow(false);
    }

    link.forgetAutoAssignment();
    link.relinkSavedTarget();

    // The saved name is the project's: kept as it is. A gate saved before it
    // had one is named once: by this restore, or by its first tick already.
    auto name = tree.getProperty(kSendName).toString();
    if (name.isEmpty())
        name = claim.name().isNotEmpty() ? claim.name() : makeDefaultGateName(context, claim.index());
    claim.setName(name);
}

void GateSavedIdentity::becomeDuplicateOf(GateInstanceId id, const juce::String& savedName)
{
    // Remember the original's row: when the original goes soon (a host that
    // copies state into a new instance, then removes the old one), this gate
    // takes its identity and row over.
    pendingAdoptionTargetId = {};
    pendingAdoptionTargetRow = -1;
    int sourceSlot = -1;
    if (const int holder = findOtherGateWithId(context, id, claim.index()); holder >= 0)
    {
        const auto& entry = context.block->gates[holder];
        const int slot = linkLoad(entry.slotIndex);
        const int row = linkLoad(entry.rowIndex);
        if (isSlotIndex(slot))
        {
            sourceSlot = slot;
            if (isRowIndex(row))
            {
                const auto& record = context.block->slots[slot];
                pendingAdoptionTargetId = { linkLoad(record.sequencerIdLow), linkLoad(record.sequencerIdHigh) };
                pendingAdoptionTargetRow = row;
            }
        }
    }

    pendingAdoptionId = id;
    pendingAdoptionName = savedName;
    pendingAdoptionDeadlineMs = juce::Time::currentTimeMillis() + kAdoptionWindowMillis;
    pendingAdoption = true;
    userClearsAtAdoption = link.userClearCount();

    link.unlinkFromRow(false);
    link.forgetAutoAssignment();
    claim.takeNewIdentity();

    claim.endFirstNaming();
    claim.setName(makeDefaultGateName(context, claim.index()));

    // The copy joins the original's sequencer on a free row.
    if (const int row = firstFreeRow(context, sourceSlot); row >= 0)
        link.assignToRow(sourceSlot, row);
}

bool GateSavedIdentity::isAdoptionPending() const noexcept
{
    return pendingAdoption && link.userClearCount() == userClearsAtAdoption;
}

void GateSavedIdentity::tellHostOfRestore()
{
    if (std::exchange(noticeOwedByRestore, false))
        work.tellHost();
}

void GateSavedIdentity::adoptPendingIdentity()
{
    if (! isAdoptionPending())
    {
        pendingAdoption = false;
        return;
    }
    if (claim.index() < 0)
        return;

    GateLinkWork::Scope scope(work);
    if (isInstanceIdTaken(context, pendingAdoptionId, claim.index()))
    {
        if (juce::Time::currentTimeMillis() >= pendingAdoptionDeadlineMs)
            pendingAdoption = false; // the original stays: this gate stays the new one
        return;
    }

    pendingAdoption = false;
    claim.adoptId(pendingAdoptionId);

    if (pendingAdoptionName.isNotEmpty())
        claim.setName(makeUniqueGateName(context, pendingAdoptionName, claim.index()));

    link.unlinkFromRow(true);
    link.setTarget(pendingAdoptionTargetId, pendingAdoptionTargetRow);
    link.forgetAutoAssignment();

    link.relinkSavedTarget();
    work.tellHost();
}

void GateSavedIdentity::watchSavedState()
{
    const juce::ScopedLock sl(work.fieldsLock());
    auto now = link.savedFields();
    if (now == savedFieldsSeen)
        return;

    savedFieldsSeen = std::move(now);
    work.noteSavedStateChanged();
}
