// The project state: the "Parameters" tree with the model's "Sequencer"
// child and the gate assignments, in JUCE's binary XML; host calls from any
// thread are handed to the message thread.

#include "CorvaneMainProcessor.h"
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

// The children JUCE's parameter tree writes, one per parameter.
const juce::Identifier kParameterElementType { "PARAM" };
const juce::Identifier kParameterIdKey { "id" };
const juce::Identifier kParameterValueKey { "value" };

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

void CorvaneMainProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    guardHostCall([&] {
        saveForHost(destData, stateLoader, stateSaver, *messageThreadEntry,
                    [this](juce::MemoryBlock& out) { writeSequencerState(out); });
    });
}

void CorvaneMainProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    guardHostCall([&] {
        {
            const HostParameterView::ScopedHostStateCall inStateCall(hostView);

            // The parameters hold the restored values at once, whatever thread
            // the load itself waits for.
            if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && ! mm->isThisTheMessageThread())
                applyParametersXml(data, sizeInBytes, parameters);

            if (! stateLoader.post(data, sizeInBytes))
                readSequencerState(data, sizeInBytes);
        }

        // The host heard none of the values the state brought while it was
        // inside this call: once it is out, after the load (queued first).
        messageThreadEntry->post([this] { guardHostCall([this] { tellHostTheLoadedValues(); }); });
    });
}

// So that the values a host saves beside the state, and sends back on the
// next load, are the state's. The seeds that play are the model's: a seed
// parameter that a host has set since the load (a value it kept from before,
// sent back in a process call) shows the model's seed again.
void CorvaneMainProcessor::tellHostTheLoadedValues()
{
    if (hostView.isInHostStateCall())
        return; // that call's own follow-up tells it

    for (const int index : { ParameterIndex::rowSeed, ParameterIndex::gateSeed, ParameterIndex::volumeSeed })
        if (const auto seed = modelSeed(index).load(); seedParameterValue(index) != static_cast<std::int32_t>(seed & 0x7fffffffu))
            setSeedParameter(index, seed);

    hostView.announceUnheard();
}

void CorvaneMainProcessor::writeSequencerState(juce::MemoryBlock& destData)
{
    auto tree = parameters.copyState();
    sanitiseParameterValues(tree, parameters); // a host may have set any value

    // A loaded state leaves its children in the parameter tree.
    removeChildrenOfType(tree, kSequencerType);
    removeChildrenOfType(tree, kSendAssignmentsType);

    // The seeds that play are the model's. The seed parameters have no
    // listener, so a value a host sends back (such as one announced before a
    // project's state arrived) reaches only the parameter: the saved
    // parameters must carry the model's seeds, or the next load would take
    // that value and play another pattern.
    writeSeedParameters(tree);

    tree.appendChild(model.saveToValueTree(), nullptr);
    tree.setProperty(kBypassAllSendsKey, model.bypassAllSends.load(), nullptr);
    tree.setProperty(kSequencerNameKey, sequencerName, nullptr);
    tree.setProperty(kSequencerIdLowKey, static_cast<juce::int64>(sequencerId.low), nullptr);
    tree.setProperty(kSequencerIdHighKey, static_cast<juce::int64>(sequencerId.high), nullptr);
    tree.setProperty(kSequencerBgColorKey, static_cast<int>(sequencerColour), nullptr);

    if (auto sends = createSendAssignments(); sends.isValid())
        tree.appendChild(sends, nullptr);

    if (const auto xml = tree.createXml())
        copyXmlToBinary(*xml, destData);
}

void CorvaneMainProcessor::writeSeedParameters(juce::ValueTree& tree) const
{
    const std::pair<const char*, std::uint32_t> seeds[] { { kSeedParameters[0].id, model.rowSeed },
                                                          { kSeedParameters[1].id, model.gateSeed },
                                                          { kSeedParameters[2].id, model.volumeSeed } };
    for (auto child : tree)
        for (const auto& [id, seed] : seeds)
            if (child.hasType(kParameterElementType) && child[kParameterIdKey].toString() == id)
                child.setProperty(kParameterValueKey, static_cast<double>(seed & 0x7fffffffu), nullptr);
}

juce::ValueTree CorvaneMainProcessor::createSendAssignments()
{
    const int own = slotIndex;
    if (own < 0)
        return {};

    juce::ValueTree sends { kSendAssignmentsType };
    sends.setProperty(kSequencerIndexKey, own, nullptr);

    auto& context = getLinkContext();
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
            assignment.setProperty(kInstanceIdHighKey, static_cast<juce::int64>(linkLoad(entry.instanceIdHigh)), nullptr);
            sends.appendChild(assignment, nullptr);
        }
    }

    sends.setProperty(kCountKey, sends.getNumChildren(), nullptr);
    return sends;
}

