#pragma once

// The gate editor's assignment controls: the sequencer list, the row list
// (the gate's own row, another gate's row to take over or swap, a new row),
// "Auto Assign", and the module-wide target of automatic assignment.
// Message thread only.
//
// Lists and selections follow the shared block, which other instances change
// at any time; the editor rebuilds them on its refresh. A rebuild or a
// selection the editor makes never sends a change message, so every change
// message a list sends is a user's choice, and only those act: move the gate
// or write the auto-assign target. A choice travels to its handler as a
// message of its own; until it arrives the refresh leaves that list alone,
// so the handler sees what the user chose.

#include "gate/CorvaneSendProcessor.h"
#include "look/NoKeyTextButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

class GateAssignmentPanel : public juce::Component
{
public:
    // Messages ("No Available Rows") are shown over `dialogParent`, the editor.
    GateAssignmentPanel(CorvaneSendProcessor& processor, juce::Component& dialogParent);
    ~GateAssignmentPanel() override;

    // The refresh, in the editor's order: the two lists of sequencers, then
    // (after the preference toggles) the selections.
    void fillSequencerCombo();
    void fillTargetCombo();
    void syncCombosWithLink();

    void resized() override;

    // The panel's height at full size: the sequencer, row and auto-assign bands.
    static constexpr int kPreferredHeight = 102;

private:
    friend struct CorvaneSendEditorTestAccess;

    void setUpControls();
    void fillRowCombo(int slot);
    void onSequencerChosen();
    void onRowChosen();
    void onAutoAssignTargetChosen();
    void showNoAvailableRows(int slot);

    LinkContext& context() const { return processor.linkContext(); }

    CorvaneSendProcessor& processor;
    juce::Component& dialogParent;

    juce::ComboBox sequencerCombo;
    juce::ComboBox rowCombo;
    NoKeyTextButton autoAssignButton;
    juce::ComboBox autoAssignTargetCombo;

    // A sequencer the user chose that had no free row: shown while the gate
    // has no row, until the gate is linked again, another sequencer or
    // "Unassigned" is chosen, or that sequencer goes. -1 for none.
    int pendingSequencerSlot = -1;
    // The sequencer the row list was made for, -1 for none.
    int rowListSlot = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(GateAssignmentPanel)
};
