#include "SequencerSavedState.h"

#include "shared/settings/StateValues.h"

#include "shared/link/BlockAccess.h"
#include "shared/link/HostCallGuard.h"
#include "shared/link/LinkServices.h"
#include "shared/link/WriterLock.h"

namespace
{
const juce::Identifier kSequencerType { "Sequencer" };
const juce::Identifier kSendAssignmentsType { "SendAssignments" };
const juce::Identifier kAssignmentType { "Assignment" };

const juce::Identifier kBypassAllSendsKey { "bypassAllSends" };
const juce::Identifier kSequencerNameKey { "sequencerName" };
const juce::Identifier kSequencerIdLowKey { "sequencerIdLow" };
const juce::Identifier kSequencerIdHighKey { "sequencerIdHigh" };
const juce::Identifier kSequencerBgColorKey { "sequencerBgColor" };
const juce::Identifier kSequencerIndexKey { "sequencerIndex" };
const juce::Identifier kCountKey { "count" };
const juce::Identifier kSendNameKey { "sendName" };
const juce::Identifier kRowIndexKey { "rowIndex" };
const juce::Identifier kInstanceIdLowKey { "instanceIdLow" };
const juce::Identifier kInstanceIdHighKey { "instanceIdHigh" };

constexpr std::uint32_t kMissingColour = 0xff000000u;

void removeChildrenOfType(juce::ValueTree& tree, const juce::Identifier& type)
{
    for (auto child = tree.getChildWithName(type); child.isValid(); child = tree.getChildWithName(type))
        tree.removeChild(child, nullptr);
}

bool isColourOfOtherSlot(const SharedLinkBlock& block, std::uint32_t colour, int ownSlot) noexcept
{
    for (int i = 0; i < kNumSequencerSlots; ++i)
        if (i != ownSlot && linkLoad(block.slots[i].inUse) != 0 && linkLoad(block.slots[i].colour) == colour)
            return true;
    return false;
}
} // namespace

SequencerSavedState::SequencerSavedState(LinkContext& contextToUse, SequencerModel& modelToUse,
                                         PluginSettings& pluginSettings, SequencerSlotClaim& slotClaim,
                                         SlotPublisher& slotPublisher, SequencerParameters& sequencerParameters,
                                         GateRoster& gateRoster, StateChangeNotices& stateNotices,
                                         const std::shared_ptr<MessageThreadEntry>& entry)
    : context(contextToUse), model(modelToUse), settings(pluginSettings), claim(slotClaim), publisher(slotPublisher),
      parameters(sequencerParameters), roster(gateRoster), notices(stateNotices), messageThreadEntry(entry)
{
}

void SequencerSavedState::writeSequencerState(juce::MemoryBlock& destData)
{
    auto tree = parameters.tree().copyState();
    sanitiseParameterValues(tree, parameters.tree()); // a host may have set any value

    // A loaded state leaves its children in the parameter tree.
    removeChildrenOfType(tree, kSequencerType);
    removeChildrenOfType(tree, kSendAssignmentsType);

    // The seeds that play are the model's. The seed parameters have no
    // listener, so a value a host sends back (such as one announced before a
    // project's state arrived) reaches only the parameter: the saved
    // parameters must carry the model's seeds, or the next load would take
    // that value and play another pattern.
    parameters.writeSavedParameterValues(tree);

    tree.appendChild(model.saveToValueTree(), nullptr);
    tree.setProperty(kBypassAllSendsKey, model.fields().bypassAllSends.load(), nullptr);
    const auto id = claim.getSequencerId();
    tree.setProperty(kSequencerNameKey, claim.getSequencerName(), nullptr);
    tree.setProperty(kSequencerIdLowKey, static_cast<juce::int64>(id.low), nullptr);
    tree.setProperty(kSequencerIdHighKey, static_cast<juce::int64>(id.high), nullptr);
    tree.setProperty(kSequencerBgColorKey, static_cast<int>(claim.getSequencerColour()), nullptr);

    if (auto sends = createSendAssignments(); sends.isValid())
        tree.appendChild(sends, nullptr);

    if (const auto xml = tree.createXml())
        juce::AudioProcessor::copyXmlToBinary(*xml, destData);
}

juce::ValueTree SequencerSavedState::createSendAssignments()
{
    const int own = claim.getSlotIndex();
    if (own < 0)
        return {};

    juce::ValueTree sends { kSendAssignmentsType };
    sends.setProperty(kSequencerIndexKey, own, nullptr);

    if (auto* b = context.block)
    {
        for (const auto& gate : listAssignedGates(context))
        {
            if (gate.slotIndex != own)
                continue;

            const auto& entry = b->gates[gate.gateIndex];
            juce::ValueTree assignment { kAssignmentType };
            assignment.setProperty(kSendNameKey, gate.name, nullptr);
            assignment.setProperty(kRowIndexKey, gate.rowIndex, nullptr);
            assignment.setProperty(kInstanceIdLowKey, static_cast<juce::int64>(linkLoad(entry.instanceIdLow)), nullptr);
            assignment.setProperty(kInstanceIdHighKey, static_cast<juce::int64>(linkLoad(entry.instanceIdHigh)),
                                   nullptr);
            sends.appendChild(assignment, nullptr);
        }
    }

    sends.setProperty(kCountKey, sends.getNumChildren(), nullptr);
    return sends;
}

