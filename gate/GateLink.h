#pragma once

// The gate's link to a sequencer row: the row it plays (linkedSlot and
// linkedRow, handed to the renderer for the audio thread), the target it
// wants (a sequencer's id and a row, which outlives the link when that
// sequencer goes away, and which the saved identity saves), and a target
// waiting for its row to be free (the pending relink, which a restore
// leaves). It holds the operations the editor calls, each of which tells
// the host once when it changed the target, and the steps by which the
// timer follows what other instances do to the gate's entry. The saved
// identity reaches it through a few calls of its own (below); the target
// is all it saves of the link.
//
// Threads: message thread, or a host thread inside the processor's entry (a
// state applied where no message thread runs); every operation runs within a
// GateLinkWork scope. The audio thread sees the link only through
// GateRenderer.

#include "gate/GateEntryClaim.h"
#include "gate/GateLinkWork.h"
#include "gate/GateRenderer.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

class GateLink
{
public:
    // A gate that assigned itself this soon after creation gives way to its
    // saved link, and only a first restore this soon may take a row over.
    static constexpr juce::int64 kTakeOverWindowMillis = 10000;

    GateLink(LinkContext& context, GateEntryClaim& claim, GateRenderer& renderer, GateLinkWork& work) noexcept;

    // ==== What an editor reads ==================================================
    // The module's context: the block, the sequencer lookups of
    // GateEntryServices.h and the two gate preferences.
    LinkContext& linkContext() const noexcept { return context; }
    const juce::String& gateName() const noexcept { return claim.name(); }
    // The claimed gate entry, -1 without one.
    int gateEntryIndex() const noexcept { return claim.index(); }
    // The sequencer slot and row the gate plays, -1 each while unlinked.
    int linkedSlot() const noexcept { return linkedSlotIndex; }
    int linkedRow() const noexcept { return linkedRowIndex; }
    bool isLinked() const noexcept { return renderer.isLinked(); }

    // ==== The editor's operations ===============================================
    // Each is a user's choice: when it changed what the saved state holds,
    // the host hears of it once (the gate's own calls of them, inside its
    // timer or a restore, are not announced).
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
    // Made unique among the gates, written to the entry, announced to the
    // host when the name changed.
    void setGateName(const juce::String& name);

    // ==== The timer's steps, in its order =======================================
    // Their notices reach the host only where the timer runs on a host's
    // thread (StateChangeNotices); the next save holds the change either way.
    //
    // The entry's assignment as others left it; the host hears of a change
    // to what the gate saves.
    void followLinkOfOthers();
    // The linked slot given back, or claimed again by another sequencer.
    void watchLinkedSlot();
    // "Track N" and, with the preference, the preferred sequencer's free row.
    void nameOnFirstTick();
    // The mark of a recent automatic assignment lasts kTakeOverWindowMillis;
    // then the assignment stands, and the host hears of it.
    void expireAutoAssignment();
    // A pending relink applied when it may be, then the target relinked once
    // its row is free; never displacing another gate.
    void relinkSavedTarget();

    // ==== What the saved identity uses ==========================================
    GateTarget target() const noexcept { return { targetSequencer, targetRowIndex }; }
    // A restored state's target (none: the state had none), after the link
    // follows the entry. The gate's own automatic assignment gives way to it
    // while `withinTakeOverWindow` (past the window it stands); a gate on
    // another row waits for the saved one to be free, or takes it from the
    // gate there when `takeOver`.
    void takeSavedTarget(const std::optional<GateTarget>& saved, bool withinTakeOverWindow, bool takeOver);
    // Off its row and without a target, as a copy of another gate begins; a
    // target waiting for its row stays.
    void giveUpRowAndTarget();
    // The target of the gate whose identity this one takes over, in place of
    // the row it holds: relinked once the row is free.
    void adoptTarget(const GateTarget& adopted);
    // How many times the user chose "Unassigned": a pending adoption made
    // before the last of them is dropped.
    int userClearCount() const noexcept { return userClears; }

private:
    // Tests read the mark of a recent automatic assignment and the pending
    // relink, which decide what a restore does and which only the link itself
    // reads: no other part shows them.
    friend struct CorvaneSendProcessorTestAccess;
    class UserChoice;

    void setTarget(GateInstanceId sequencer, int row) noexcept;
    // Follows the entry's assignment, without a notice.
    void updateLink();
    void linkToRow(int slot, int row);
    void unlinkFromRow(bool keepTarget);
    void dropLink() noexcept;

    LinkContext& context;
    GateEntryClaim& claim;
    GateRenderer& renderer;
    GateLinkWork& work;

    int linkedSlotIndex = -1;
    int linkedRowIndex = -1;
    GateInstanceId targetSequencer; // saved with the project
    int targetRowIndex = -1;
    std::int32_t targetEpoch = 0; // the slot's epoch when the link was made
    bool autoAssignedRecently = false;
    bool pendingRelink = false;
    GateInstanceId pendingRelinkId;
    int pendingRelinkRow = -1;
    bool pendingRelinkTakeOver = false;
    int userClears = 0;

    JUCE_DECLARE_NON_COPYABLE(GateLink)
};
