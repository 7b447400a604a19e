#pragma once

// The gate's link to a sequencer row: the row it plays (linkedSlot and
// linkedRow, handed to the renderer for the audio thread), the target it
// wants and saves (the sequencer's id and a row, which outlives the link when
// that sequencer goes away), and a saved target waiting to be applied (the
// pending relink, which the saved identity sets). It holds the operations
// the editor calls, each of which tells the host once when it changed what
// the gate saves, and the steps by which the timer follows what other
// instances do to the gate's entry.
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

// What the saved state holds beside the parameter tree.
struct GateSavedFields
{
    juce::String name;
    GateInstanceId id;
    GateInstanceId target;
    int targetRow = -1;

    bool operator==(const GateSavedFields&) const = default;
};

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
    GateSavedFields savedFields() const;
    GateInstanceId targetSequencerId() const noexcept { return targetSequencer; }
    int targetRow() const noexcept { return targetRowIndex; }
    void setTarget(GateInstanceId sequencer, int row) noexcept;
    // Follows the entry's assignment, without a notice.
    void updateLink();
    void linkToRow(int slot, int row);
    void unlinkFromRow(bool keepTarget);
    // A saved target to apply once the sequencer is present and its row free
    // (or at once, with takeOver).
    void waitToRelink(GateInstanceId sequencer, int row, bool takeOver) noexcept;
    void dropPendingRelink() noexcept { pendingRelink = false; }
    bool wasAutoAssignedRecently() const noexcept { return autoAssignedRecently; }
    void forgetAutoAssignment() noexcept { autoAssignedRecently = false; }
    // How many times the user chose "Unassigned": a pending adoption made
    // before the last of them is dropped.
    int userClearCount() const noexcept { return userClears; }

private:
    friend struct CorvaneSendProcessorTestAccess;
    class UserChoice;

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
