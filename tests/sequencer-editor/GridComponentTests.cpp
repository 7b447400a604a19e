/*
 * Tests the grid window shell: how the labels column and the grid panel share its width, how gates
 * assigned to rows reach both, how bypassing dims the panel, and how the "Release/unassign row"
 * confirmation behaves. ReleaseConfirm assigns Kick and Snare before the shell is shown, asks for
 * a release through the panel's menu handler, and follows the dialog with a SafePointer that turns
 * null once the dialog is deleted. Its TearDown closes any dialog still open before the base
 * fixture tears down.
 */
#include "GridTestSupport.h"

#include "look/CustomConfirmDialog.h"

namespace
{
TEST_F(GridTest, LabelsAndGridShareTheWidth)
{
    showShell();
    // At 900 the labels take 56, a 6-pixel gap follows and the grid gets the remaining 838 (56 + 6
    // + 838 = 900). At 60 there is no room left, so the grid sits at the right edge with no width.
    // Below 56 the labels shrink to the whole width.
    const struct
    {
        int width, labels, gridX, gridWidth;
    } cases[] = { { 900, 56, 62, 838 }, { 60, 56, 60, 0 }, { 40, 40, 40, 0 }, { 0, 0, 0, 0 } };
    for (const auto& c : cases)
    {
        shell->grid->setSize(c.width, 300);
        EXPECT_EQ(labels().getBounds(), juce::Rectangle<int>(0, 0, c.labels, 300)) << c.width;
        EXPECT_EQ(panel().getBounds(), juce::Rectangle<int>(c.gridX, 0, c.gridWidth, 300)) << c.width;
    }
}

// The window's row poll and refresh reach the grid and its labels.
TEST_F(GridTest, TheRowsFollowTheGates)
{
    showShell();
    // With no gate assigned, the only line is 0, the silence line labelled "Silence".
    EXPECT_EQ(panel().rowList, std::vector<int> { 0 });
    ASSERT_EQ(internals(labels()).getRows().size(), 1u);
    EXPECT_EQ(internals(labels()).getRows()[0].name, "Silence");

    addGateOnRow("Kick", 101, 2);
    addGateOnRow("Snare", 102, 0);
    // The rows reach the panel through the window's poll and not at once, so messages are pumped
    // until three lines show.
    ASSERT_TRUE(pumpUntil([&] { return panel().rowList.size() == 3; }, 1000));
    EXPECT_EQ(panel().rowList, (std::vector<int> { 0, 1, 3 }));
    ASSERT_EQ(internals(labels()).getRows().size(), 3u);
    EXPECT_EQ(internals(labels()).getRows()[1].name, "Snare");
    EXPECT_EQ(internals(labels()).getRows()[2].name, "Kick");

    // Bypassed gates dim the grid.
    p->getPatternEdits().setBypassAllSends(true);
    ASSERT_TRUE(pumpUntil([&] { return panel().getAlpha() < 0.5f; }, 1000));
    p->getPatternEdits().setBypassAllSends(false);
    ASSERT_TRUE(pumpUntil([&] { return panel().getAlpha() == 1.0f; }, 1000));
}

struct ReleaseConfirm : GridTest
{
    // Set in SetUp; -1 until then.
    int kick = -1;
    int snare = -1;

    void SetUp() override
    {
        GridTest::SetUp();
        kick = addGateOnRow("Kick", 111, 0);
        snare = addGateOnRow("Snare", 112, 1);
        showShell();
    }

    void TearDown() override
    {
        // Open dialogs are closed and their messages pumped before the base fixture takes the
        // processor away.
        closeAllConfirmDialogs();
        pumpMessages(20);
        GridTest::TearDown();
    }

    // "Release/unassign row" on a row value; the dialog it shows, if any.
    juce::Component::SafePointer<CustomConfirmDialog> askToRelease(int row)
    {
        const int before = getOpenConfirmDialogs().size();
        // Item 7 is "Release/unassign row", as CellMenuItemsPerRowKind lists it.
        panel().handleCellMenuResult(7, 0, row);
        // An unchanged count of open dialogs means nothing was offered for release, and the caller
        // gets null.
        if (getOpenConfirmDialogs().size() == before)
            return nullptr;

        juce::Component::SafePointer<CustomConfirmDialog> dialog(getOpenConfirmDialogs().getLast());
        // Key presses in the tests need the dialog to hold focus first. If the dialog goes while
        // waiting, the SafePointer becomes null.
        pumpUntil([&] { return dialog != nullptr && dialog->hasKeyboardFocus(true); }, 2000);
        return dialog;
    }

