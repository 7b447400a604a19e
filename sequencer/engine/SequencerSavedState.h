#pragma once

// The saved state: the "Parameters" tree with the model's "Sequencer" child,
// the sequencer's name, id, colour and bypass switch, and the gate
// assignments, in JUCE's binary XML. A load puts everything back, publishes
// it into the slot and leaves the saved assignments with the roster until
// their gates appear.
//
// Threads: message thread, or a host thread inside the processor's entry (a
// save served on the host's thread, a host without a message thread).

#include "GateRoster.h"
#include "SequencerModel.h"
#include "SequencerParameters.h"
#include "SequencerSlotClaim.h"
#include "SlotPublisher.h"
#include "shared/link/StateChangeNotices.h"

#include "shared/link/LinkContext.h"
#include "shared/link/MessageThreadEntry.h"
#include "shared/settings/PluginSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class SequencerSavedState
{
public:
    SequencerSavedState(LinkContext& context, SequencerModel& model, PluginSettings& settings,
                        SequencerSlotClaim& claim, SlotPublisher& publisher, SequencerParameters& parameters,
                        GateRoster& roster, StateChangeNotices& notices,
                        const std::shared_ptr<MessageThreadEntry>& entry);

    void writeSequencerState(juce::MemoryBlock& destData);
    void readSequencerState(const void* data, int sizeInBytes);
    // True once a state has been loaded into this instance.
    bool hasLoaded() const noexcept { return stateLoaded; }

private:
    // Tests parse a project's saved assignments without the state load
    // around them, through the processor's door (tests/support).
    friend struct CorvaneMainProcessorTestAccess;

    juce::ValueTree createSendAssignments();
    void parseSendAssignments(const juce::ValueTree& tree);

    // The steps of a load, in this order: the settings file's fade; the tree
    // (inside the load's silence toward the host); what follows it.
    void reloadAntiClickFade();
    // The parameters, the model, the id, name and colour, and the saved
    // assignments queued for after the load; false when the state was not
    // taken.
    bool restoreTree(juce::ValueTree& tree);
    // The bypass switch, the parameters and the model, taken as one: when a
    // part fails (the model's load may fail after some lanes are read), all
    // three go back to what they held, a log line says so, and the state is
    // not taken, so that a save that follows holds the state from before.
    bool restoreSettingsAndModel(juce::ValueTree& tree, const juce::ValueTree& sequencer);
    void restoreNameAndColour(const juce::ValueTree& tree);
    // The parameters into the model, the pending redraws dropped, the slot
    // published; the next save holds the state.
    void finishLoad();

    LinkContext& context;
    SequencerModel& model;
    PluginSettings& settings;
    SequencerSlotClaim& claim;
    SlotPublisher& publisher;
    SequencerParameters& parameters;
    GateRoster& roster;
    StateChangeNotices& notices;
    const std::shared_ptr<MessageThreadEntry>& messageThreadEntry;

    bool stateLoaded = false;

    JUCE_DECLARE_NON_COPYABLE(SequencerSavedState)
};
