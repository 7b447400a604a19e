// The gate editor's assignment controls on a block with one 3-row sequencer
// and other gates on its rows: the items of each list, what each choice does
// to the block, and the auto-assign target, which only a user's choice writes.

#include "gate/editor/GateEditorTestSupport.h"
#include "look/CustomMessageDialog.h"
#include "look/LookTestSupport.h"
#include "support/JuceTestSupport.h"

#include <climits>

namespace
{
const ListItem kSeparator {};
const ListItem kAllThreeRowsTaken { 999, "All 3 rows of Corvane Free are in use", false };
const ListItem kNewRow { 1000, "+ Create New Row" };
const ListItem kUnassignedItem { 1, "Unassigned" };

// The title and message of a message dialog, as its labels and text show them.
juce::StringArray textsOf(juce::Component& dialog)
{
    juce::StringArray texts;
    for (auto* child : dialog.getChildren())
    {
        if (auto* label = dynamic_cast<juce::Label*>(child))
            texts.add(label->getText());
        else if (auto* text = dynamic_cast<juce::TextEditor*>(child))
            texts.add(text->getText());
    }
    return texts;
}

std::vector<CustomMessageDialog*> messagesOver(juce::Component& editor)
{
    std::vector<CustomMessageDialog*> shown;
    for (const auto& dialog : getOpenMessageDialogs())
        if (dialog != nullptr && dialog->getParentComponent() == &editor)
            shown.push_back(dialog.getComponent());
    return shown;
}
} // namespace

// A gate on no row, new or reopened so, shows it as the user's "Unassigned"
// leaves it: the row list holds "Unassigned" alone, disabled.
TEST_F(GateEditorTest, AGateOnNoRowReadsUnassignedInItsRowList)
{
    context.autoAssignNewSends = false;
    claimSequencer(0, sequencerId(1));
    auto kick = makeGateOn(0, 0, "Kick");
    juce::MemoryBlock savedUnassigned;
    {
        auto original = makeGate();
        original->gateLink().setGateName("Pad");
        original->getStateInformation(savedUnassigned);
    }

    auto fresh = makeGate();
    auto reopened = makeGate();
    reopened->setStateInformation(savedUnassigned.getData(), static_cast<int>(savedUnassigned.getSize()));
    for (auto* gate : { fresh.get(), reopened.get() })
    {
        tick(*gate);
        ASSERT_EQ(entrySlot(gate->gateLink().gateEntryIndex()), -1);
        auto editor = makeEditor(*gate);
        auto& rows = internals(*editor).rowCombo();
        EXPECT_EQ(itemsOf(rows), (std::vector<ListItem> { kUnassignedItem }));
        EXPECT_EQ(rows.getText(), "Unassigned");
        EXPECT_FALSE(rows.isEnabled());
    }
}

