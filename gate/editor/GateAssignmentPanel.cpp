#include "gate/editor/GateAssignmentPanel.h"

#include "gate/GateEntryServices.h"
#include "gate/editor/GateStatusText.h"
#include "look/CustomMessageDialog.h"
#include "look/EditorKeyboard.h"
#include "shared/link/LinkServices.h"

#include <map>

namespace
{
// Item ids. A sequencer is its slot + kSlotIdOffset, the gate's own row its
// row + kSlotIdOffset, another gate's row its row + kOtherGateRowId.
constexpr int kUnassignedId = 1;
constexpr int kSlotIdOffset = 2;
constexpr int kAllRowsInUseId = 999;
constexpr int kNewRowId = 1000;
constexpr int kOtherGateRowId = 2000;

constexpr int kComboHeight = 25;
constexpr int kComboGap = 4;
constexpr int kBandGap = 20;
constexpr int kAutoAssignHeight = 28;
constexpr int kAutoAssignButtonWidth = 120;
constexpr int kAutoAssignGap = 8;

const juce::Identifier kShownId { "shownId" };

// Selects an item without a change message and remembers what the list now
// shows (nothing, when the id is not in the list).
void showSelection(juce::ComboBox& combo, int id)
{
    combo.setSelectedId(id, juce::dontSendNotification);
    combo.getProperties().set(kShownId, combo.getSelectedId());
}

// The user chose an item and its change message has not run yet.
bool hasChoiceOnItsWay(const juce::ComboBox& combo)
{
    return combo.getSelectedId() != static_cast<int>(combo.getProperties()[kShownId]);
}

// The change message ran: the list shows the user's choice.
int takeChoice(juce::ComboBox& combo)
{
    combo.getProperties().set(kShownId, combo.getSelectedId());
    return combo.getSelectedId();
}

bool listHas(const juce::ComboBox& combo, int id) { return combo.indexOfItemId(id) >= 0; }

void addSequencerItems(juce::ComboBox& combo, LinkContext& context)
{
    for (const int slot : listActiveSequencers(context))
        combo.addItem(sequencerDisplayName(context, slot), slot + kSlotIdOffset);
}

// The link as the lists use it: a slot 0..15 and a row 0..63, else -1.
int validSlot(int slot) { return isSlotIndex(slot) ? slot : -1; }

int validRow(int row) { return isRowIndex(row) ? row : -1; }
} // namespace

GateAssignmentPanel::GateAssignmentPanel(GateLink& gateLink, juce::Component& parentForDialogs)
    : link(gateLink), dialogParent(parentForDialogs)
{
    setUpControls();
}

GateAssignmentPanel::~GateAssignmentPanel() = default;

void GateAssignmentPanel::setUpControls()
{
    sequencerCombo.addItem("Unassigned", kUnassignedId);
    showSelection(sequencerCombo, kUnassignedId);
    sequencerCombo.onChange = [this] { onSequencerChosen(); };
    addAndMakeVisible(sequencerCombo);

    // Disabled until a sequencer is shown.
    rowCombo.addItem("Select Sequencer First", kUnassignedId);
    showSelection(rowCombo, kUnassignedId);
    rowCombo.setEnabled(false);
    rowCombo.onChange = [this] { onRowChosen(); };
    addAndMakeVisible(rowCombo);

    autoAssignButton.setButtonText("Auto Assign");
    autoAssignButton.onClick = [this] { link.autoAssignGate(); };
    addAndMakeVisible(autoAssignButton);

    autoAssignTargetCombo.addItem("None", kUnassignedId);
    showSelection(autoAssignTargetCombo, kUnassignedId);
    autoAssignTargetCombo.onChange = [this] { onAutoAssignTargetChosen(); };
    addAndMakeVisible(autoAssignTargetCombo);

    // A list with the focus would change the gate's row at a cursor key.
    const std::initializer_list<juce::ComboBox*> lists { &sequencerCombo, &rowCombo, &autoAssignTargetCombo };
    for (auto* combo : lists)
        EditorKeyboard::refuseFocus(*combo);

    sequencerCombo.beforeOpening = [this] { refreshBeforeOpening(); };
    rowCombo.beforeOpening = [this] { refreshBeforeOpening(); };
}

void GateAssignmentPanel::resized()
{
    auto area = getLocalBounds();
    sequencerCombo.setBounds(area.removeFromTop(kComboHeight));
    area.removeFromTop(kComboGap);
    rowCombo.setBounds(area.removeFromTop(kComboHeight));
    area.removeFromTop(kBandGap);

    auto band = area.removeFromTop(kAutoAssignHeight);
    autoAssignButton.setBounds(band.removeFromLeft(kAutoAssignButtonWidth));
    band.removeFromLeft(kAutoAssignGap);
    autoAssignTargetCombo.setBounds(band);
}

