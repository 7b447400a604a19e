#pragma once

// The sequencer plug-in's processor. It makes no sound: it owns the pattern
// and the parameters, claims a slot of the shared block and keeps it filled
// with the pattern and the current cycle so the gates of the process can play
// it, assigns waiting gates to its rows, and saves and restores its state.
//
// Threads: the audio callback reads the transport and publishes the slot
// (no lock, no allocation, no wait); hosts may change parameters and ask for
// or deliver state on any thread, which the hand-over objects move to the
// message thread; everything else (timer, edits, editor) runs there.

#include "ParameterTable.h"
#include "SequencerModel.h"
#include "SlotPublishing.h"

#include "shared/link/LinkContext.h"
#include "shared/link/MessageThreadHandOver.h"
#include "shared/link/MessageThreadHold.h"
#include "shared/link/SlotSnapshot.h"
#include "shared/settings/PluginSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

// A saved gate assignment waiting for its gate.
struct PendingSendAssignment
{
    juce::String sendName;
    int rowIndex = -1;
    juce::int64 instanceIdLow = 0;
    juce::int64 instanceIdHigh = 0;
};

struct SequencerId
{
    std::uint64_t low = 0;
    std::uint64_t high = 0;
};

class CorvaneMainProcessor : private MessageThreadEntryOwner,
                             public juce::AudioProcessor,
                             public juce::AudioProcessorValueTreeState::Listener,
                             public juce::ChangeBroadcaster,
                             public MessageThreadTimer
{
    // Declared first so that it is released last: a host thread's destructor
    // keeps the module's message thread out until every member is gone, so
    // that JUCE's own timers inside members (the parameter tree's) cannot
    // tick while they go. The processor's own message-thread work goes
    // through its entry, which the destructor closes.
    MessageThreadHold teardownHold;

public:
    CorvaneMainProcessor();
    ~CorvaneMainProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // This edition drives three rows of its grid.
    static constexpr int kRowCapacity = 3;
    static constexpr int kClaimTicks = 10;
    static constexpr int kTimerMillisWithSlot = 100;
    static constexpr int kTimerMillisWithoutSlot = 250;
    static constexpr int kPendingAssignmentTickLimit = 300;
    static constexpr int kMaxAntiClickFadeSamples = 4096;

    // ---- juce::AudioProcessor ----
    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool supportsMPE() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override { return nullptr; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // ---- listener and timer ----
    void parameterChanged(const juce::String& parameterId, float newValue) override;
    void timerCallback() override;

    // ---- identity and host notices ----
    static SequencerId makeSequencerId();
    int claimSequencerSlot(LinkContext& context);

    // Tells the host that state outside the parameters changed: only on the
    // message thread, and never while notices are suppressed or a state loads.
    void notifyNonParameterStateChange(const juce::String& reason);

    // ---- transport and slot publishing ----
    void updateTransport(const juce::AudioPlayHead::PositionInfo& position) noexcept;
    void publishSlotState(SequencerSlot& slot) noexcept;
    void publishRowLane();
    void publishEditedStep(int step);
    void publishStepCounts();
    void setSequencerColour(std::uint32_t argb);
    void setSequencerName(const juce::String& name);
    void setSequencerId(std::uint64_t low, std::uint64_t high);

    // ---- timer and gate assignment ----
    void rebuildRowList();
    void claimUnassignedGates();
    void applyPendingAutoRandomize();
    void applyPendingSendAssignments();

    // ---- parameter application ----
    bool applyParameterChangeRealtime(const juce::String& parameterId, float value) noexcept;
    void applyParameterChange(const juce::String& parameterId, float value);
    void applyAllParametersToModel();
    void autoRowsStateChanged(bool wasActive, bool isActive);
    void freezeDisplayedRows();

    // ---- edit actions (message thread) ----
    void setRowExcluded(int row, bool excluded);
    void renameTrack(int row, const juce::String& name);
    void loopSequenceFrom(int step);
    void randomizePattern();
    void clearStepLocks(const juce::String& reason);
    void toggleStepLock(int step, const juce::String& reason);
    void clearPattern(const juce::String& reason);
    void clearUnlockedRows(const juce::String& reason);
    void clearRowSteps(int rowValue, const juce::String& reason);
    void fillRow(int rowValue, const juce::String& reason);
    void clearStep(int step, const juce::String& reason);
    void toggleStepRow(int step, int rowValue, const juce::String& reason);
    void setStepRow(int step, int rowValue, const juce::String& reason);
    void releaseAllTracks();
    int getDisplayedStepRow(int step);
    void setAntiClickFadeSamples(int samples);
    void resetRepeatProbabilities();

    // ---- project state ----
    void writeSequencerState(juce::MemoryBlock& destData);
    void writeSeedParameters(juce::ValueTree& tree) const;
    void readSequencerState(const void* data, int sizeInBytes);
    juce::ValueTree createSendAssignments();
    void parseSendAssignments(const juce::ValueTree& tree);

    // ---- members shared with the editor ----
    std::atomic<bool> pendingAutoRandomizeRows { false };
    std::atomic<bool> pendingAutoRandomizeGates { false };
    std::atomic<bool> pendingAutoRandomizeVolumes { false };
    std::atomic<int> antiClickFadeSamples { PluginSettings::kDefaultAntiClickFadeSamples };

    // Editor hooks; called on the message thread, only when set.
    std::function<void()> onPatternChanged;
    std::function<void()> onAllowRepeatsChanged;
    std::function<void()> onIncludeSilenceChanged;

    juce::AudioProcessorValueTreeState parameters;
    std::shared_ptr<PluginSettings> settings;
    SequencerModel model;

    juce::String sequencerName { "Sequencer" };
    std::uint32_t sequencerColour = 0xff1a1a1au;
    SequencerId sequencerId;
    std::atomic<int> slotIndex { -1 };
    bool stateLoaded = false;

    // ---- read by tests and the editor ----
    int getClaimTicksLeft() const noexcept { return claimTicksLeft; }
    int getLastEditedLane() const noexcept { return lastEditedLane; }
    int getPublishCount() const noexcept { return publishCount.load(); }
    const juce::Array<PendingSendAssignment>& getPendingSendAssignments() const noexcept
    {
        return pendingSendAssignments;
    }
    bool hasCachedState() const;

private:
    struct ParameterSlots
    {
        std::atomic<float>* raw = nullptr;
        juce::RangedAudioParameter* parameter = nullptr;
    };

    // The own slot on the message thread: null without a slot or a block.
    SequencerSlot* ownSlot() const noexcept;
    std::int32_t currentCycle() const noexcept;

    float currentParameterValue(int index) const noexcept;
    void setParameterNotifyingHost(int index, float plainValue);
    void setSeedParameter(int index, std::uint32_t seed);
    void linkCountParameters(int changedIndex, std::int32_t count);
    void matchCountParametersToLanes();
    void applyCountChange(int index, float value);
    void setSwitch(int index, float value);

    void publishRowLaneAndNotify(const juce::String& reason);
    void postPendingAutoRandomize();
    void readAntiClickFadeSetting();
    void releaseSequencerSlot();

    std::atomic<bool> linkedCountsGuard { false };
    bool parameterListenersAdded = false;
    std::atomic<bool> loadingState { false };
    int claimTicksLeft = 0;
    std::atomic<SharedLinkBlock*> block { nullptr };
    SlotSnapshotCache snapshotCache;
    bool suppressHostNotices = false;
    std::atomic<juce::int64> sampleCounter { 0 };
    int lastEditedLane = 1;
    juce::Array<PendingSendAssignment> pendingSendAssignments;
    int pendingAssignmentTicks = 0;
    std::atomic<int> publishBusy { 0 };
    std::atomic<int> publishCount { 0 };
    int lastSeenPublishCount = 0;
    PublishedRandomizer publishedRandomizer;
    std::atomic<bool> shuttingDown { false };
    std::atomic<int> callbacksInFlight { 0 };

    std::array<ParameterSlots, ParameterIndex::count> parameterSlots {};

    StateLoadOnMessageThread stateLoader { messageThreadEntry };
    StateSaveOnMessageThread stateSaver { messageThreadEntry };
    ParameterChangesOnMessageThread parameterChanges { messageThreadEntry };

    JUCE_DECLARE_NON_COPYABLE(CorvaneMainProcessor)
};
