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
//
// A list is made again whenever it opens, and the row list follows what other
// instances do to the sequencer's rows at every refresh while it is closed.
// A choice is applied to the links as they are when it arrives (the same
// row of the same claim of the sequencer); one that no longer means anything
// changes nothing and makes the lists again.

#include "gate/GateLink.h"
#include "gate/editor/RefreshingComboBox.h"
#include "look/NoKeyTextButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

class GateAssignmentPanel : public juce::Component
{
public:
    // Messages ("No Available Rows") are shown over `dialogParent`, the editor.
    GateAssignmentPanel(GateLink& link, juce::Component& dialogParent);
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
    // Tests reach the lists and the button through the editor's door
    // (tests/support), to choose from them, and read the sequencer chosen
    // but not joined yet, which the lists show only once it is joined.
    friend struct CorvaneSendEditorTestAccess;

    // One item of the row list; a separator has id 0.
    struct RowItem
    {
        int id = 0;
        juce::String text;
        bool enabled = true;

        bool operator==(const RowItem&) const = default;
    };

    void setUpControls();
    std::vector<RowItem> rowItemsFor(int slot) const;
    bool rowListIsCurrent() const;
    void fillRowCombo(int slot);
    // The selections and the row list moved to the gate's link as it is now.
    void showLinkInLists();
    // Right before a list opens.
    void refreshBeforeOpening();
    // The choice of a sequencer that is no longer the one listed.
    bool isStillListed(int slot) const;
    void onSequencerChosen();
    void onRowChosen();
    void onAutoAssignTargetChosen();
    void showNoAvailableRows(int slot);

    LinkContext& context() const { return link.linkContext(); }

    GateLink& link;
    juce::Component& dialogParent;

    RefreshingComboBox sequencerCombo;
    RefreshingComboBox rowCombo;
    NoKeyTextButton autoAssignButton;
    juce::ComboBox autoAssignTargetCombo;

    // A sequencer the user chose that had no free row: shown while the gate
    // has no row, until the gate is linked again, another sequencer or
    // "Unassigned" is chosen, or that sequencer goes. -1 for none.
    int pendingSequencerSlot = -1;
    // The sequencer the row list was made for, -1 for none; the list reads
    // "Select Sequencer First" only until it is first made.
    int rowListSlot = -1;
    bool rowListMade = false;
    // Which claim of each slot the sequencer list shows (by slot), and of
    // the row list's slot: a slot given back and claimed again by another
    // sequencer is not the one the user chose.
    std::array<std::optional<std::int32_t>, kNumSequencerSlots> listedClaims {};
    std::optional<std::int32_t> rowListClaim;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(GateAssignmentPanel)
};