// Unassigned, with two rows taken: choosing the sequencer gives the gate the
// free row at once; the others' rows are offered as swaps.
TEST_F(GateEditorTest, ChoosingASequencerTakesItsFreeRowAndOffersTheOthersAsSwaps)
{
    claimSequencer(0, sequencerId(1));
    auto kick = makeGateOn(0, 0, "Kick");
    auto snare = makeGateOn(0, 1, "Snare");
    auto gate = makeGate();
    auto editor = makeEditor(*gate);
    const auto parts = internals(*editor);
    auto& sequencers = parts.sequencerCombo();
    auto& rows = parts.rowCombo();

    EXPECT_EQ(itemsOf(sequencers), (std::vector<ListItem> { kUnassignedItem, { 2, "Sequencer 1" } }));
    EXPECT_EQ(sequencers.getSelectedId(), 1);
    EXPECT_FALSE(rows.isEnabled()) << "no sequencer shown";

    // A choice whose message comes after a refresh still counts.
    sequencers.setSelectedId(2, juce::sendNotificationAsync);
    parts.refresh();
    pumpMessages(5);
    EXPECT_EQ(gate->gateLink().linkedSlot(), 0);
    EXPECT_EQ(gate->gateLink().linkedRow(), 2);
    EXPECT_EQ(entryRow(gate->gateLink().gateEntryIndex()), 2);
    EXPECT_TRUE(rows.isEnabled());
    EXPECT_EQ(itemsOf(rows),
              (std::vector<ListItem> { kUnassignedItem,
                                       { 2000, "Row 1 : Kick (Swap)" },
                                       { 2001, "Row 2 : Snare (Swap)" },
                                       { 4, "Row 3" },
                                       kSeparator,
                                       kAllThreeRowsTaken }));
    EXPECT_EQ(rows.getSelectedId(), 4);

    // Refreshes keep showing the link and never move the gate.
    for (int i = 0; i < 3; ++i)
        parts.refresh();
    EXPECT_EQ(sequencers.getSelectedId(), 2);
    EXPECT_EQ(rows.getSelectedId(), 4);
    EXPECT_EQ(entryRow(gate->gateLink().gateEntryIndex()), 2);

    // A swap: this gate takes Kick's row, Kick gets the one this gate left.
    choose(rows, 2000);
    EXPECT_EQ(entryRow(gate->gateLink().gateEntryIndex()), 0);
    EXPECT_EQ(entryRow(kick->gateLink().gateEntryIndex()), 2);
    EXPECT_EQ(itemsOf(rows),
              (std::vector<ListItem> { kUnassignedItem,
                                       { 2, "Row 1" },
                                       { 2001, "Row 2 : Snare (Swap)" },
                                       { 2002, "Row 3 : Kick (Swap)" },
                                       kSeparator,
                                       kAllThreeRowsTaken }));
    EXPECT_EQ(rows.getSelectedId(), 2);

    // "Unassigned" in the row list frees the row; the sequencer list follows
    // at the next refresh, with the row list emptied and disabled.
    choose(rows, 1);
    EXPECT_EQ(entrySlot(gate->gateLink().gateEntryIndex()), -1);
    EXPECT_EQ(block.slots[0].rows[0].hasGate, 0);
    parts.refresh();
    EXPECT_EQ(sequencers.getSelectedId(), 1);
    EXPECT_EQ(itemsOf(rows), (std::vector<ListItem> { kUnassignedItem }));
    EXPECT_FALSE(rows.isEnabled());
}

// All rows taken: the sequencer stays shown without a row, its rows are
// offered for taking over, and "Unassigned" there lets it go.
TEST_F(GateEditorTest, AFullSequencerStaysShownAndItsRowsCanBeTakenOver)
{
    claimSequencer(0, sequencerId(1));
    claimSequencer(1, sequencerId(2));
    auto kick = makeGateOn(0, 0, "Kick");
    auto snare = makeGateOn(0, 1, "Snare");
    auto hat = makeGateOn(0, 2, "Hat");
    auto gate = makeGateOn(1, 0, "Bass");
    auto editor = makeEditor(*gate);
    const auto parts = internals(*editor);
    auto& sequencers = parts.sequencerCombo();
    auto& rows = parts.rowCombo();
    EXPECT_EQ(sequencers.getSelectedId(), 3);

    choose(sequencers, 2);
    EXPECT_FALSE(gate->gateLink().isLinked()) << "no free row: the gate leaves its row";
    EXPECT_EQ(block.slots[1].rows[0].hasGate, 0);
    EXPECT_EQ(parts.pendingSequencerSlot(), 0);
    const std::vector<ListItem> takeOvers { kUnassignedItem,
                                            { 2000, "Row 1 : Kick (Take over)" },
                                            { 2001, "Row 2 : Snare (Take over)" },
                                            { 2002, "Row 3 : Hat (Take over)" },
                                            kSeparator,
                                            kAllThreeRowsTaken };
    EXPECT_EQ(itemsOf(rows), takeOvers);
    EXPECT_EQ(rows.getSelectedId(), 1);

    parts.refresh();
    EXPECT_EQ(sequencers.getSelectedId(), 2) << "still shown while the gate has no row";
    EXPECT_EQ(parts.statusLabel().getText(), "Unassigned - select Sequencer and Row");

    choose(rows, 2001);
    EXPECT_EQ(entrySlot(gate->gateLink().gateEntryIndex()), 0);
    EXPECT_EQ(entryRow(gate->gateLink().gateEntryIndex()), 1);
    EXPECT_EQ(entrySlot(snare->gateLink().gateEntryIndex()), -1);
    EXPECT_EQ(entryRow(snare->gateLink().gateEntryIndex()), -1);
    EXPECT_EQ(parts.pendingSequencerSlot(), -1);
    EXPECT_EQ(rows.getSelectedId(), 3);

    // "Unassigned" in the sequencer list.
    choose(sequencers, 1);
    EXPECT_FALSE(gate->gateLink().isLinked());
    EXPECT_EQ(block.slots[0].rows[1].hasGate, 0);
    EXPECT_EQ(itemsOf(rows), (std::vector<ListItem> { kUnassignedItem }));
    EXPECT_FALSE(rows.isEnabled());

    // A sequencer shown without a row is dropped when it goes.
    choose(sequencers, 2);
    EXPECT_EQ(parts.pendingSequencerSlot(), -1) << "a row was free again";
    gate->gateLink().clearLink();
    snare->gateLink().assignToRow(0, 1);
    parts.refresh();
    choose(sequencers, 2);
    EXPECT_EQ(parts.pendingSequencerSlot(), 0);
    removeSequencer(0);
    parts.refresh();
    EXPECT_EQ(parts.pendingSequencerSlot(), -1);
    EXPECT_EQ(itemsOf(sequencers), (std::vector<ListItem> { kUnassignedItem, { 3, "Sequencer 2" } }));
    EXPECT_EQ(sequencers.getSelectedId(), 1);
    EXPECT_EQ(itemsOf(rows), (std::vector<ListItem> { kUnassignedItem })) << "no rows of a sequencer that went";
    EXPECT_FALSE(rows.isEnabled());
}

