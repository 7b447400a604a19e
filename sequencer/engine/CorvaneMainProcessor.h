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

#include "HostParameterView.h"
#include "ParameterTable.h"
#include "SequencerModel.h"
#include "SlotPublishing.h"

#include "shared/link/LinkContext.h"
#include "shared/link/LinkServices.h"
#include "shared/link/MessageThreadHandOver.h"
#include "shared/link/MessageThreadHold.h"
#include "shared/link/SharedBlockUser.h"
#include "shared/link/SlotSnapshot.h"
#include "shared/settings/PluginSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// A saved gate assignment waiting for its gate.
struct PendingSendAssignment
{
    juce::String sendName;
    int rowIndex = -1;
    juce::int64 instanceIdLow = 0;
    juce::int64 instanceIdHigh = 0;
};

// A gate on one of this sequencer's rows as it was found when the user began
// an edit of it (a rename, a release): the edit lands only while that same
// gate still holds that row.
struct TrackOnRow
{
    int row = -1;       // row index 0..63
    int gateIndex = -1; // its gate entry
    std::uint64_t instanceIdLow = 0;
    std::uint64_t instanceIdHigh = 0;
    juce::String name; // its name in the entry when found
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
    // Declared first: a host thread's constructor and destructor keep the
    // module's message thread out while the members are built (until the
    // constructor's end) and while they go (until the last one is gone), so
    // that JUCE's own timers inside members (the parameter tree's, started
    // before the tree is complete) cannot tick meanwhile, and no tick or
    // queued call meets a half-built object. The processor's own
    // message-thread work also goes through its entry, which the destructor
    // closes.
    MessageThreadHold messageThreadHold { MessageThreadHold::Engage::now };

    // Counts the instance as a user of the module's block from here until the
    // destructor has given everything in the block back.
    SharedBlockUser blockUser { getLinkContext() };

public:
    CorvaneMainProcessor();
    ~CorvaneMainProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // This edition drives three rows of its grid (row indices 0..2).
    static constexpr int kRowCapacity = 3;

    // ==== Host-facing: juce::AudioProcessor ====================================
    // Called by the plug-in wrapper: processBlock on the audio thread, the
    // state calls on any thread (handed over to the message thread), the rest
    // as JUCE's wrappers call them.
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
    // Both live with the editor (sequencer/editor), so that whatever links
    // the engine links the editor too.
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

    // ==== What an editor reads (message thread) ================================
    // The pattern, read-only: edits go through the actions below. The audio
    // thread writes its transport fields (currentStep, playing) meanwhile, and
    // a host thread may set fades and grid settings; those are atomics.
    const SequencerModel& getModel() const noexcept { return model; }
    // The claimed slot of the shared block, -1 without one.
    int getSlotIndex() const noexcept { return slotIndex.load(); }
    juce::String getSequencerName() const { return sequencerName; }
    std::uint32_t getSequencerColour() const noexcept { return sequencerColour; }
    int getAntiClickFadeSamples() const noexcept { return antiClickFadeSamples.load(); }
    // The edition's settings file, where the editor keeps its size and tooltips.
    PluginSettings& getSettings() const noexcept { return *settings; }
    // The parameter tree; an editor sets parameters through it as a host does.
    juce::AudioProcessorValueTreeState& getParameterTree() noexcept { return parameters; }
    // The row value the gates play at `step` in the current cycle, read back
    // from the slot as a gate reads it: what the grid shows.
    int getDisplayedStepRow(int step);

    // ==== Edit actions (message thread) ========================================
    // Each changes the model, mirrors the change into the slot at once and
    // tells the host once; an empty reason sends no notice.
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
    void setAntiClickFadeSamples(int samples);