void GateAssignmentPanel::fillSequencerCombo()
{
    if (hasChoiceOnItsWay(sequencerCombo))
        return;

    const int remembered = sequencerCombo.getSelectedId();
    sequencerCombo.clear(juce::dontSendNotification);
    sequencerCombo.addItem("Unassigned", kUnassignedId);
    addSequencerItems(sequencerCombo, context());
    for (int slot = 0; slot < kNumSequencerSlots; ++slot)
        listedClaims[static_cast<size_t>(slot)] =
            listHas(sequencerCombo, slot + kSlotIdOffset) ? sequencerClaimOf(context(), slot) : std::nullopt;
    showSelection(sequencerCombo, listHas(sequencerCombo, remembered) ? remembered : kUnassignedId);
}

void GateAssignmentPanel::fillTargetCombo()
{
    if (hasChoiceOnItsWay(autoAssignTargetCombo))
        return;

    autoAssignTargetCombo.clear(juce::dontSendNotification);
    autoAssignTargetCombo.addItem("None", kUnassignedId);
    addSequencerItems(autoAssignTargetCombo, context());

    // The block's value, whatever this list showed before.
    const int preferred = preferredTargetSlot(context());
    const int shown = isSlotIndex(preferred) && listHas(autoAssignTargetCombo, preferred + kSlotIdOffset)
        ? preferred + kSlotIdOffset
        : kUnassignedId;
    showSelection(autoAssignTargetCombo, shown);
}

std::vector<GateAssignmentPanel::RowItem> GateAssignmentPanel::rowItemsFor(int slot) const
{
    std::vector<RowItem> items { { kUnassignedId, "Unassigned" } };
    if (! isSlotIndex(slot))
        return items;

    // Who holds each row; when two entries name one row, the later one.
    std::map<int, juce::String> gateNames;
    for (const auto& gate : listAssignedGates(context()))
        if (gate.slotIndex == slot)
            gateNames[gate.rowIndex] = gate.name;

    const int ownRow = link.linkedSlot() == slot ? validRow(link.linkedRow()) : -1;
    const juce::String suffix = ownRow >= 0 ? " (Swap)" : " (Take over)";
    for (const int row : rowsHoldingGates(context(), slot))
    {
        const auto holder = gateNames.find(row);
        if (holder == gateNames.end())
            continue;
        if (row == ownRow)
            items.push_back({ row + kSlotIdOffset, "Row " + juce::String(row + 1) });
        else
            items.push_back(
                { row + kOtherGateRowId, "Row " + juce::String(row + 1) + " : " + holder->second + suffix });
    }

    items.push_back({});
    if (firstFreeRow(context(), slot) >= 0)
        items.push_back({ kNewRowId, "+ Create New Row" });
    else
        items.push_back({ kAllRowsInUseId, allRowsInUseText(sequencerRowCount(context(), slot)), false });
    return items;
}

bool GateAssignmentPanel::rowListIsCurrent() const
{
    // Without a sequencer the list holds nothing to follow.
    if (rowListSlot < 0)
        return true;
    if (rowListClaim != sequencerClaimOf(context(), rowListSlot))
        return false;

    std::vector<RowItem> shown;
    for (juce::PopupMenu::MenuItemIterator it(*rowCombo.getRootMenu()); it.next();)
    {
        const auto& item = it.getItem();
        shown.push_back(item.isSeparator ? RowItem {} : RowItem { item.itemID, item.text, item.isEnabled });
    }
    return shown == rowItemsFor(rowListSlot);
}

void GateAssignmentPanel::fillRowCombo(int slot)
{
    const int remembered = rowCombo.getSelectedId();
    rowCombo.clear(juce::dontSendNotification);
    rowListMade = true;
    rowListSlot = validSlot(slot);
    rowListClaim = sequencerClaimOf(context(), rowListSlot);

    for (const auto& item : rowItemsFor(rowListSlot))
    {
        if (item.id == 0)
            rowCombo.addSeparator();
        else
            rowCombo.addItem(item.text, item.id);
        if (! item.enabled)
            rowCombo.setItemEnabled(item.id, false);
    }

    if (rowListSlot < 0)
    {
        rowCombo.setEnabled(false);
        showSelection(rowCombo, kUnassignedId);
        return;
    }
    rowCombo.setEnabled(true);

    const int ownRow = link.linkedSlot() == slot ? validRow(link.linkedRow()) : -1;
    const int fallback = ownRow >= 0 ? ownRow + kSlotIdOffset : kUnassignedId;
    showSelection(rowCombo, listHas(rowCombo, remembered) ? remembered : fallback);
}

void GateAssignmentPanel::syncCombosWithLink()
{
    // The user is choosing, or has just chosen: leave both lists as they are.
    if (sequencerCombo.isPopupActive() || rowCombo.isPopupActive() || hasChoiceOnItsWay(sequencerCombo)
        || hasChoiceOnItsWay(rowCombo))
        return;

    showLinkInLists();
}

void GateAssignmentPanel::refreshBeforeOpening()
{
    if (hasChoiceOnItsWay(sequencerCombo) || hasChoiceOnItsWay(rowCombo))
        return;

    fillSequencerCombo();
    showLinkInLists();
}

