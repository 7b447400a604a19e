#pragma once

// The one writer of the sequencer's own slot of the shared block, but for
// its claim, id, name and colour, which SequencerSlotClaim writes, and the
// rows' hasGate words, which LinkServices' assignment functions alone write,
// for the gates of every module (GateRoster calls them for this sequencer).
// It keeps the slot filled with the model: the audio callback turns the
// host's transport into step and pattern cycle and publishes the whole slot
// when the model changed; the message thread publishes when the audio thread
// did not, and mirrors each edit, load and new pattern into the slot at
// once. It also reads the slot back as a gate does (what the grid shows) and
// holds the anti-click fade the gates are told.
//
// Threads: processAudio on the audio thread only (no lock, no allocation, no
// wait; publishBusy keeps the message thread's whole-slot publish out
// meanwhile, and the other way round); prepare on any host thread; the fade
// getter on any thread; everything else on the message thread, or a host
// thread inside the processor's entry.

#include "PublishedSlot.h"
#include "SequencerModel.h"
#include "SequencerSlotClaim.h"

#include "shared/link/SharedLinkBlock.h"
#include "shared/link/SlotSnapshot.h"
#include "shared/settings/PluginSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

class SlotPublisher
{
public:
    SlotPublisher(SequencerModel& model, const SequencerSlotClaim& claim);

    // ---- audio thread ----
    // The transport into the model and the slot's cycle, then the whole
    // slot when the model changed since the last publish.
    void processAudio(juce::AudioPlayHead* playHead, int numSamples) noexcept;

    // ---- host thread (preparation) ----
    // The sample count starts again; `joined` is the block the audio thread
    // publishes into (none: the one it had stays).
    void prepare(SharedLinkBlock* joined) noexcept;

    // ---- message thread ----
    // The whole slot when the model changed since the last publish; whoever
    // holds publishBusy writes, the other skips (the next turn makes up).
    void publishSlotState(SequencerSlot& slot) noexcept;
    // Timer: publishes when the audio thread has not since the last tick,
    // and the envelope shape.
    void keepSlotCurrent();
    void publishRowLane();
    void publishEditedStep(int step);
    void publishStepCounts();
    // The model's step rows as they stand (a new sequencer's first pattern).
    void publishStepRows();
    // A pattern randomised anew: its rows, which the gates take at once
    // instead of keeping this cycle's rows.
    void publishRandomizedRows();
    // A loaded state: the rows, the locks' overrides and, while rows are
    // regenerated, the rows kept for this cycle, then the whole slot.
    void publishLoadedState();
    // The cell locks of `wasLocked` just cleared: their steps keep their row
    // for the rest of this cycle while rows are regenerated, and follow the
    // pattern otherwise.
    void publishClearedStepLocks(const std::array<bool, kMaxSteps>& wasLocked);
    // One cell lock just set or cleared (step 0..127).
    void publishStepLock(int step, bool locked);
    // The row record's excluded word (row 0..63).
    void publishRowExcluded(int row, bool excluded);
    void publishBypassAllSends(bool bypass);
    // Rows regenerated per cycle turned on (the slot keeps this cycle's rows)
    // or off (the lane takes the rows shown now).
    void autoRowsStateChanged(bool wasActive, bool isActive);
    // The row value the gates play at `step` in the current cycle, read back
    // from the slot as a gate reads it: what the grid shows.
    int getDisplayedStepRow(int step);

    // The gates' anti-click fade: the settings file's, held to a sane range
    // (a hand-edited file may hold any number).
    void readAntiClickFadeSetting(PluginSettings& settings);
    // Returns the value held.
    int setAntiClickFadeSamples(int samples);
    int getAntiClickFadeSamples() const noexcept { return antiClickFadeSamples.load(); }

private:
    // Tests write a whole slot as a fresh claim does, hold a publish busy and
    // count the publishes, through the processor's door (tests/support).
    friend struct CorvaneMainProcessorTestAccess;

    static constexpr int kMaxAntiClickFadeSamples = 4096;

    void updateTransport(const juce::AudioPlayHead::PositionInfo& position) noexcept;
    // The whole-slot words publishSlotState owns: the settings words and row
    // records (the reserved arrays too when `withReserved`), then the snapshot
    // when it differs from `cache`; false when the snapshot could not be
    // written. Whoever holds publishBusy, or a test on a slot of its own.
    bool writeSlotState(SequencerSlot& slot, PublishedRandomizer& cache, bool withReserved) noexcept;
    void freezeDisplayedRows();

    SequencerModel& model;
    const SequencerSlotClaim& claim;

    std::atomic<int> antiClickFadeSamples { PluginSettings::kDefaultAntiClickFadeSamples };
    // The block the audio thread publishes into, set by prepare.
    std::atomic<SharedLinkBlock*> block { nullptr };
    std::atomic<juce::int64> sampleCounter { 0 };
    std::atomic<int> publishBusy { 0 };
    std::atomic<int> publishCount { 0 };
    int lastSeenPublishCount = 0;
    PublishedRandomizer publishedRandomizer;
    // What the last complete publish wrote; read and written only under publishBusy.
    PublishedSlotRecord publishedSlot;
    SlotSnapshotCache snapshotCache;

    JUCE_DECLARE_NON_COPYABLE(SlotPublisher)
};