// "+ Create New Row" gives the gate the lowest free row; when another gate
// took the last one meanwhile, it says so and the link stays as it was.
TEST_F(GateEditorTest, CreatingANewRowTakesTheLowestFreeRowOrSaysThereIsNone)
{
    claimSequencer(0, sequencerId(1));
    auto kick = makeGateOn(0, 2, "Kick");
    auto gate = makeGateOn(0, 0, "Bass");
    auto editor = makeEditor(*gate, true);
    const auto parts = internals(*editor);
    auto& rows = parts.rowCombo();
    EXPECT_EQ(itemsOf(rows),
              (std::vector<ListItem> {
                  kUnassignedItem, { 2, "Row 1" }, { 2002, "Row 3 : Kick (Swap)" }, kSeparator, kNewRow }));

    choose(rows, 1000);
    EXPECT_EQ(entryRow(gate->gateLink().gateEntryIndex()), 1);
    EXPECT_EQ(block.slots[0].rows[0].hasGate, 0);
    EXPECT_EQ(rows.getSelectedId(), 3);
    ASSERT_EQ(itemsOf(rows).back(), kNewRow) << "row 1 is free again";

    // Another gate takes the last free row before the user chooses.
    auto snare = makeGateOn(0, 0, "Snare");
    choose(rows, 1000);
    EXPECT_EQ(entryRow(gate->gateLink().gateEntryIndex()), 1) << "the link is unchanged";
    EXPECT_EQ(entryRow(snare->gateLink().gateEntryIndex()), 0);
    EXPECT_EQ(rows.getSelectedId(), 1);
    const auto shown = messagesOver(*editor);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(textsOf(*shown[0]),
              juce::StringArray({ "No Available Rows",
                                  "All 3 rows of Corvane Free are in use.\nChoose a row to take over,\nor unassign "
                                  "another track first." }));
    EXPECT_TRUE(shown[0]->isCurrentlyModal());
    expectEveryTextFits(*shown[0]);
    saveRendered(snapshotOf(*editor), "no-available-rows.png");

    parts.refresh();
    EXPECT_EQ(rows.getSelectedId(), 3) << "the refresh shows the gate's row again";

    // "OK" (here Return) closes it; nothing else happens.
    juce::Component::SafePointer<CustomMessageDialog> dialog(shown[0]);
    ASSERT_TRUE(pumpUntil([&] { return dialog->hasKeyboardFocus(true); }, 2000));
    EXPECT_TRUE(pressKey(*editor, juce::KeyPress(juce::KeyPress::returnKey)));
    EXPECT_TRUE(pumpUntil([&] { return dialog == nullptr; }, 2000));
    EXPECT_EQ(entryRow(gate->gateLink().gateEntryIndex()), 1);
}

