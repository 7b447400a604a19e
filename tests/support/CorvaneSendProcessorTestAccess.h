#pragma once

// The tests' one way into the gate processor's parts: what an editor may not
// touch, a test may read or drive through `internals(gate)`.

#include "gate/CorvaneSendProcessor.h"

struct CorvaneSendProcessorTestAccess
{
    CorvaneSendProcessor& gate;

    static constexpr int kTimerIntervalMillis = CorvaneSendProcessor::kTimerIntervalMillis;

    // ---- state ----
    GateInstanceId instanceId() const { return gate.claim.id(); }
    // The id a restore or an adoption gives the gate, in its entry too.
    void adoptInstanceId(GateInstanceId id) const { gate.claim.adoptId(id); }
    GateInstanceId targetSequencerId() const { return gate.link.target().sequencer; }
    int targetRow() const { return gate.link.target().row; }
    // The target a copy takes over from its original: relinked once free.
    void adoptTarget(GateTarget target) const { gate.link.adoptTarget(target); }
    bool autoAssignedRecently() const { return gate.link.autoAssignedRecently; }
    bool pendingRelink() const { return gate.link.pendingRelink; }
    bool pendingAdoption() const { return gate.identity.isAdoptionPending(); }

    // ---- work the timer does ----
    void timerCallback() const { gate.timerCallback(); }
    // Milliseconds since the cached state was made (huge without one).
    juce::uint32 cachedStateAge() const
    {
        juce::uint32 age = 0;
        return gate.savedStateCacheAge(age) ? age : 0xffffffffu;
    }
    // One timer tick, then the cached state's renewal as if its time had come.
    void tickWithCacheDue() const
    {
        gate.timerCallback();
        gate.renewSavedStateCacheWhenDue(0);
    }
};

inline CorvaneSendProcessorTestAccess internals(CorvaneSendProcessor& gate) { return { gate }; }