void SequencerSavedState::readSequencerState(const void* data, int sizeInBytes)
{
    guardHostCall([&] {
        // The slot follows the model however the load ends: taken, put back,
        // or left part of the way by a throw after the model.
        const juce::ScopeGuard republish { [this] { model.markPublishedChange(); } };

        reloadAntiClickFade();

        if (data == nullptr || sizeInBytes <= 0)
            return;

        auto tree = parseSavedParametersTree(data, sizeInBytes);
        if (! tree.isValid())
            return;
        sanitiseParameterValues(tree, parameters.tree());

        {
            // No host notice while the state goes in.
            const StateChangeNotices::ScopedLoad loading { notices };
            if (! restoreTree(tree))
                return;
        }

        finishLoad();
    });
}

void SequencerSavedState::reloadAntiClickFade()
{
    // Another instance's editor may have changed the setting since this one read it.
    if (auto& file = settings.getFile(); ! file.needsToBeSaved())
        file.reload();
    publisher.readAntiClickFadeSetting(settings);
}

bool SequencerSavedState::restoreTree(juce::ValueTree& tree)
{
    const auto sequencer = tree.getChildWithName(kSequencerType);
    const auto sends = tree.getChildWithName(kSendAssignmentsType);

    if (! restoreSettingsAndModel(tree, sequencer))
        return false;

    // A copy of a live sequencer (a duplicated track) keeps its fresh id.
    claim.setSequencerId(static_cast<std::uint64_t>(readInt64(tree, kSequencerIdLowKey, 0)),
                         static_cast<std::uint64_t>(readInt64(tree, kSequencerIdHighKey, 0)));

    restoreNameAndColour(tree);

    // Both run after this load has returned, in this order, while the processor exists.
    if (sends.isValid())
        messageThreadEntry->post(
            [this, copy = sends.createCopy()] { guardHostCall([&] { parseSendAssignments(copy); }); });
    roster.postRowListRebuild();
    return true;
}

bool SequencerSavedState::restoreSettingsAndModel(juce::ValueTree& tree, const juce::ValueTree& sequencer)
{
    const bool bypassBefore = model.fields().bypassAllSends;
    const auto parametersBefore = parameters.holdValues();
    const auto modelBefore = model.saveToValueTree();

    try
    {
        if (tree.hasProperty(kBypassAllSendsKey))
            model.setBypassAllSends(static_cast<bool>(tree[kBypassAllSendsKey]));

        parameters.takeStateValues(tree);

        if (sequencer.isValid())
        {
            model.loadFromValueTree(sequencer);
            model.setRowList({ 0 }); // rebuilt from the gates by the timer
        }
        return true;
    }
    catch (...)
    {
        // The parameters first: the model changes their listeners make are
        // then undone by the model's own state, as in a load.
        parameters.putBackValues(parametersBefore);
        model.loadFromValueTree(modelBefore);
        model.setBypassAllSends(bypassBefore);
        juce::Logger::writeToLog("Corvane Free: a saved state failed to load; the sequencer keeps the state it had");
        return false;
    }
}

void SequencerSavedState::restoreNameAndColour(const juce::ValueTree& tree)
{
    // Name and colour are checked and published as one step.
    ScopedLinkWriterLock lock(context.block);

    auto name = tree.getProperty(kSequencerNameKey).toString();
    if (name.isEmpty())
        name = "Sequencer";
    name = makeUniqueSequencerName(context, name, claim.getSlotIndex());

    auto colour = tree.hasProperty(kSequencerBgColorKey)
        ? static_cast<std::uint32_t>(readInt64(tree, kSequencerBgColorKey, kMissingColour))
        : kMissingColour;
    if (context.block != nullptr && isColourOfOtherSlot(*context.block, colour, claim.getSlotIndex()))
        colour = pickSequencerColour(context, claim.getSlotIndex());

    claim.setSequencerName(name);
    claim.setSequencerColour(colour);
}

void SequencerSavedState::finishLoad()
{
    parameters.applyAllParametersToModel();

    // What a project plays is a function of its state: the lanes stay as
    // the state holds them until someone edits them, so a save made now
    // holds the same pattern, and the next load plays the same first
    // cycle. Drawn anew here, they would depend on which gates had come
    // back by then and on the transport, and a redraw pending from before
    // the load belongs to the pattern it replaced.
    roster.clearPendingAutoRandomize();

    // A load is no user's change: the host hears nothing of it (a host
    // that did would mark every reopened project as modified), and the
    // next save holds it (noteStateChanged below).
    stateLoaded = true;
    model.resetRepeatProbabilities();

    publisher.publishLoadedState();

    notices.noteStateChanged();
}

void SequencerSavedState::parseSendAssignments(const juce::ValueTree& tree)
{
    if (! tree.hasType(kSendAssignmentsType))
        return;

    juce::Array<PendingSendAssignment> restored;
    for (const auto& child : tree)
    {
        if (! child.hasType(kAssignmentType))
            continue;

        PendingSendAssignment p;
        p.sendName = child.getProperty(kSendNameKey).toString();
        p.rowIndex = static_cast<int>(juce::jlimit<juce::int64>(-1, kMaxRows, readInt64(child, kRowIndexKey, -1)));
        p.instanceIdLow = readInt64(child, kInstanceIdLowKey, 0);
        p.instanceIdHigh = readInt64(child, kInstanceIdHighKey, 0);

        if (p.sendName.isNotEmpty() && p.rowIndex >= 0 && p.rowIndex < SequencerSlotClaim::kRowCapacity)
            restored.add(p);
    }

    roster.setPendingSendAssignments(std::move(restored));
}
