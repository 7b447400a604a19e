#pragma once

// The parameters and their hand-over: the sequencer's parameter tree, what
// the host last heard of each value, and the carrying of parameter values
// into the model. A value a host sets on another thread goes into the
// model's atomics at once where it may, and waits for the message thread for
// the rest; the three step counts follow each other while they are linked;
// the seed parameters hold the model's seeds from construction on, and one
// at 0 takes the model's seed. What the processor sets by itself (a load,
// an adopted seed) reaches the host with the next process call, never as an
// edit: only a user's gesture in an editor is one (HostParameterView.h).
//
// A host, an automation lane or a saved project may deliver any float, NaN
// included: every value is first brought into its parameter's range (the
// default for a value that is not a number), so no count, index or range in
// the model can go wrong.
//
// Threads: parameterChanged on any thread (off the message thread: atomics
// only, no lock, and a flag the message thread takes within 20 ms); the host
// state call's brackets, applyRestoredValuesAtOnce and addListenersOnce on
// the host's thread, which never waits for the message thread;
// tellHostWithThisProcessCall on the audio thread; everything else on the
// message thread, or a host thread inside the processor's entry.

#include "HostParameterView.h"
#include "ParameterTable.h"
#include "SequencerChangeSignal.h"
#include "SequencerModel.h"
#include "SlotPublisher.h"
#include "shared/link/StateChangeNotices.h"