void GateAssignmentPanel::showLinkInLists()
{
    const int slot = validSlot(link.linkedSlot());
    const int row = validRow(link.linkedRow());
    const auto active = listActiveSequencers(context());

    if (slot >= 0 || ! active.contains(pendingSequencerSlot))
        pendingSequencerSlot = -1;

    const int shownSlot = slot >= 0 ? slot : pendingSequencerSlot;
    const int wanted = shownSlot >= 0 ? shownSlot + kSlotIdOffset : kUnassignedId;
    // The list of sequencers may also have dropped a sequencer that went,
    // and other gates come and go on the rows. A gate with no row (one
    // reopened so, or new) reads "Unassigned" from the first refresh on, as
    // after the user's "Unassigned".
    if (! rowListMade || sequencerCombo.getSelectedId() != wanted || rowListSlot != shownSlot || ! rowListIsCurrent())
    {
        showSelection(sequencerCombo, wanted);
        fillRowCombo(shownSlot);
    }

    if (slot >= 0 && row >= 0 && rowCombo.getSelectedId() != row + kSlotIdOffset)
        showSelection(rowCombo, row + kSlotIdOffset);

    sequencerCombo.setEnabled(! active.isEmpty());
    autoAssignButton.setEnabled(! active.isEmpty());
}

bool GateAssignmentPanel::isStillListed(int slot) const
{
    return isSlotIndex(slot) && listedClaims[static_cast<size_t>(slot)].has_value()
        && listedClaims[static_cast<size_t>(slot)] == sequencerClaimOf(context(), slot);
}

void GateAssignmentPanel::onSequencerChosen()
{
    const int id = takeChoice(sequencerCombo);
    if (id == kUnassignedId)
    {
        pendingSequencerSlot = -1;
        link.clearLink();
        fillRowCombo(-1);
        return;
    }

    const int slot = id - kSlotIdOffset;
    if (! isStillListed(slot))
    {
        // The sequencer went, or another one claimed its slot since the list
        // was made: nothing to do but show what there is now.
        fillSequencerCombo();
        showLinkInLists();
        return;
    }

    pendingSequencerSlot = -1;
    // Without a free row the gate leaves its row and the sequencer stays
    // shown, so the user can take a row over.
    if (link.linkedSlot() != slot && ! link.assignToFirstFreeRow(slot))
    {
        link.clearLink();
        pendingSequencerSlot = slot;
    }

    fillRowCombo(slot);
    const int row = link.linkedSlot() == slot ? validRow(link.linkedRow()) : -1;
    showSelection(rowCombo, row >= 0 ? row + kSlotIdOffset : kUnassignedId);
}

void GateAssignmentPanel::onRowChosen()
{
    const int id = takeChoice(rowCombo);
    if (id == kUnassignedId)
    {
        link.clearLink();
        showLinkInLists();
        return;
    }

    if (id == kAllRowsInUseId)
    {
        const int row = validRow(link.linkedRow());
        showSelection(rowCombo, row >= 0 ? row + kSlotIdOffset : kUnassignedId);
        return;
    }

    const int slot = rowListSlot;
    if (! isSlotIndex(slot))
        return;

    if (rowListClaim != sequencerClaimOf(context(), slot))
    {
        // Not the sequencer the list was made for any more.
        fillSequencerCombo();
        showLinkInLists();
        return;
    }

    if (id == kNewRowId)
    {
        if (link.assignToFirstFreeRow(slot))
        {
            fillRowCombo(slot);
            showSelection(rowCombo, link.linkedRow() + kSlotIdOffset);
        }
        else
        {
            // Another instance took the last free row since the list was made.
            showNoAvailableRows(slot);
            showSelection(rowCombo, kUnassignedId);
        }
        return;
    }

    // A row: another gate's to take over or swap, or the gate's own chosen
    // again. Whoever holds it now, or nobody, is what the choice meets.
    const int row = id >= kOtherGateRowId ? id - kOtherGateRowId : id - kSlotIdOffset;
    if (! isRowIndex(row))
        return;
    if (link.moveToRow(slot, row))
        pendingSequencerSlot = -1;
    fillRowCombo(slot);
    showLinkInLists();
}

void GateAssignmentPanel::onAutoAssignTargetChosen()
{
    const int id = takeChoice(autoAssignTargetCombo);
    if (id == kUnassignedId)
        setPreferredTargetSlot(context(), -1);
    else if (isSlotIndex(id - kSlotIdOffset))
        setPreferredTargetSlot(context(), id - kSlotIdOffset);
}

void GateAssignmentPanel::showNoAvailableRows(int slot)
{
    // Shown inside the editor, which closes it when it goes. The message
    // does not wrap by itself: it breaks where it fits the dialog.
    showMessageDialog(dialogParent, "No Available Rows",
                      allRowsInUseText(sequencerRowCount(context(), slot))
                          + ".\nChoose a row to take over,\nor unassign another track first.",
                      nullptr);
}
