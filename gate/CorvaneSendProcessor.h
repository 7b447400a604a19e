#pragma once

// The gate plug-in's processor, one instance per gated track. It claims a
// gate entry in the shared block, follows the sequencer slot and row that the
// entry names, and multiplies the track by the gate engine's gain, reading
// tempo and position from its own host transport.
//
// Threads: the audio callback follows the link through the atomics below,
// never waiting; hosts may ask for or deliver state on any thread, which the
// hand-over objects move to the message thread; everything else (timer, link
// operations, editor) runs there.

#include "gate/GateEngine.h"
#include "gate/GateEntryServices.h"
#include "shared/link/CorvaneProcessorBase.h"
#include "shared/link/WriterLock.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <utility>

class CorvaneSendProcessor : public CorvaneProcessorBase
{
public:
    // Makes the gate's editor; the module hands one in, an engine alone has none.
    using EditorFactory = juce::AudioProcessorEditor* (*)(CorvaneSendProcessor&);

    // Tests pass a context of their own; the plug-in uses the module's.
    explicit CorvaneSendProcessor(LinkContext& contextToUse = getLinkContext(), EditorFactory editorFactory = nullptr);
    ~CorvaneSendProcessor() override;

    // ==== Host-facing: juce::AudioProcessor ====================================
    // Called by the plug-in wrapper as JUCE's wrappers call them; the audio
    // callback, the state calls and the editor are the base's.
    const juce::String getName() const override { return "Corvane Gate"; }
    void prepareToPlay(double sampleRate, int maximumBlockSize) override;
    bool acceptsMidi() const override { return false; }
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // ==== What an editor reads (message thread) ================================
    // The module's context (linkContext()) holds the block, the sequencer
    // lookups of GateEntryServices.h and the two gate preferences.
    //
    // The gate's (track's) name.
    juce::String getGateName() const { return sendName; }
    // The claimed gate entry, -1 without one.
    int getGateEntryIndex() const noexcept { return gateEntryIndex; }
    // The sequencer slot and row the gate plays, -1 each while unlinked.
    int getLinkedSlot() const noexcept { return linkedSlot; }
    int getLinkedRow() const noexcept { return linkedRow; }
    bool hasEntry() const noexcept { return hasGateEntry.load(); }
    bool isLinked() const noexcept { return linked.load(); }

    // ==== Link operations an editor calls (message thread) =====================
    // Each is a user's choice: when it changed what the saved state holds,
    // the host hears of it once (the processor's own calls of them, inside
    // its timer or a restore, are not announced).
    //
    // Assigns the gate to a row, evicting any other gate from it.
    void assignToRow(int slot, int row);
    // Assigns the gate to the sequencer's first free row ("+ Create New Row",
    // a sequencer chosen); false, and the link unchanged, when it has none.
    // The row is looked up and taken in one step, so no other module takes
    // it in between (which assignToRow would then evict).
    bool assignToFirstFreeRow(int slot);
    // "Unassigned": gives up the row and the saved target, and drops every
    // pending relink or adoption.
    void clearLink();
    // A row another gate holds: this gate takes it over, and when this gate
    // held a row of the same sequencer, the other gate gets that row (a swap).
    // Nothing when no other gate holds the row.
    void takeOverRow(int slot, int row);
    // A row chosen from the editor's list, applied to the links as they are
    // when the choice arrives: a free row is taken, another gate's row taken
    // over (or swapped, as takeOverRow), the gate's own row chosen again.
    // True when the gate ends on that row.
    bool moveToRow(int slot, int row);
    // "Auto Assign": the first free row of the preferred sequencer (else the
    // last assigned, else the first), unless the gate is already on it.
    void autoAssignGate();
    // Made unique among the gates, written to the entry, announced to the host.
    void setGateName(const juce::String& name);

private:
    // Tests reach the internals below through this one door (tests/support).
    friend struct CorvaneSendProcessorTestAccess;

    static constexpr int kTimerIntervalMillis = 100;
    // A gate that assigned itself this soon after creation gives way to its
    // saved link, and only a first restore this soon may take a row over.
    static constexpr juce::int64 kTakeOverWindowMillis = 10000;
    // How long a duplicate waits for the original holder of its id to go.
    static constexpr juce::int64 kAdoptionWindowMillis = 2000;

    class LinkWork;
    class AnnouncedLinkWork;

    // ---- juce::Timer: follows the link every 100 ms ----
    void timerCallback() override;

    // ---- the base's ----
    void renderBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept override;
    void writeState(juce::MemoryBlock& destData) override { writeGateState(destData); }
    void readState(const void* data, int sizeInBytes) override { readGateState(data, sizeInBytes); }

    // ---- link operations of the timer and the saved state ----
    void linkToRow(int slot, int row);
    void unlinkFromRow(bool keepTarget);
    void updateLink();
    void followLinkOfOthers();
    void dropLink();
    void followEntryName();
    void watchLinkedSlot();
    void nameOnFirstTick();

    // ---- saved state and identity ----
    void writeGateState(juce::MemoryBlock& destData);
    void readGateState(const void* data, int size);
    void adoptPendingIdentity();
    void relinkSavedTarget();
    void adoptSavedIdentity(const juce::ValueTree& tree, GateInstanceId id, bool takeOverAllowed);
    void becomeDuplicateOf(GateInstanceId id, const juce::String& savedName);
    void takeNewIdentity();
    void setNameInEntry(const juce::String& name);
    // After a change of what the state holds: the host is told, and a host
    // save from now on is never served the cache from before it.
    void noteStateChangeForHost() noexcept
    {
        hostNoticePending = true;
        noteSavedStateChanged();
    }
    static juce::int64 nowMs();

