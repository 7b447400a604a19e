#pragma once

// The tests' one way into the gate processor's parts: what an editor may not
// touch, a test may read or drive through `internals(gate)`.

#include "gate/CorvaneSendProcessor.h"

struct CorvaneSendProcessorTestAccess
{
    CorvaneSendProcessor& gate;

    static constexpr juce::int64 kTakeOverWindowMillis = GateLink::kTakeOverWindowMillis;
    static constexpr int kTimerIntervalMillis = CorvaneSendProcessor::kTimerIntervalMillis;

    // ---- state ----
    GateInstanceId& instanceId() const { return gate.claim.instanceId; }
    GateInstanceId& targetSequencerId() const { return gate.link.targetSequencer; }
    int& targetRow() const { return gate.link.targetRowIndex; }
    bool& autoAssignedRecently() const { return gate.link.autoAssignedRecently; }
    juce::int64& creationTimeMs() const { return gate.claim.createdAt; }
    bool& pendingRelink() const { return gate.link.pendingRelink; }
    bool pendingAdoption() const { return gate.identity.isAdoptionPending(); }
    juce::int64& pendingAdoptionDeadlineMs() const { return gate.identity.pendingAdoptionDeadlineMs; }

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
