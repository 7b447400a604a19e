#pragma once

// What the gate saves with the host project: who it is (its instance id),
// what it is called and which sequencer row it wants, and how a restore
// takes them back. Hosts duplicate tracks by copying a plug-in's state, so
// a restore never leaves two live gates with one id: a state whose id
// another live gate holds makes this gate a new one, which takes the
// identity over (the pending adoption) only if the other goes within 2 s.
//
// Threads: writeGateState on the message thread, or a host thread that
// builds the state itself (it takes the work's fields lock); the rest on the
// message thread, or a host thread inside the processor's entry for a state
// applied where no message thread runs, within a GateLinkWork scope. The
// host never hears of a restore while it loads: a notice it is owed goes out
// from the next tick, where that runs on a host's thread.

#include "gate/GateEntryClaim.h"
#include "gate/GateLink.h"
#include "gate/GateLinkWork.h"

#include <juce_audio_processors/juce_audio_processors.h>

class GateSavedIdentity
{
public:
    GateSavedIdentity(LinkContext& context, juce::AudioProcessorValueTreeState& parameters, GateEntryClaim& claim,
                      GateLink& link, GateLinkWork& work) noexcept;

    void writeGateState(juce::MemoryBlock& destData);
    // Does nothing with data that is not the gate's state.
    void readGateState(const void* data, int size);

    // ---- the timer's steps ----
    // A notice a restore left owed: the state differs from the host's data.
    void tellHostOfRestore();
    // The identity of a copy's original, once the original is gone.
    void adoptPendingIdentity();
    // Last in a tick: the cached state is renewed once what it holds moved.
    void watchSavedState();

    bool isAdoptionPending() const noexcept;

private:
    friend struct CorvaneSendProcessorTestAccess;

    // How long a duplicate waits for the original holder of its id to go.
    static constexpr juce::int64 kAdoptionWindowMillis = 2000;

    void adoptSavedIdentity(const juce::ValueTree& tree, GateInstanceId id, bool takeOverAllowed);
    void becomeDuplicateOf(GateInstanceId id, const juce::String& savedName);

    LinkContext& context;
    juce::AudioProcessorValueTreeState& parameters;
    GateEntryClaim& claim;
    GateLink& link;
    GateLinkWork& work;

    bool stateRestoredOnce = false;
    bool pendingAdoption = false;
    int userClearsAtAdoption = 0; // the user's "Unassigned" since drops it
    GateInstanceId pendingAdoptionId;
    juce::String pendingAdoptionName;
    GateInstanceId pendingAdoptionTargetId;
    int pendingAdoptionTargetRow = -1;
    juce::int64 pendingAdoptionDeadlineMs = 0;
    bool noticeOwedByRestore = false;
    // What the saved state held as the timer saw it last.
    GateSavedFields savedFieldsSeen;

    JUCE_DECLARE_NON_COPYABLE(GateSavedIdentity)
};