    // ==== Grid gestures (message thread) =======================================
    // What a gesture on the grid does, for a step in the row lane and a row
    // value 0..64; any other step or value changes nothing.
    //
    // The Alt-click on a cell: an unlocked cell takes the row and is locked; a
    // locked cell showing that row is unlocked; a locked cell showing another
    // row moves to this row and stays locked. Nothing on an excluded row.
    void lockStepToRow(int step, int rowValue);
    // The cell menu's lock item: a locked cell is unlocked; an unlocked one
    // takes the row and is locked, except on an excluded row.
    void toggleStepLockOnRow(int step, int rowValue);
    // Excludes a row (value 1..64) or takes it back in.
    void toggleRowExcluded(int rowValue);
    // The gate now on a row (index 0..63) of this sequencer, with its name;
    // none without a slot, a block or a gate there.
    std::optional<TrackOnRow> findTrackOnRow(int row);
    // renameTrack and releaseTrack for a gate found earlier: they act only
    // while that gate still holds its row (releaseTrack then still re-randomises
    // what is pending and republishes the step counts, as for a row).
    void renameTrack(const TrackOnRow& track, const juce::String& name);
    void releaseTrack(const TrackOnRow& track);

    // ==== The sequencer and its gates (message thread) =========================
    // The name and colour send no host notice (their callers do).
    void setSequencerName(const juce::String& name);
    void setSequencerColour(std::uint32_t argb);
    // "Bypass tracks": the model's flag and the slot's bypass word; one host notice.
    void setBypassAllSends(bool bypass);
    // Every unassigned gate to a free row of this sequencer, as the first
    // ticks do by themselves: no host notice.
    void claimUnassignedGates();
    // "Claim tracks": the same, asked for by the user; one host notice when
    // a gate moved.
    void claimTracks();
    // "Release tracks": every gate of this slot, on whatever row; one host
    // notice when a gate was released.
    void releaseAllTracks();
    // Releases the gate on one row (index 0..63), then re-randomises what is
    // pending and republishes the step counts; one host notice when a gate
    // was released.
    void releaseTrack(int row);
    // An open editor's row poll: the row list from the gates on the rows this
    // edition drives ([0] without a slot), and, while at least one gate row is
    // in it, the pending re-randomisation of every lane whose automatic switch
    // is on and whose lock is off. Raises flags, never clears one.
    void pollAssignedRows();

    // Tells the host that state outside the parameters changed: only on the
    // message thread, and never while notices are suppressed or a state loads.
    void notifyNonParameterStateChange(const juce::String& reason);

    // ==== Editor hooks (message thread) ========================================
    // Installed and emptied by the editor; called only when set.
    std::function<void()> onPatternChanged;
    std::function<void()> onAllowRepeatsChanged;
    std::function<void()> onIncludeSilenceChanged;

private:
    // Tests reach the internals below through this one door (tests/support).
    friend struct CorvaneMainProcessorTestAccess;

    static constexpr int kClaimTicks = 10;
    static constexpr int kTimerMillisWithSlot = 100;
    static constexpr int kTimerMillisWithoutSlot = 250;
    static constexpr int kPendingAssignmentTickLimit = 300;
    static constexpr int kMaxAntiClickFadeSamples = 4096;

    struct ParameterSlots
    {
        std::atomic<float>* raw = nullptr;
        juce::RangedAudioParameter* parameter = nullptr;
    };

    // ---- listener and timer ----
    void parameterChanged(const juce::String& parameterId, float newValue) override;
    void timerCallback() override;

    // ---- identity ----
    static SequencerId makeSequencerId();
    int claimSequencerSlot(LinkContext& context);
    void releaseSequencerSlot();
    void readAntiClickFadeSetting();

    // ---- transport and slot publishing ----
    void updateTransport(const juce::AudioPlayHead::PositionInfo& position) noexcept; // audio thread
    void publishSlotState(SequencerSlot& slot) noexcept; // audio thread or timer
    void publishRowLane();
    void publishEditedStep(int step);
    void publishStepCounts();
    void setSequencerId(std::uint64_t low, std::uint64_t high);
    // True while the track's gate entry still holds the same instance on the
    // same row of this slot.
    bool stillHoldsRow(const TrackOnRow& track) const noexcept;
    // The own slot on the message thread: null without a slot or a block.
    SequencerSlot* ownSlot() const noexcept;
    std::int32_t currentCycle() const noexcept;

    // ---- timer and gate assignment ----
    void rebuildRowList();
    void rebuildRowList(std::uint64_t assignedRows);
    void applyPendingAutoRandomize();
    void applyPendingSendAssignments();
    // After a load and after its restored assignments: the rows in play, soon.
    void postRowListRebuild();

