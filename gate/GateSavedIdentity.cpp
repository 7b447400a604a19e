#include "GateSavedIdentity.h"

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

// The target a state saved: none when it holds none, or a row no sequencer
// can have (which would wait for ever), or no sequencer id.
std::optional<GateTarget> readSavedTarget(const juce::ValueTree& tree)
{
    if (! tree.hasProperty(kLinkMainIdLow) || ! tree.hasProperty(kLinkMainIdHigh) || ! tree.hasProperty(kLinkRow))
        return std::nullopt;

    const auto sequencer = readSavedId(tree, kLinkMainIdLow, kLinkMainIdHigh);
    const auto row = readInt64(tree, kLinkRow, -1);
    if (row < 0 || row >= kMaxRows || (sequencer.low == 0 && sequencer.high == 0))
        return std::nullopt;
    return GateTarget { sequencer, static_cast<int>(row) };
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
        const auto fields = savedFields();
        tree = parameters.copyState();
        tree.setProperty(kSendName, fields.name, nullptr);
        tree.setProperty(kInstanceIdLow, toSavedHalf(fields.id.low), nullptr);
        tree.setProperty(kInstanceIdHigh, toSavedHalf(fields.id.high), nullptr);
        tree.setProperty(kLinkMainIdLow, toSavedHalf(fields.target.sequencer.low), nullptr);
        tree.setProperty(kLinkMainIdHigh, toSavedHalf(fields.target.sequencer.high), nullptr);
        tree.setProperty(kLinkRow, fields.target.row, nullptr);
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
    const auto target = readSavedTarget(tree);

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
        adoptSavedIdentity(id, savedName, target, firstRestore);

    // The host must hear of every way the state now differs from its data.
    if (savedFields() != GateSavedFields { savedName, id, target.value_or(GateTarget {}) })
        noticeOwedByRestore = true;
}

GateSavedFields GateSavedIdentity::savedFields() const { return { claim.name(), claim.id(), link.target() }; }

void GateSavedIdentity::adoptSavedIdentity(GateInstanceId id, const juce::String& savedName,
                                           const std::optional<GateTarget>& target, bool takeOverAllowed)
{
    claim.adoptId(id);
    claim.settleName();
    pendingAdoption = false;

    const auto age = context.wallClockMillis() - claim.createdAtMs();
    const bool withinWindow = age < GateLink::kTakeOverWindowMillis;
    link.takeSavedTarget(target, withinWindow, takeOverAllowed && ! stateRestoredOnce && withinWindow);
    stateRestoredOnce = true;

    // The saved name is the project's: kept as it is. A gate saved before it
    // had one is named once: by this restore, or by its first tick already.
    auto name = savedName;
    if (name.isEmpty())
        name = claim.name().isNotEmpty() ? claim.name() : makeDefaultGateName(context, claim.index());
    claim.setName(name);
}

void GateSavedIdentity::becomeDuplicateOf(GateInstanceId id, const juce::String& savedName)
{
    // Remember the original's row: when the original goes soon (a host that
    // copies state into a new instance, then removes the old one), this gate
    // takes its identity and row over.
    const auto original = readGatePlace(context, findOtherGateWithId(context, id, claim.index()));
    pendingAdoptionTarget = original.target;

    pendingAdoptionId = id;
    pendingAdoptionName = savedName;
    pendingAdoptionDeadlineMs = context.wallClockMillis() + kAdoptionWindowMillis;
    pendingAdoption = true;
    userClearsAtAdoption = link.userClearCount();

    link.giveUpRowAndTarget();
    claim.takeNewIdentity();

    claim.endFirstNaming();
    claim.setName(makeDefaultGateName(context, claim.index()));

    // The copy joins the original's sequencer on a free row.
    link.assignToFirstFreeRow(original.slot);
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
        if (context.wallClockMillis() >= pendingAdoptionDeadlineMs)
            pendingAdoption = false; // the original stays: this gate stays the new one
        return;
    }

    pendingAdoption = false;
    claim.adoptId(pendingAdoptionId);

    if (pendingAdoptionName.isNotEmpty())
        claim.setName(makeUniqueGateName(context, pendingAdoptionName, claim.index()));

    link.adoptTarget(pendingAdoptionTarget);
    work.tellHost();
}

void GateSavedIdentity::watchSavedState()
{
    const juce::ScopedLock sl(work.fieldsLock());
    auto now = savedFields();
    if (now == savedFieldsSeen)
        return;

    savedFieldsSeen = std::move(now);
    work.noteSavedStateChanged();
}
