#pragma once

// The edits the editor makes to the pattern, and what the grid's gestures do,
// so that the editor only maps a gesture to one of these. Each changes the
// model, mirrors the change into the slot at once and tells the host once
// (an empty reason: not at all).
//
// Threads: message thread only.

#include "SequencerModel.h"
#include "SequencerParameters.h"
#include "SequencerSlotClaim.h"
#include "SlotPublisher.h"
#include "shared/link/StateChangeNotices.h"

#include <juce_core/juce_core.h>

class PatternEdits
{
public:
    PatternEdits(SequencerModel& model, const SequencerSlotClaim& claim, SlotPublisher& publisher,
                 SequencerParameters& parameters, StateChangeNotices& notices);

    // ---- edit actions (the processor's, which names them) ----
    void setRowExcluded(int row, bool excluded);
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
    // "Bypass tracks": the model's flag and the slot's bypass word; one host notice.
    void setBypassAllSends(bool bypass);

    // ---- grid gestures ----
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

private:
    void publishRowLaneAndNotify(const juce::String& reason);

    SequencerModel& model;
    const SequencerSlotClaim& claim;
    SlotPublisher& publisher;
    SequencerParameters& parameters;
    StateChangeNotices& notices;

    JUCE_DECLARE_NON_COPYABLE(PatternEdits)
};
