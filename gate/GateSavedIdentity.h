#pragma once

// What the gate saves with the host project: who it is (its instance id),
// what it is called and which sequencer row it wants (the link's target),
// and how a restore takes them back, with what a restore leaves for the
// timer (an adoption pending, a notice owed). Hosts duplicate tracks by
// copying a plug-in's state, so a restore never leaves two live gates with
// one id: a state whose id another live gate holds makes this gate a new
// one, which takes the identity over (the pending adoption) only if the
// other goes within 2 s. The link is reached through the calls GateLink
// keeps for it, the block through GateEntryServices.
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

#include <optional>

// What the saved state holds beside the parameter tree.
struct GateSavedFields
{
    juce::String name;
    GateInstanceId id;
    GateTarget target;

    bool operator==(const GateSavedFields&) const = default;
};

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
    // How long a duplicate waits for the original holder of its id to go.
    static constexpr juce::int64 kAdoptionWindowMillis = 2000;

    GateSavedFields savedFields() const;
    void adoptSavedIdentity(GateInstanceId id, const juce::String& savedName, const std::optional<GateTarget>& target,
                            bool takeOverAllowed);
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
    GateTarget pendingAdoptionTarget;
    juce::int64 pendingAdoptionDeadlineMs = 0;
    bool noticeOwedByRestore = false;
    // What the saved state held as the timer saw it last.
    GateSavedFields savedFieldsSeen;

    JUCE_DECLARE_NON_COPYABLE(GateSavedIdentity)
};