    // ---- the cached state's revision ----
    // Every writer of something the saved state holds calls this once the
    // write is done, on any thread; the timer renews the cached state only
    // after a change. Transport values (current step, playing) do not count.
    void noteSavedStateChanged() noexcept { stateSaver.noteStateChanged(); }
    // Timer: notes the changes no call of this processor makes (parameters
    // set before the listener exists, gates of any module on this slot's
    // rows, as `marks` found them this tick).
    void watchSavedState(const GateAssignmentMarks& marks);

    // ---- parameter application ----
    bool applyParameterChangeRealtime(const juce::String& parameterId, float value) noexcept;
    void applyParameterChange(const juce::String& parameterId, float value);
    void applyAllParametersToModel();
    void autoRowsStateChanged(bool wasActive, bool isActive);
    void freezeDisplayedRows();
    float currentParameterValue(int index) const noexcept;
    void setParameterNotifyingHost(int index, float plainValue);
    void setSeedParameter(int index, std::uint32_t seed);
    std::uint32_t modelSeed(int seedIndex) const noexcept;
    std::int32_t seedParameterValue(int seedIndex) const noexcept;
    // A seed parameter at 0 takes the model's seed (the host is told).
    void adoptModelSeed(int seedIndex);
    void linkCountParameters(int changedIndex, std::int32_t count);
    void matchCountParametersToLanes();
    void applyCountChange(int index, float value);

    // ---- edits and project state ----
    void publishRowLaneAndNotify(const juce::String& reason);
    void resetRepeatProbabilities();
    void writeSequencerState(juce::MemoryBlock& destData);
    void writeSeedParameters(juce::ValueTree& tree) const;
    void readSequencerState(const void* data, int sizeInBytes);
    // After a host's state call (message thread): the host hears the loaded
    // values it does not hold.
    void tellHostTheLoadedValues();
    juce::ValueTree createSendAssignments();
    void parseSendAssignments(const juce::ValueTree& tree);
    bool hasCachedState() const;

    // ---- data, in construction order ----
    std::atomic<bool> pendingAutoRandomizeRows { false };
    std::atomic<bool> pendingAutoRandomizeGates { false };
    std::atomic<bool> pendingAutoRandomizeVolumes { false };
    std::atomic<int> antiClickFadeSamples { PluginSettings::kDefaultAntiClickFadeSamples };

    juce::AudioProcessorValueTreeState parameters;
    // What the host last heard of each parameter (listening from here on).
    HostParameterView hostView { *this };
    std::shared_ptr<PluginSettings> settings;
    SequencerModel model;

    juce::String sequencerName { "Sequencer" };
    std::uint32_t sequencerColour = 0xff1a1a1au;
    SequencerId sequencerId;
    std::atomic<int> slotIndex { -1 };
    bool stateLoaded = false;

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

    // The gate assignments watchSavedState saw last (message thread).
    GateAssignmentMarks savedGateAssignments {};

    // ---- publishing only what changed ----
    // The whole-slot words publishSlotState owns: the settings words and row
    // records (the reserved arrays too when `withReserved`), then the snapshot
    // when it differs from `cache`; false when the snapshot could not be
    // written. Whoever holds publishBusy, or a test on a slot of its own.
    bool writeSlotState(SequencerSlot& slot, PublishedRandomizer& cache, bool withReserved) noexcept;
    // What the last complete publish wrote; read and written only under publishBusy.
    PublishedSlotRecord publishedSlot;

    StateLoadOnMessageThread stateLoader { messageThreadEntry };
    StateSaveOnMessageThread stateSaver { messageThreadEntry };
    ParameterChangesOnMessageThread parameterChanges { messageThreadEntry };

    // Every parameter value change, on any thread and before the first
    // preparation too, leaves the saver's cache out of date.
    struct SaveCacheInvalidator : juce::AudioProcessorListener
    {
        explicit SaveCacheInvalidator(StateSaveOnMessageThread& s) : saver(s) {}
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { saver.noteStateChanged(); }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
        StateSaveOnMessageThread& saver;
    };
    SaveCacheInvalidator saveCacheInvalidator { stateSaver };

    JUCE_DECLARE_NON_COPYABLE(CorvaneMainProcessor)
};
