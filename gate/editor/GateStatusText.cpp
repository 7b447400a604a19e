/*
 * Picks the text and colour for the gate editor's status line from the first case that holds: the
 * gate is linked, there is no gate entry, no sequencer is active, some sequencer has a free row,
 * or every row is taken. allRowsInUseText is the shared wording for the last case.
 */
#include "gate/editor/GateStatusText.h"

#include "gate/GateEntryServices.h"
#include "look/Theme.h"

namespace
{
const juce::Colour kLinkedColour = Theme::accentOutline.withAlpha(static_cast<juce::uint8>(204));
const juce::Colour kWarningColour { 0xccffa500u }; // orange at alpha 204
const juce::Colour kUnassignedColour = Theme::textPrimary.withAlpha(static_cast<juce::uint8>(153));
} // namespace

juce::String allRowsInUseText(int rowCount)
{
    // At or above the cap, the cap itself is printed and the edition name is dropped, so a count
    // above kMaxRows never appears in the text.
    if (rowCount >= kMaxRows)
        return "All " + juce::String(kMaxRows) + " rows are in use";
    return "All " + juce::String(rowCount) + " rows of Corvane Free are in use";
}

GateStatusLine describeGateLink(LinkContext& context, int gateEntryIndex, int linkedSlot, int linkedRow)
{
    if (isSlotIndex(linkedSlot) && isRowIndex(linkedRow))
        return { "Assigned to " + sequencerDisplayName(context, linkedSlot) + ", Row " + juce::String(linkedRow + 1),
                 kLinkedColour };

    // A negative index means no gate entry was obtained. This only counts when the gate is not
    // already linked.
    if (gateEntryIndex < 0)
        return { "Not connected - " + juce::String(kNumGateEntries) + " Corvane Gates are already open",
                 kWarningColour };

    const auto active = listActiveSequencers(context);
    if (active.isEmpty())
        return { "No Sequencer plugins found", kWarningColour };

    // Starts at the cap so jmin can only lower it. The loop returns on the first sequencer with a
    // free row, so fewestRows is used only when all are full. For example, full sequencers with 8
    // and 3 rows give "All 3 rows ...".
    int fewestRows = kMaxRows;
    for (const int slot : active)
    {
        if (firstFreeRow(context, slot) >= 0)
            return { "Unassigned - select Sequencer and Row", kUnassignedColour };
        fewestRows = juce::jmin(fewestRows, sequencerRowCount(context, slot));
    }
    return { allRowsInUseText(fewestRows) + " - pick a row to take over", kWarningColour };
}