    void waitUntilGone(const juce::Component::SafePointer<CustomConfirmDialog>& dialog)
    {
        // The dialog has gone once its SafePointer is null. The further pumping lets the callbacks
        // that follow its result run.
        pumpUntil([&] { return dialog == nullptr; }, 2000);
        pumpMessages(20);
    }
};

TEST_F(ReleaseConfirm, TheChosenButtonDecides)
{
    auto dialog = askToRelease(1);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getParentComponent(), shell.get()) << "over the whole window";
    EXPECT_TRUE(dialog->getChildren().size() > 0);

    // Return is not taken and the dialog stays open. Escape then closes it without releasing, so
    // Kick stays in this processor's slot.
    EXPECT_FALSE(pressKey(*shell, juce::KeyPress(juce::KeyPress::returnKey))) << "Return does nothing";
    EXPECT_NE(dialog, nullptr);
    pressKey(*shell, juce::KeyPress(juce::KeyPress::escapeKey));
    waitUntilGone(dialog);
    EXPECT_EQ(gateSlot(kick), p->getSlotIndex());

    dialog = askToRelease(1);
    ASSERT_NE(dialog, nullptr);
    clickCentreOf(*internals(*dialog).getButtons()[0]); // "Cancel"
    waitUntilGone(dialog);
    EXPECT_EQ(gateSlot(kick), p->getSlotIndex());

    dialog = askToRelease(1);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(internals(*dialog).getButtons()[1]->getButtonText(), "Release");
    clickCentreOf(*internals(*dialog).getButtons()[1]);
    waitUntilGone(dialog);
    // Confirming takes Kick off every slot (slot -1), leaves Snare on its row, and gives one state
    // notice.
    EXPECT_EQ(gateSlot(kick), -1);
    EXPECT_EQ(gateRow(snare), 1);
    EXPECT_EQ(notices.stateChanges, 1) << "the release tells the host once";

    EXPECT_EQ(askToRelease(1), nullptr) << "no gate on the row: no dialog";
    EXPECT_EQ(askToRelease(0), nullptr) << "the silence line has no gate";
}

// The dialog names one gate; confirmed after another took its row, it
// releases nothing.
TEST_F(ReleaseConfirm, OnlyTheGateItNamed)
{
    const int hat = addGate("Hat", 113);
    auto dialog = askToRelease(1);
    ASSERT_NE(dialog, nullptr);
    // Assigning the Hat to row 0 of this slot while the dialog is open takes Kick off the slot.
    ASSERT_TRUE(assignGate(context, hat, p->getSlotIndex(), 0));

    clickCentreOf(*internals(*dialog).getButtons()[1]);
    waitUntilGone(dialog);
    EXPECT_EQ(gateRow(hat), 0);
    EXPECT_EQ(gateSlot(kick), -1) << "taken off by the Hat, not by the release";
}

// A result that arrives after the grid or the whole window went does nothing.
TEST_F(ReleaseConfirm, AResultAfterTheEditorWentDoesNothing)
{
    auto dialog = askToRelease(1);
    ASSERT_NE(dialog, nullptr);
    // The grid is deleted while its dialog waits. The answer that comes later must not reach a
    // deleted panel.
    shell->removeChildComponent(shell->grid.get());
    shell->grid.reset(); // the grid goes, the window and its dialog stay
    clickCentreOf(*internals(*dialog).getButtons()[1]);
    waitUntilGone(dialog);
    EXPECT_EQ(gateSlot(kick), p->getSlotIndex());

    shell.reset();
    showShell();
    dialog = askToRelease(2);
    ASSERT_NE(dialog, nullptr);
    // Deleting the window deletes its open dialog as well. That leaves no modal component behind
    // and Snare still in the slot.
    shell.reset(); // the window goes with its dialog open
    pumpMessages(50);
    EXPECT_EQ(dialog, nullptr);
    EXPECT_EQ(gateSlot(snare), p->getSlotIndex());
    EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}
} // namespace
