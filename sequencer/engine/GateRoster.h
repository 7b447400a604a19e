#pragma once

// The gates' roster: which gates of the process play this sequencer's rows.
// It claims waiting gates for free rows (on the first ticks by itself, and
// when the user asks), releases and renames them, restores the assignments a
// loaded project saved once their gates appear, keeps the model's row list to
// the rows in play, and re-randomises the lanes whose automatic switch is on
// when gates come and go.
//
// Threads: message thread only (the timer's ticks, the editor, queued calls),
// or a host thread inside the processor's entry. The pending re-randomisation
// flags are atomics, but only the message thread raises and takes them.

#include "SequencerChangeSignal.h"
#include "SequencerModel.h"
#include "SequencerSlotClaim.h"
#include "SlotPublisher.h"
#include "shared/link/StateChangeNotices.h"

#include "shared/link/LinkContext.h"
#include "shared/link/LinkServices.h"
#include "shared/link/MessageThreadEntry.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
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

class GateRoster
{
public:
    // The processor's timer: quick while it claims or restores gates.
    static constexpr int kTimerMillisWithSlot = 100;
    static constexpr int kTimerMillisWithoutSlot = 250;

    GateRoster(LinkContext& context, SequencerModel& model, const SequencerSlotClaim& claim, SlotPublisher& publisher,
               StateChangeNotices& notices, const SequencerChangeSignal& changes,
               const std::shared_ptr<MessageThreadEntry>& entry, MessageThreadTimer& timer);

    // ---- the timer's ticks ----
    // One pass over the gate entries: the rows of this edition that gates of
    // this slot hold, and `marks` for watchSavedState.
    std::uint64_t scanGates(GateAssignmentMarks& marks) const;
    // The row list from the gates on the rows (recounted, or as a scan found them).
    void rebuildRowList();
    void rebuildRowList(std::uint64_t assignedRows);
    // The first ticks after the slot claim assign waiting gates, while
    // `allowed` (the processor's decision: not after or before a load, not
    // before the host has started it).
    void startClaimTicks() noexcept { claimTicksLeft = kClaimTicks; }
    void claimOnFirstTicks(bool allowed);
    // Notes the changes no call of this processor makes (gates of any module
    // on this slot's rows, as `marks` found them this tick).
    void watchSavedState(const GateAssignmentMarks& marks);

    // ---- a loaded project's assignments ----
    // Looked for every 100 ms until their gates appear, or given up.
    void setPendingSendAssignments(juce::Array<PendingSendAssignment> assignments);
    bool hasPendingSendAssignments() const noexcept { return ! pendingSendAssignments.isEmpty(); }
    void applyPendingSendAssignments();
    // After a load and after its restored assignments: the rows in play, soon.
    void postRowListRebuild();

    // ---- re-randomisation when gates come and go ----
    void applyPendingAutoRandomize();
    void clearPendingAutoRandomize() noexcept;

    // ---- the editor's operations ----
    // An open editor's row poll: the row list from the gates on the rows this
    // edition drives ([0] without a slot), and, while at least one gate row is
    // in it, the pending re-randomisation of every lane whose automatic switch
    // is on and whose lock is off. Raises flags, never clears one.
    void pollAssignedRows();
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
    // The gate now on a row (index 0..63) of this sequencer, with its name;
    // none without a slot, a block or a gate there.
    std::optional<TrackOnRow> findTrackOnRow(int row);
    // The gate on a row (index 0..63) takes a new track name; one host notice.
    void renameTrack(int row, const juce::String& name);
    // renameTrack and releaseTrack for a gate found earlier: they act only
    // while that gate still holds its row (releaseTrack then still re-randomises
    // what is pending and republishes the step counts, as for a row).
    void renameTrack(const TrackOnRow& track, const juce::String& name);
    void releaseTrack(const TrackOnRow& track);

private:
    // Tests read the re-randomisation the row poll asks for, the claim ticks
    // left and a loaded project's assignments still waiting, which only the
    // roster reads, through the processor's door (tests/support).
    friend struct CorvaneMainProcessorTestAccess;

    static constexpr int kClaimTicks = 10;
    static constexpr int kPendingAssignmentTickLimit = 300;

    // True while the track's gate entry still holds the same instance on the
    // same row of this slot.
    bool stillHoldsRow(const TrackOnRow& track) const noexcept;

    LinkContext& context;
    SequencerModel& model;
    const SequencerSlotClaim& claim;
    SlotPublisher& publisher;
    StateChangeNotices& notices;
    const SequencerChangeSignal& changes;
    const std::shared_ptr<MessageThreadEntry>& messageThreadEntry;
    MessageThreadTimer& timer;

    // Raised by pollAssignedRows, taken only by applyPendingAutoRandomize.
    std::atomic<bool> pendingAutoRandomizeRows { false };
    std::atomic<bool> pendingAutoRandomizeGates { false };
    std::atomic<bool> pendingAutoRandomizeVolumes { false };
    int claimTicksLeft = 0;
    juce::Array<PendingSendAssignment> pendingSendAssignments;
    int pendingAssignmentTicks = 0;
    // The gate assignments watchSavedState saw last.
    GateAssignmentMarks savedGateAssignments {};

    JUCE_DECLARE_NON_COPYABLE(GateRoster)
};
