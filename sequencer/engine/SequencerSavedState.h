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
#include "shared/link/StateChangeNotices.h"
#include "SlotPublisher.h"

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
    friend struct CorvaneMainProcessorTestAccess;

    juce::ValueTree createSendAssignments();
    void parseSendAssignments(const juce::ValueTree& tree);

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