void CorvaneMainProcessor::readSequencerState(const void* data, int sizeInBytes)
{
    guardHostCall([&] {
        // Whatever part of the state went in, also when a part of it throws.
        const juce::ScopeGuard republish { [this] { model.markPublishedChange(); } };

        // Another instance's editor may have changed the setting since this one read it.
        if (auto& file = settings->getFile(); ! file.needsToBeSaved())
            file.reload();
        readAntiClickFadeSetting();

        if (data == nullptr || sizeInBytes <= 0)
            return;

        auto tree = parseSavedParametersTree(data, sizeInBytes);
        if (! tree.isValid())
            return;
        sanitiseParameterValues(tree, parameters);

        {
            // No host notice while the state goes in.
            loadingState = true;
            const juce::ScopeGuard endLoading { [this] { loadingState = false; } };

            const auto sequencer = tree.getChildWithName(kSequencerType);
            const auto sends = tree.getChildWithName(kSendAssignmentsType);

            if (tree.hasProperty(kBypassAllSendsKey))
                model.bypassAllSends = static_cast<bool>(tree[kBypassAllSendsKey]);

            parameters.replaceState(tree);

            if (sequencer.isValid())
            {
                try
                {
                    model.loadFromValueTree(sequencer);
                }
                catch (...)
                {
                }
                model.setRowList({ 0 }); // rebuilt from the gates by the timer
            }

            // A copy of a live sequencer (a duplicated track) keeps its fresh id.
            setSequencerId(static_cast<std::uint64_t>(readInt64(tree, kSequencerIdLowKey, 0)),
                           static_cast<std::uint64_t>(readInt64(tree, kSequencerIdHighKey, 0)));

            auto& context = getLinkContext();
            {
                // Name and colour are checked and published as one step.
                ScopedLinkWriterLock lock(context.block);

                auto name = tree.getProperty(kSequencerNameKey).toString();
                if (name.isEmpty())
                    name = "Sequencer";
                sequencerName = makeUniqueSequencerName(context, name, slotIndex);

                auto colour = tree.hasProperty(kSequencerBgColorKey)
                                  ? static_cast<std::uint32_t>(readInt64(tree, kSequencerBgColorKey, kMissingColour))
                                  : kMissingColour;
                if (context.block != nullptr && isColourOfOtherSlot(*context.block, colour, slotIndex))
                    colour = pickSequencerColour(context, slotIndex);

                setSequencerName(sequencerName);
                setSequencerColour(colour);
            }

            // Both run after this load has returned, in this order, while the processor exists.
            if (sends.isValid())
                messageThreadEntry->post([this, copy = sends.createCopy()] {
                    guardHostCall([&] { parseSendAssignments(copy); });
                });
            postRowListRebuild();
        }

        applyAllParametersToModel();

        // What a project plays is a function of its state: the lanes stay as
        // the state holds them until someone edits them, so a save made now
        // holds the same pattern, and the next load plays the same first
        // cycle. Drawn anew here, they would depend on which gates had come
        // back by then and on the transport, and a redraw pending from before
        // the load belongs to the pattern it replaced.
        pendingAutoRandomizeRows = false;
        pendingAutoRandomizeGates = false;
        pendingAutoRandomizeVolumes = false;

        // A load is no user's change: the host hears nothing of it (a host
        // that did would mark every reopened project as modified), and the
        // next save holds it (noteSavedStateChanged below).
        stateLoaded = true;
        resetRepeatProbabilities();

        if (auto* slot = ownSlot())
        {
            publishStepRows(*slot, model);
            publishLockOverrides(*slot, model);
            if (autoRowsActive(model))
                publishRowOverrides(*slot, model, linkLoad(slot->currentCycle));
            model.markPublishedChange();
            publishSlotState(*slot);
        }

        noteSavedStateChanged();
    });
}

void CorvaneMainProcessor::parseSendAssignments(const juce::ValueTree& tree)
{
    if (! tree.hasType(kSendAssignmentsType))
        return;

    pendingSendAssignments.clear();
    pendingAssignmentTicks = 0;

    for (const auto& child : tree)
    {
        if (! child.hasType(kAssignmentType))
            continue;

        PendingSendAssignment p;
        p.sendName = child.getProperty(kSendNameKey).toString();
        p.rowIndex = static_cast<int>(juce::jlimit<juce::int64>(-1, kMaxRows, readInt64(child, kRowIndexKey, -1)));
        p.instanceIdLow = readInt64(child, kInstanceIdLowKey, 0);
        p.instanceIdHigh = readInt64(child, kInstanceIdHighKey, 0);

        if (p.sendName.isNotEmpty() && p.rowIndex >= 0 && p.rowIndex < kRowCapacity)
            pendingSendAssignments.add(p);
    }

    // Restored gates are looked for every 100 ms, whatever the timer ran at.
    if (! pendingSendAssignments.isEmpty())
        startTimer(kTimerMillisWithSlot);
}
