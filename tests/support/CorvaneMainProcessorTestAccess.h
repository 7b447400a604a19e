#pragma once

// The tests' one way into the sequencer processor's internals: what an editor
// may not touch, a test may read or drive through `internals(processor)`.

#include "sequencer/engine/CorvaneMainProcessor.h"

struct CorvaneMainProcessorTestAccess
{
    CorvaneMainProcessor& processor;

    // ---- state ----
    SequencerModel& model() const { return processor.model; }
    SequencerId sequencerId() const { return processor.claim.getSequencerId(); }
    bool stateLoaded() const { return processor.savedState.hasLoaded(); }
    bool isListening() const { return processor.parameters.isListening(); }
    bool pendingAutoRandomizeRows() const { return processor.roster.pendingAutoRandomizeRows; }
    bool pendingAutoRandomizeGates() const { return processor.roster.pendingAutoRandomizeGates; }
    bool pendingAutoRandomizeVolumes() const { return processor.roster.pendingAutoRandomizeVolumes; }
    int claimTicksLeft() const { return processor.roster.claimTicksLeft; }
    int lastEditedLane() const { return processor.parameters.lastEditedLane; }
    int publishCount() const { return processor.publisher.publishCount.load(); }
    const juce::Array<PendingSendAssignment>& pendingSendAssignments() const
    {
        return processor.roster.pendingSendAssignments;
    }
    bool hasCachedState() const
    {
        juce::uint32 age = 0;
        return processor.savedStateCacheAge(age);
    }

    // ---- work the timer, the audio thread or a state load does ----
    void rebuildRowList() const { processor.roster.rebuildRowList(); }
    void applyPendingAutoRandomize() const { processor.roster.applyPendingAutoRandomize(); }
    void parseSendAssignments(const juce::ValueTree& tree) const { processor.savedState.parseSendAssignments(tree); }
    void applyPendingSendAssignments() const { processor.roster.applyPendingSendAssignments(); }
    void publishRowLane() const { processor.publisher.publishRowLane(); }
    void publishEditedStep(int step) const { processor.publisher.publishEditedStep(step); }
    void applyParameterChange(const juce::String& id, float value) const
    {
        processor.parameters.applyParameterChange(id, value);
    }
    void applyAllParametersToModel() const { processor.parameters.applyAllParametersToModel(); }
    // Milliseconds since the cached state was made (huge without one).
    juce::uint32 cachedStateAge() const
    {
        juce::uint32 age = 0;
        return processor.savedStateCacheAge(age) ? age : 0xffffffffu;
    }
    // One timer tick, then the cached state's renewal as if its time had come.
    void tickWithCacheDue() const
    {
        processor.timerCallback();
        processor.renewSavedStateCacheWhenDue(0);
    }

    // ---- the whole-slot publish ----
    // Every word the publish owns written from the model into `slot`, as if
    // the slot had just been claimed, the snapshot when it differs from `cache`.
    bool publishWholeSlot(SequencerSlot& slot, PublishedRandomizer& cache) const
    {
        return processor.publisher.writeSlotState(slot, cache, true);
    }
    // Another publish running: the audio callback's and the timer's skip theirs.
    void setPublishBusy(bool busy) const { processor.publisher.publishBusy = busy ? 1 : 0; }
    void timerTick() const { processor.timerCallback(); }
};

inline CorvaneMainProcessorTestAccess internals(CorvaneMainProcessor& processor) { return { processor }; }
