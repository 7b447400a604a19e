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
#include "shared/link/StateChangeNotices.h"
#include "SlotPublisher.h"

#include <juce_core/juce_core.h>

class PatternEdits
{
public:
    PatternEdits(SequencerModel& model, const SequencerSlotClaim& claim, SlotPublisher& publisher,
                 SequencerParameters& parameters, StateChangeNotices& notices);

    // ---- edit actions (see the processor) ----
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
    void setBypassAllSends(bool bypass);

    // ---- grid gestures (see the processor) ----
    void lockStepToRow(int step, int rowValue);
    void toggleStepLockOnRow(int step, int rowValue);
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