TEST_F(GateEditorTest, WithoutSequencersOnlyTheTargetListStaysEnabled)
{
    auto gate = makeGate();
    auto editor = makeEditor(*gate);
    const auto parts = internals(*editor);
    EXPECT_EQ(itemsOf(parts.sequencerCombo()), (std::vector<ListItem> { kUnassignedItem }));
    EXPECT_FALSE(parts.sequencerCombo().isEnabled());
    EXPECT_FALSE(parts.autoAssignButton().isEnabled());
    EXPECT_EQ(itemsOf(parts.autoAssignTargetCombo()), (std::vector<ListItem> { { 1, "None" } }));
    EXPECT_TRUE(parts.autoAssignTargetCombo().isEnabled());
    EXPECT_EQ(parts.statusLabel().getText(), "No Sequencer plugins found");

    // Without a block the gate has no entry, and the target list writes nothing.
    {
        LinkContext unmapped;
        auto lonely = makeGate(&unmapped);
        auto lonelyEditor = makeEditor(*lonely);
        const auto lonelyParts = internals(*lonelyEditor);
        EXPECT_EQ(lonelyParts.statusLabel().getText(), "Not connected - 64 Corvane Gates are already open");
        EXPECT_FALSE(lonelyParts.sequencerCombo().isEnabled());
        EXPECT_EQ(itemsOf(lonelyParts.autoAssignTargetCombo()), (std::vector<ListItem> { { 1, "None" } }));
        lonelyParts.refresh();
    }

    // A sequencer arrives; "Auto Assign" puts the gate on its first free row.
    claimSequencer(3, sequencerId(1));
    parts.refresh();
    EXPECT_TRUE(parts.sequencerCombo().isEnabled());
    ASSERT_TRUE(parts.autoAssignButton().isEnabled());
    auto other = makeGateOn(3, 0, "Kick");
    parts.autoAssignButton().triggerClick();
    pumpMessages(5);
    EXPECT_EQ(entrySlot(gate->gateLink().gateEntryIndex()), 3);
    EXPECT_EQ(entryRow(gate->gateLink().gateEntryIndex()), 1);
    parts.refresh();
    EXPECT_EQ(parts.sequencerCombo().getSelectedId(), 5);
    EXPECT_EQ(parts.rowCombo().getSelectedId(), 3);
}

// The row list is made when the sequencer shown changes. When the gate is
// moved on the same sequencer (by the sequencer, or another editor's swap),
// the list is made again rather than showing nothing.
TEST_F(GateEditorTest, ARowListMadeBeforeTheGateMovedIsMadeAgain)
{
    claimSequencer(0, sequencerId(1));
    auto kick = makeGateOn(0, 1, "Kick");
    auto gate = makeGateOn(0, 0, "Bass");
    auto editor = makeEditor(*gate);
    const auto parts = internals(*editor);

    kick->gateLink().takeOverRow(0, 0); // a swap made in Kick's editor
    tick(*gate);
    ASSERT_EQ(gate->gateLink().linkedRow(), 1);
    parts.refresh();
    EXPECT_EQ(parts.rowCombo().getSelectedId(), 3);
    EXPECT_EQ(parts.rowCombo().getText(), "Row 2");
}

// The sequencer list is made again when it opens: it shows a sequencer that
// came, and not one that went, since the editor's last refresh.
TEST_F(GateEditorTest, TheSequencerListIsMadeAgainWhenItOpens)
{
    claimSequencer(0, sequencerId(1));
    auto gate = makeGate();
    auto editor = makeEditor(*gate, true);
    auto& sequencers = internals(*editor).sequencerCombo();
    ASSERT_EQ(itemsOf(sequencers), (std::vector<ListItem> { kUnassignedItem, { 2, "Sequencer 1" } }));

    claimSequencer(2, sequencerId(2));
    removeSequencer(0);
    sequencers.showPopup();
    EXPECT_EQ(itemsOf(sequencers), (std::vector<ListItem> { kUnassignedItem, { 4, "Sequencer 3" } }));
    EXPECT_EQ(sequencers.getSelectedId(), 1);
    sequencers.hidePopup();
    pumpMessages(5);
}

