#include "GridTestSupport.h"

namespace
{
struct RowLabels : GridTest
{
    juce::TextEditor& field()
    {
        for (auto* child : labels().getChildren())
            if (child->getName() == "rowRenameEditor")
                return *dynamic_cast<juce::TextEditor*>(child);
        throw std::logic_error("no rename field");
    }

    juce::Point<float> lineCentre(int index) { return labels().rowBounds(index).getCentre().toFloat(); }

    // A right click on a line, and the field then holding the focus.
    void rightClickLine(int index)
    {
        const auto right = juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier);
        labels().mouseDown(mouseEventAt(labels(), lineCentre(index), right));
        labels().mouseUp(mouseEventAt(labels(), lineCentre(index), {}));
        pumpUntil([&] { return ! field().isVisible() || field().hasKeyboardFocus(true); }, 2000);
    }

    // Keys typed into whatever has the focus, as the window system sends them.
    void type(const juce::String& text)
    {
        for (const auto c : text)
            pressKey(*shell, juce::KeyPress(0, {}, c));
    }

    // Return or Escape in the field; the field acts on them once the message
    // loop delivers them, as in a host.
    void press(int keyCode)
    {
        pressKey(*shell, juce::KeyPress(keyCode));
        pumpUntil([&] { return ! field().isVisible(); }, 500);
        pumpMessages(10);
    }

    juce::String nameOf(int gate) { return readSharedName(block().gates[gate]); }
};

TEST_F(RowLabels, ARenameIsTrimmedAndMadeUnique)
{
    const int kick = addGateOnRow("Kick", 61, 0);
    const int snare = addGate("Snare", 62); // on no sequencer
    showShell();
    ASSERT_EQ(internals(labels()).getRows().size(), 2u);

    rightClickLine(0); // "Silence" takes no name
    EXPECT_EQ(internals(labels()).getEditingRow(), -1);
    EXPECT_FALSE(field().isVisible());

    rightClickLine(1);
    ASSERT_EQ(internals(labels()).getEditingRow(), 1);
    EXPECT_TRUE(field().isVisible());
    EXPECT_EQ(field().getBounds(), labels().rowBounds(1));
    EXPECT_EQ(field().getText(), "Kick");
    EXPECT_EQ(field().getHighlightedText(), "Kick") << "selected, so typing replaces it";

    type("  Snare  ");
    press(juce::KeyPress::returnKey);

    EXPECT_EQ(nameOf(kick), "Snare 2");
    EXPECT_EQ(nameOf(snare), "Snare");
    EXPECT_EQ(notices.stateChanges, 1);
    EXPECT_FALSE(field().isVisible());
    EXPECT_TRUE(pumpUntil([&] { return internals(labels()).getRows()[1].name == "Snare 2"; }, 1000))
        << "the label follows within a tick";
}

TEST_F(RowLabels, EscapeCancelsAndFocusLossCommits)
{
    const int kick = addGateOnRow("Kick", 71, 0);
    const int snare = addGateOnRow("Snare", 72, 1);
    showShell();

    rightClickLine(1);
    type("Bass");
    press(juce::KeyPress::escapeKey);
    EXPECT_FALSE(field().isVisible());
    EXPECT_EQ(internals(labels()).getEditingRow(), -1);

    // A rename begun on another line cancels the first one.
    rightClickLine(1);
    type("Bass");
    labels().mouseDoubleClick(mouseEventAt(labels(), lineCentre(2), {}, 2));
    EXPECT_EQ(internals(labels()).getEditingRow(), 2);
    EXPECT_EQ(field().getText(), "Snare");
    EXPECT_EQ(nameOf(kick), "Kick");
    EXPECT_EQ(notices.stateChanges, 0);

    // The cancelled rename's focus loss arrives late and leaves this one open.
    pumpMessages(20);
    EXPECT_TRUE(field().isVisible());

    // Clicking elsewhere commits like Return.
    type("Clap");
    shell->otherControl.grabKeyboardFocus();
    pumpUntil([&] { return ! field().isVisible(); }, 500);
    EXPECT_EQ(nameOf(snare), "Clap");
    EXPECT_EQ(nameOf(kick), "Kick");
    EXPECT_EQ(notices.stateChanges, 1);
    EXPECT_FALSE(field().isVisible());
}

// The rename goes to the gate the line showed when it began; when the rows
// change meanwhile so that another gate or none is there, it is dropped.
struct RenameUnderChangingRows : RowLabels, ::testing::WithParamInterface<bool>
{
};

TEST_P(RenameUnderChangingRows, IsDropped)
{
    const bool hatTakesTheRow = GetParam();
    const int kick = addGateOnRow("Kick", 81, 0);
    const int snare = addGateOnRow("Snare", 82, 1);
    const int hat = addGate("Hat", 83);
    showShell();

    rightClickLine(1);
    ASSERT_EQ(field().getText(), "Kick");
    type("Lead");

    if (hatTakesTheRow)
        ASSERT_TRUE(assignGate(context, hat, p->getSlotIndex(), 0));
    else
        unassignGate(context, kick); // Snare's line moves up to where Kick's was
    shell->pollRows();
    pumpMessages(120); // the grid's and the window's ticks rebuild the labels meanwhile
    EXPECT_EQ(internals(labels()).getRows()[1].name, hatTakesTheRow ? "Hat" : "Snare");
    EXPECT_TRUE(field().isVisible()) << "the field stays with its text";

    press(juce::KeyPress::returnKey);
    EXPECT_EQ(nameOf(kick), "Kick");
    EXPECT_EQ(nameOf(snare), "Snare");
    EXPECT_EQ(nameOf(hat), "Hat");
    EXPECT_EQ(notices.stateChanges, 0);
}

INSTANTIATE_TEST_SUITE_P(RowLabels, RenameUnderChangingRows, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "AnotherGateTakesTheRow" : "TheGateIsReleased"; });

// The display decorates an excluded row's name; the field starts from the
// gate's own name, so a rename never stores the brackets.
TEST_F(RowLabels, TheFieldStartsFromTheStoredName)
{
    const int kick = addGateOnRow("Kick", 91, 0);
    p->getPatternEdits().toggleRowExcluded(1);
    showShell();
    ASSERT_TRUE(internals(labels()).getRows()[1].excluded);
    EXPECT_EQ(internals(labels()).getRows()[1].displayText(), "[Kick]");

    rightClickLine(1);
    EXPECT_EQ(field().getText(), "Kick");
    press(juce::KeyPress::returnKey);
    EXPECT_EQ(notices.stateChanges, 0) << "an unchanged name sends nothing";

    rightClickLine(1);
    pressKey(*shell, juce::KeyPress(juce::KeyPress::endKey));
    type(" 2");
    press(juce::KeyPress::returnKey);
    EXPECT_EQ(nameOf(kick), "Kick 2");
}

TEST(RowLabelLayout, LinesShareTheHeight)
{
    GridRowLabels column;
    column.setSize(56, 90);
    column.setRows({ { "Silence" }, { "Kick" }, { "Snare" } });
    EXPECT_EQ(column.rowBounds(1), juce::Rectangle<int>(0, 30, 56, 30));
    EXPECT_EQ(column.rowBounds(3), juce::Rectangle<int>());
    EXPECT_EQ(column.rowBounds(-1), juce::Rectangle<int>());

    column.setSize(56, 100); // 33.33 px a line
    EXPECT_EQ(column.rowBounds(2), juce::Rectangle<int>(0, 67, 56, 33));
}
} // namespace