    // ---- audio thread ----
    // Returns the gain it applied at the block's end, before the row's gain.
    // `renderedBefore`: the engine rendered the block before this one.
    float applyGateToBlock(juce::AudioBuffer<float>& buffer, int numSamples, bool renderedBefore) noexcept;
    void restartEnvelope() noexcept;
    void glideFromAppliedGain() noexcept;

    // ---- message-thread state ----
    GateInstanceId instanceId;
    bool namePending = true;   // the first tick's default naming has not run
    bool nameSettled = false;  // an assignment or a restore settled the name
    int gateEntryIndex = -1;
    juce::String sendName;
    int linkedSlot = -1;
    int linkedRow = -1;
    GateInstanceId targetSequencerId; // the sequencer the gate wants, saved with the project
    int targetRow = -1;
    std::int32_t targetEpoch = 0;     // the slot's epoch when the link was made
    bool autoAssignedRecently = false;
    bool stateRestoredOnce = false;
    juce::int64 creationTimeMs = 0;   // wall clock; tests move it back
    bool pendingRelink = false;
    GateInstanceId pendingRelinkId;
    int pendingRelinkRow = -1;
    bool pendingRelinkTakeOver = false;
    bool pendingAdoption = false;
    GateInstanceId pendingAdoptionId;
    juce::String pendingAdoptionName;
    GateInstanceId pendingAdoptionTargetId;
    int pendingAdoptionTargetRow = -1;
    juce::int64 pendingAdoptionDeadlineMs = 0;

    juce::AudioProcessorValueTreeState parameters;

    // Read by the audio thread, written by the message thread: the records
    // and the row first, `linked` last; unlinking goes the other way round.
    std::atomic<bool> hasGateEntry { false };
    std::atomic<bool> linked { false };
    std::atomic<const SequencerSlot*> linkedSlotRecord { nullptr };
    std::atomic<const SlotRowRecord*> linkedRowRecord { nullptr };
    std::atomic<int> audioRowIndex { -1 };
    std::atomic<std::uint8_t> envelopeResetRequested { 0 };
    std::atomic<double> currentSampleRate { 44100.0 };

    // The audio thread's own.
    float gainBuffer[kMaxGateChunk] {};
    GateEnvelopeState envelopeState;
    SlotSnapshotCache snapshotCache;
    const SequencerSlot* lastRenderedSlot = nullptr;
    // The gain the last block ended at, before the row's gain: what a new
    // link or slot, or the engine after blocks it did not render (a muted,
    // excluded or bypassed row), glides from. Negative: nothing played since
    // prepareToPlay.
    float lastAppliedGain = -1.0f;
    bool lastBlockRendered = false;

    // Guards the fields the saved state reads against a host thread that
    // builds the state itself; the message thread holds it for every link
    // operation (see LinkWork).
    juce::CriticalSection stateFieldsLock;
    int workDepth = 0;
    bool hostNoticePending = false;
    // A restore left the state other than the data the host delivered (a
    // copy's new identity, a default name): the host hears of it on the
    // next tick, once the load is over.
    bool hostNoticeAfterRestore = false;

    // ---- the cached state's revision ----
    // The fields the saved state holds beside the parameter tree, as the
    // timer saw them last: the cached state is renewed only after one of
    // them moved, or a state was loaded.
    struct SavedFields
    {
        juce::String name;
        GateInstanceId id;
        GateInstanceId target;
        int targetRow = -1;

        bool operator==(const SavedFields&) const = default;
    };
    SavedFields savedFieldsSeen;
    SavedFields savedFields() const { return { sendName, instanceId, targetSequencerId, targetRow }; }
    void watchSavedState();

    // The entry and name counter of the name the timer last read.
    struct FollowedName
    {
        int entry = -1;
        std::uint32_t counter = 0;
    };
    FollowedName followedName;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CorvaneSendProcessor)
};

// One piece of message-thread work on the link. It holds the state-fields
// lock and the cross-module writer lock, so a multi-step read-then-write on
// the block is never interleaved with another module's, and it sends the
// host notice that the work asked for only once both locks are released, so
// a host that calls back in finds them free. Nests on one thread.
class CorvaneSendProcessor::LinkWork
{
public:
    explicit LinkWork(CorvaneSendProcessor& processor) : owner(processor)
    {
        owner.stateFieldsLock.enter();
        writerLock.emplace(owner.linkContext().block);
        ++owner.workDepth;
    }

    ~LinkWork()
    {
        const bool notify = --owner.workDepth == 0 && std::exchange(owner.hostNoticePending, false);
        writerLock.reset();
        owner.stateFieldsLock.exit();
        if (notify)
            owner.notices().notify("Gate link or name");
    }

    LinkWork(const LinkWork&) = delete;
    LinkWork& operator=(const LinkWork&) = delete;

private:
    CorvaneSendProcessor& owner;
    std::optional<ScopedLinkWriterLock> writerLock;
};

// The link work of an operation the editor calls. When it is the outermost
// work and what the saved state holds moved, it asks for the host notice,
// which its LinkWork part then sends.
class CorvaneSendProcessor::AnnouncedLinkWork : public LinkWork
{
public:
    explicit AnnouncedLinkWork(CorvaneSendProcessor& processor)
        : LinkWork(processor), owner(processor), outermost(processor.workDepth == 1), before(processor.savedFields())
    {
    }

    ~AnnouncedLinkWork()
    {
        if (outermost && owner.savedFields() != before)
            owner.noteStateChangeForHost();
    }

private:
    CorvaneSendProcessor& owner;
    const bool outermost;
    const SavedFields before;
};