// A row list made for a sequencer whose slot another sequencer has claimed
// since, with no refresh between (a host that replaced one sequencer by
// another at once): a choice from it is never applied to the new sequencer.
// It changes nothing, and the lists show what there is now.
TEST_F(GateEditorTest, AChoiceFromARowListOfASlotClaimedAgainChangesNothing)
{
    context.autoAssignNewSends = false;
    for (const int choice : { kNewRow.id, 2000 /* "Row 1 : Kick (Swap)" */ })
    {
        SCOPED_TRACE(choice);
        claimSequencer(0, sequencerId(1));
        auto kick = makeGateOn(0, 0, "Kick");
        auto gate = makeGateOn(0, 1, "Bass");
        auto editor = makeEditor(*gate);
        const auto parts = internals(*editor);
        auto& rows = parts.rowCombo();
        ASSERT_EQ(itemsOf(rows),
                  (std::vector<ListItem> {
                      kUnassignedItem, { 2000, "Row 1 : Kick (Swap)" }, { 3, "Row 2" }, kSeparator, kNewRow }));

        removeSequencer(0);
        claimSequencer(0, sequencerId(7));
        for (auto* each : { kick.get(), gate.get() })
            tick(*each);
        ASSERT_EQ(entrySlot(gate->gateLink().gateEntryIndex()), -1) << "the gates left the sequencer that went";

        HostNoticeCounter host;
        gate->addListener(&host);
        choose(rows, choice);
        EXPECT_EQ(entrySlot(gate->gateLink().gateEntryIndex()), -1);
        EXPECT_FALSE(gate->gateLink().isLinked());
        EXPECT_EQ(internals(*gate).targetSequencerId(), sequencerId(1)) << "it still waits for its own";
        EXPECT_EQ(host.notices, 0);
        EXPECT_EQ(parts.sequencerCombo().getSelectedId(), kUnassignedItem.id);
        EXPECT_EQ(itemsOf(rows), (std::vector<ListItem> { kUnassignedItem }));
        gate->removeListener(&host);
        editor.reset();
        removeSequencer(0);
    }
}

// The target list shows the block's value and writes it only when the user
// chooses: another open editor never writes back what it showed before.
TEST_F(GateEditorTest, OnlyAUsersChoiceWritesTheAutoAssignTarget)
{
    claimSequencer(0, sequencerId(1));
    claimSequencer(1, sequencerId(2));
    block.preferredTargetSlot = 0;
    auto gateA = makeGate();
    auto gateB = makeGate();
    auto a = makeEditor(*gateA);
    auto b = makeEditor(*gateB);
    auto& targetA = internals(*a).autoAssignTargetCombo();
    auto& targetB = internals(*b).autoAssignTargetCombo();
    const auto refreshBoth = [&] {
        for (int i = 0; i < 3; ++i)
        {
            internals(*a).refresh();
            internals(*b).refresh();
            pumpMessages(5);
        }
    };

    EXPECT_EQ(itemsOf(targetA), (std::vector<ListItem> { { 1, "None" }, { 2, "Sequencer 1" }, { 3, "Sequencer 2" } }));
    EXPECT_EQ(targetA.getSelectedId(), 2);
    EXPECT_EQ(targetB.getSelectedId(), 2);

    choose(targetA, 1);
    EXPECT_EQ(block.preferredTargetSlot, -1);
    refreshBoth();
    EXPECT_EQ(block.preferredTargetSlot, -1) << "\"None\" sticks";
    EXPECT_EQ(targetB.getSelectedId(), 1);

    // A choice whose message comes after a refresh still counts.
    targetB.setSelectedId(3, juce::sendNotificationAsync);
    internals(*b).refresh();
    internals(*a).refresh();
    pumpMessages(5);
    EXPECT_EQ(block.preferredTargetSlot, 1);
    refreshBoth();
    EXPECT_EQ(block.preferredTargetSlot, 1);
    EXPECT_EQ(targetA.getSelectedId(), 3);

    // A value set elsewhere shows at the next refresh. One that names no
    // sequencer in use shows "None" and stays as it is.
    for (const int value : { 0, 5, 16, -7, INT_MAX, INT_MIN })
    {
        block.preferredTargetSlot = value;
        refreshBoth();
        EXPECT_EQ(targetA.getSelectedId(), value == 0 ? 2 : 1) << value;
        EXPECT_EQ(block.preferredTargetSlot, value);
    }
}