#include "shared/link/MessageThreadEntry.h"
#include "shared/link/MessageThreadHandOver.h"
#include "shared/link/ParameterTree.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class SequencerParameters : private juce::AudioProcessorValueTreeState::Listener
{
public:
    // Builds the parameter tree of `processor` and starts hearing of every
    // value change for the saved state's cache.
    SequencerParameters(juce::AudioProcessor& processor, SequencerModel& model, SlotPublisher& publisher,
                        StateChangeNotices& notices, const SequencerChangeSignal& changes,
                        const std::shared_ptr<MessageThreadEntry>& entry, std::function<bool()> isStateLoadPending);

    // The parameter tree; an editor sets parameters through it as a host does.
    juce::AudioProcessorValueTreeState& tree() noexcept { return parameters; }

    // The first preparation: from here on each value change reaches the
    // model, and all values are carried into it, at once on the message
    // thread (or without one), else as soon as the message thread comes.
    void addListenersOnce();
    // The carrying in of a first preparation handed over from a host thread,
    // if it has not been done yet (message thread, or without one; inside
    // the entry): a load or a save there comes after the preparation, as it
    // did on the host.
    void finishFirstPreparation();
    // The destructor's: no value change reaches the model or the cache any more.
    void removeListeners();
    // True from the first preparation on: the host has started the sequencer.
    bool isListening() const noexcept { return parameterListenersAdded.load(); }

    // A host's state call under way, between the two: nothing announced
    // meanwhile reaches the host.
    void hostStateCallBegins() noexcept { hostView.hostStateCallBegins(); }
    void hostStateCallEnds() noexcept { hostView.hostStateCallEnds(); }
    // Off the message thread, inside a host's state call: the parameters hold
    // the restored values at once, whatever thread the load itself waits for.
    void applyRestoredValuesAtOnce(const void* data, int sizeInBytes);
    // After a host's state call (message thread): the host hears the loaded
    // values it does not hold, with the next process call.
    void tellHostTheLoadedValues();
    // A state's "PARAM" values into the parameter tree (its replaceState), on
    // the message thread outside a host's state call without a value change
    // the host would take for an edit: a value that differs from the
    // parameter's is set with the next process call instead. Nothing that
    // waited for that call from before the load waits on.
    void takeStateValues(juce::ValueTree& tree);
    // What a load changes of the parameters (the tree and the values waiting
    // for the next process call), held before it: one that fails part-way
    // puts it back.
    struct HeldValues
    {
        juce::ValueTree state;
        HostParameterView::WaitingValues waiting {};
    };
    HeldValues holdValues();
    void putBackValues(const HeldValues& held);
    // Audio thread, inside a process call: what waits for the host is told.
    void tellHostWithThisProcessCall() noexcept { hostView.tellWaitingValues(); }

    void applyAllParametersToModel() { applyAllParametersToModel(seedParameterValues()); }
    // A user's new seed: the host saves and shows it through its parameter
    // (an edit, made by the gesture that drew it).
    void setSeedParameter(int index, std::uint32_t seed);
    // What a saved state's "PARAM" children must hold that the parameter
    // tree may not yet: the seeds that play, which are the model's, and the
    // values waiting for the next process call.
    void writeSavedParameterValues(juce::ValueTree& tree) const;

private:
    // Tests apply a host value to the model without the hand-over around it,
    // and read the lane edited last, through the processor's door
    // (tests/support).
    friend struct CorvaneMainProcessorTestAccess;

    struct ParameterSlots
    {
        std::atomic<float>* raw = nullptr;
        juce::RangedAudioParameter* parameter = nullptr;
    };

    void parameterChanged(const juce::String& parameterId, float newValue) override;
    bool applyParameterChangeRealtime(const juce::String& parameterId, float value) noexcept;
    void applyParameterChange(const juce::String& parameterId, float value);
    // The plain value, or the one the parameter takes with the next process call.
    float currentParameterValue(int index) const noexcept;
    float plainValue(int index) const noexcept;
    // An edit the host hears of; off the host's threads, the processor's own
    // change with the next process call instead.
    void setParameterNotifyingHost(int index, float plainValue);
    // The processor's own change: set, and told, with the next process call.
    void setParameterWithTheNextProcessCall(int index, float plainValue) noexcept;
    std::uint32_t modelSeed(int seedIndex) const noexcept;
    std::int32_t seedParameterValue(int seedIndex) const noexcept;
    // The model's seed, or the one a pending first preparation gives it.
    std::uint32_t seedThatPlays(int seedIndex) const noexcept;
    // The seed parameters' values, in table order.
    using SeedValues = std::array<std::int32_t, ParameterIndex::count - kNumTableParameters>;
    SeedValues seedParameterValues() const noexcept;
    // Every value into the model, with these for the seeds.
    void applyAllParametersToModel(const SeedValues& seeds);
    // A seed parameter at 0 takes the model's seed (the host is told).
    void adoptModelSeed(int seedIndex);
    void linkCountParameters(int changedIndex, std::int32_t count);
    // The parameter tree's replaceState, without the counts following each other.
    void replaceStateWithCountsUnlinked(const juce::ValueTree& tree);
    // `asAnEdit`: a change of "Link Steps" the count parameters follow as its
    // own edit; else the processor's own, told with the next process call.
    void matchCountParametersToLanes(bool asAnEdit);
    int indexOfParameter(const juce::String& parameterId) const noexcept;
    void applyCountChange(int index, float value);

    juce::AudioProcessor& processor;
    SequencerModel& model;
    SlotPublisher& publisher;
    StateChangeNotices& notices;
    const SequencerChangeSignal& changes;
    const std::shared_ptr<MessageThreadEntry>& messageThreadEntry;

    ParameterTree parameters;
    // What the host last heard of each parameter (listening from here on).
    HostParameterView hostView { processor };
    std::array<ParameterSlots, ParameterIndex::count> parameterSlots {};
    std::atomic<bool> firstPreparationTaken { false };
    std::atomic<bool> parameterListenersAdded { false };
    // A first preparation on a host thread, waiting for the message thread,
    // and the seed parameters' values at that call.
    std::atomic<bool> carryInPending { false };
    std::array<std::atomic<std::int32_t>, ParameterIndex::count - kNumTableParameters> seedsOfTheFirstPreparation {};
    std::atomic<bool> linkedCountsGuard { false };
    int lastEditedLane = 1;

    ParameterChangesOnMessageThread parameterChanges { messageThreadEntry };

    // Every parameter value change, on any thread and before the first
    // preparation too, leaves the saver's cache out of date.
    struct SaveCacheInvalidator : juce::AudioProcessorListener
    {
        explicit SaveCacheInvalidator(StateChangeNotices& n) : notices(n) {}
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { notices.noteStateChanged(); }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
        StateChangeNotices& notices;
    };
    SaveCacheInvalidator saveCacheInvalidator { notices };

    JUCE_DECLARE_NON_COPYABLE(SequencerParameters)
};