// Two gate editors on one sequencer. A change made in one reaches the other's
// row list at its next refresh, and whenever that list opens; a choice from a
// list made before the change meets the links as they are when it arrives.
TEST_F(GateEditorTest, ARowListFollowsOtherEditorsAndAStaleChoiceMeetsTheLinksAsTheyAre)
{
    claimSequencer(0, sequencerId(1));
    claimSequencer(1, sequencerId(2));
    auto one = makeGateOn(0, 0, "One");
    auto two = makeGateOn(0, 1, "Two");
    auto three = makeGateOn(0, 2, "Three");
    auto oneEditor = makeEditor(*one, true);
    auto threeEditor = makeEditor(*three);
    const auto oneParts = internals(*oneEditor);
    auto& oneRows = oneParts.rowCombo();
    auto& threeRows = internals(*threeEditor).rowCombo();
    const auto tickAll = [&] {
        for (auto* gate : { one.get(), two.get(), three.get() })
            tick(*gate);
    };
    const std::vector<ListItem> threeLeft {
        kUnassignedItem, { 2, "Row 1" }, { 2001, "Row 2 : Two (Swap)" }, kSeparator, kNewRow
    };
    const std::vector<ListItem> allTaken {
        kUnassignedItem, { 2, "Row 1" },    { 2001, "Row 2 : Two (Swap)" }, { 2002, "Row 3 : Three (Swap)" },
        kSeparator,      kAllThreeRowsTaken
    };
    ASSERT_EQ(itemsOf(oneRows), allTaken);

    // Three goes "Unassigned" in its own editor: One's list follows at its
    // next refresh, though One stays on the same sequencer and row.
    choose(threeRows, 1);
    tickAll();
    oneParts.refresh();
    EXPECT_EQ(itemsOf(oneRows), threeLeft);
    EXPECT_EQ(oneRows.getSelectedId(), 2);

    // Three comes back with no refresh of One's editor: opening the list shows it.
    three->gateLink().assignToRow(0, 2);
    oneRows.showPopup();
    EXPECT_EQ(itemsOf(oneRows), allTaken);
    EXPECT_EQ(oneRows.getSelectedId(), 2);
    oneRows.hidePopup();
    pumpMessages(5);

    // Choices from that list after other gates moved, with no refresh between.
    HostNoticeCounter host;
    one->addListener(&host);
    auto& oneSequencers = oneParts.sequencerCombo();
    struct Case
    {
        const char* what;
        std::function<void()> elsewhere;
        juce::ComboBox& list;
        int choice;
        int slot, row; // where One ends
        int notices;
    };
    const Case cases[] {
        { "Three's row, which Three left: One takes it", [&] { three->gateLink().clearLink(); }, oneRows, 2002, 0, 2,
          1 },
        { "Two's row, after Two and One swapped elsewhere: One stays on it",
          [&] {
              oneParts.refresh();
              two->gateLink().takeOverRow(0, 2);
          },
          oneRows, 2001, 0, 1, 0 },
        { "Unassigned", [] {}, oneRows, 1, -1, -1, 1 },
        { "a sequencer that went and whose slot another sequencer claimed: nothing",
          [&] {
              oneParts.refresh();
              removeSequencer(1);
              claimSequencer(1, sequencerId(7));
          },
          oneSequencers, 3, -1, -1, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        c.elsewhere();
        tickAll();
        host.notices = 0;
        choose(c.list, c.choice);
        EXPECT_EQ(entrySlot(one->gateLink().gateEntryIndex()), c.slot);
        EXPECT_EQ(entryRow(one->gateLink().gateEntryIndex()), c.row);
        EXPECT_EQ(host.notices, c.notices);
        tickAll();
        EXPECT_EQ(host.notices, c.notices) << "nothing more on the next tick";

        // The lists show the links as they are now, without a refresh.
        const auto shown = itemsOf(oneRows);
        const int selected = oneSequencers.getSelectedId();
        oneParts.refresh();
        EXPECT_EQ(itemsOf(oneRows), shown);
        EXPECT_EQ(oneSequencers.getSelectedId(), selected);
    }
    EXPECT_EQ(linkLoad(block.slots[1].rows[0].hasGate), 0);
    one->removeListener(&host);
}
