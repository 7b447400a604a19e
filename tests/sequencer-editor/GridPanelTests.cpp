/*
 * Tests the sequencer grid: the bar and beat lines computeGridLines derives from the model's grid
 * resolution and modifier, how the panel maps x and y to a step and a line, and how clicks, double
 * clicks, Alt-clicks, drags and cell-menu results change step rows, cell locks and state notices.
 * Gestures go straight to the panel's mouse handlers with events built by mouseEventAt rather than
 * through the window. Results are read both from the model (rowAt) and from what the processor
 * publishes to its slot (publishedRowAt). notices.stateChanges is reset before each case, so each
 * count covers a single gesture or menu result.
 */
#include "GridTestSupport.h"
#include "support/ModelSettings.h"
#include "support/SequencerModelTestAccess.h"

#include "sequencer/editor/GridLines.h"

namespace
{
TEST(GridLines, BarsAndBeatsFollowTheStepLength)
{
    struct Line
    {
        double position;
        bool isBar, solid;
    };
    // Positions are in steps. The expected lists hold bar lines first and then the other lines,
    // each in order of position, and never a line at 0 or at the last edge. In the dotted case the
    // lines fall every 8/3 steps with a bar at 32/3. Lines that miss a whole step are dashed
    // (onStepBoundary false), while 8 lands on a step and stays solid. A step of two bars gives no
    // lines, and neither do zero steps.
    const struct
    {
        const char* what;
        int resolution, modifier, steps;
        std::vector<Line> lines;
    } cases[] = {
        { "1/16: beats only", 2, 0, 16, { { 4, false, true }, { 8, false, true }, { 12, false, true } } },
        { "dotted 1/16: lines inside steps are dashed",
          2,
          2,
          16,
          { { 32.0 / 3, true, false },
            { 8.0 / 3, false, false },
            { 16.0 / 3, false, false },
            { 8, false, true },
            { 40.0 / 3, false, false } } },
        { "triplet 1/16",
          2,
          1,
          16,
          { { 12, true, true }, { 3, false, true }, { 6, false, true }, { 9, false, true }, { 15, false, true } } },
        { "1/4: bars every fourth step, beats between",
          4,
          0,
          9,
          { { 4, true, true },
            { 8, true, true },
            { 1, false, true },
            { 2, false, true },
            { 3, false, true },
            { 5, false, true },
            { 6, false, true },
            { 7, false, true } } },
        { "1 bar: a bar line at every step", 6, 0, 4, { { 1, true, true }, { 2, true, true }, { 3, true, true } } },
        { "2 bars: no lines", 7, 0, 16, {} },
        { "no steps", 2, 0, 0, {} },
    };

    for (const auto& c : cases)
    {
        // A fresh model for each case, so no setting carries over from the previous one.
        SequencerModel model;
        setModelSetting(model, "gridResolution", c.resolution);
        setModelSetting(model, "gridModifier", c.modifier);
        const auto lines = computeGridLines(model, c.steps);
        ASSERT_EQ(lines.size(), c.lines.size()) << c.what;
        for (std::size_t i = 0; i < lines.size(); ++i)
        {
            EXPECT_NEAR(lines[i].position, c.lines[i].position, 1e-6) << c.what << " #" << i;
            EXPECT_EQ(lines[i].isBar, c.lines[i].isBar) << c.what << " #" << i;
            EXPECT_EQ(lines[i].onStepBoundary, c.lines[i].solid) << c.what << " #" << i;
        }
    }
}

// Steps and lines under positions, at two sizes: edges, outside the panel,
// and no lines, no width or no height at all (no index).
TEST_F(GridTest, HitMappingAtTwoSizes)
{
    SequencerGridPanel grid(p->getModel(), *p); // 16 steps
    grid.rowList = { 0, 1, 2 };

    const struct
    {
        int width, height;
        float x;
        int step;
        float y;
        int line;
    } cases[] = {
        { 160, 90, 0.0f, 0, 0.0f, 0 },       { 160, 90, 9.99f, 0, 29.99f, 0 },  { 160, 90, 10.0f, 1, 30.0f, 1 },
        { 160, 90, 159.9f, 15, 89.9f, 2 },   { 160, 90, 160.0f, 15, 90.0f, 2 }, { 160, 90, -40.0f, 0, -5.0f, 0 },
        { 160, 90, 1e9f, 15, 1e9f, 2 },      { 858, 430, 53.6f, 0, 143.3f, 0 }, { 858, 430, 53.7f, 1, 143.4f, 1 },
        { 858, 430, 858.0f, 15, 430.0f, 2 }, { 858, 430, -0.5f, 0, -0.5f, 0 },  { 0, 0, 0.0f, -1, 0.0f, -1 },
        { 0, 90, 5.0f, -1, 5.0f, 0 },        { 160, 0, 5.0f, 0, 5.0f, -1 },
    };
    for (const auto& c : cases)
    {
        grid.setSize(c.width, c.height);
        EXPECT_EQ(grid.stepAtX(c.x), c.step) << c.width << " x " << c.height << " at x " << c.x;
        EXPECT_EQ(grid.rowAtY(c.y), c.line) << c.width << " x " << c.height << " at y " << c.y;
    }

    grid.setSize(160, 90);
    // With no lines, rowAtY has nothing to return, but stepAtX still divides 160 by 16: x 10 is
    // step 1.
    grid.rowList.clear();
    EXPECT_EQ(grid.rowAtY(10.0f), -1);
    EXPECT_EQ(grid.stepAtX(10.0f), 1);
}

// Each gesture on each kind of row, through the real panel: what it leaves
// in the model and in the slot, and how often it tells the host.
TEST_F(GridTest, GesturesOnEachKindOfRow)
{
    addGateOnRow("Kick", 11, 0);
    addGateOnRow("Snare", 12, 1);
    addGateOnRow("Hat", 13, 2);
    p->getPatternEdits().toggleRowExcluded(2);      // Snare's row
    internals(model()).fields().rowLocks[3] = true; // Hat's row
    showShell();
    ASSERT_EQ(panel().rowList, (std::vector<int> { 0, 1, 2, 3 }));

    enum class Gesture
    {
        click,
        doubleClick,
        altClick
    };
    // A click sets the step to the line's row, except on the excluded row, where nothing changes
    // and no notice is given. A locked row still takes a click. A double click on a gate row first
    // sets the row and then clears the step to silence, which gives two notices. On the excluded
    // row only the double click acts, so it sets row 2 with one notice. Alt-click also locks the
    // cell.
    const struct
    {
        const char* what;
        Gesture gesture;
        int line;
        int row;
        bool locked;
        int notices;
    } cases[] = {
        { "click on the silence line", Gesture::click, 0, 0, false, 1 },
        { "click on a gate row", Gesture::click, 1, 1, false, 1 },
        { "click on an excluded row", Gesture::click, 2, 9, false, 0 },
        { "click on a locked row", Gesture::click, 3, 3, false, 1 },
        { "double click on a gate row", Gesture::doubleClick, 1, 0, false, 2 },
        { "double click on an excluded row", Gesture::doubleClick, 2, 2, false, 1 },
        { "double click on the silence line", Gesture::doubleClick, 0, 0, false, 2 },
        { "Alt-click on a gate row", Gesture::altClick, 1, 1, true, 1 },
        { "Alt-click on an excluded row", Gesture::altClick, 2, 9, false, 0 },
        { "Alt-click on a locked row", Gesture::altClick, 3, 3, true, 1 },
    };

    // Each case uses the next step so that the results don't mix. Row 9 is shown by no line, so a
    // step the gesture left alone still reads 9.
    int step = 0;
    for (const auto& c : cases)
    {
        p->setStepRow(step, 9, {}); // a row no line shows
        notices.stateChanges = 0;
        const auto at = cellCentre(step, c.line);

        const auto left = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
        switch (c.gesture)
        {
        case Gesture::click:
            panel().mouseDown(mouseEventAt(panel(), at, left));
            panel().mouseUp(mouseEventAt(panel(), at, {}));
            break;
        case Gesture::doubleClick:
            // As JUCE delivers it: two presses, the second counting two
            // clicks, and the double click after the second release.
            panel().mouseDown(mouseEventAt(panel(), at, left));
            panel().mouseUp(mouseEventAt(panel(), at, {}));
            // The second press carries a click count of 2, as JUCE reports it.
            panel().mouseDown(mouseEventAt(panel(), at, left, 2));
            panel().mouseUp(mouseEventAt(panel(), at, {}, 2));
            panel().mouseDoubleClick(mouseEventAt(panel(), at, left, 2));
            break;
        case Gesture::altClick:
            panel().mouseDown(mouseEventAt(panel(), at, left.withFlags(juce::ModifierKeys::altModifier)));
            panel().mouseUp(mouseEventAt(panel(), at, {}));
            break;
        }

        EXPECT_EQ(rowAt(step), c.row) << c.what;
        EXPECT_EQ(publishedRowAt(step), c.row) << c.what;
        EXPECT_EQ(model().fields().cellLocks[static_cast<std::size_t>(step)], c.locked) << c.what;
        EXPECT_EQ(notices.stateChanges, c.notices) << c.what;
        EXPECT_FALSE(panel().isDragging()) << c.what;
        ++step;
    }
}

// A drag paints every cell it enters, in the model and the slot at once, and
// tells the host once, at its first cell, wherever it goes: across rows,
// over an excluded row, out of the panel and back.
TEST_F(GridTest, ADragTellsTheHostOnceWhereverItGoes)
{
    addGateOnRow("Kick", 21, 0);
    addGateOnRow("Snare", 22, 1);
    p->getPatternEdits().toggleRowExcluded(2);
    showShell();
    const auto left = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
    const auto drag = [&](juce::Point<float> at) { panel().mouseDrag(mouseEventAt(panel(), at, left)); };
    p->setStepRow(10, 1, {});
    notices.stateChanges = 0;
    const float width = static_cast<float>(panel().getWidth());

    panel().mouseDown(mouseEventAt(panel(), cellCentre(0, 1), left));
    for (int step = 1; step <= 5; ++step)
    {
        drag(cellCentre(step, 1));
        drag(cellCentre(step, 1) + juce::Point<float>(3.0f, 3.0f)); // within the same cell
        EXPECT_EQ(publishedRowAt(step), 1) << "painted and published at once, step " << step;
    }
    // Over the excluded line the step is not painted; step 6 keeps the row it had before.
    drag(cellCentre(6, 2));                      // over the excluded row
    drag(cellCentre(7, 0));                      // down to silence
    drag({ width + 80.0f, cellCentre(0, 1).y }); // out on the right
    drag({ cellCentre(10, 0).x, -40.0f });       // out above
    drag({ -30.0f, cellCentre(0, 1).y });        // out on the left
    panel().mouseUp(mouseEventAt(panel(), { -30.0f, 10.0f }, {}));
    drag(cellCentre(12, 1)); // after the release: nothing

    // One notice for the whole drag, even though cells changed on many of its moves.
    EXPECT_EQ(notices.stateChanges, 1);
    for (int step = 0; step <= 5; ++step)
        EXPECT_EQ(rowAt(step), 1) << step;
    EXPECT_EQ(rowAt(6), 0) << "the excluded row is skipped";
    EXPECT_EQ(rowAt(7), 0);
    EXPECT_EQ(rowAt(15), 1) << "outside the panel: the nearest cell";
    EXPECT_EQ(rowAt(10), 0) << "above the panel: the first line";
    EXPECT_EQ(rowAt(0), 1);
    EXPECT_EQ(rowAt(12), 0);
    EXPECT_GE(shell->editorRepaintRequests, 7);
}

// A panel with no width, no height or no lines forms no cell: no gesture
// reaches the model, the slot or the host.
TEST_F(GridTest, NoCellWithoutSizeOrLines)
{
    addGateOnRow("Kick", 31, 0);
    showShell();
    const auto left = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
    const auto before = publishedRowAt(0);

    // The three sizes are no width and no height, no width only, and no height only.
    for (const auto size : { juce::Point<int>(0, 0), { 0, 200 }, { 300, 0 } })
    {
        panel().setSize(size.x, size.y);
        for (const auto mods : { left, left.withFlags(juce::ModifierKeys::altModifier) })
        {
            for (const auto at : { juce::Point<float>(0.0f, 0.0f), { 5.0f, 5.0f } })
            {
                panel().mouseDown(mouseEventAt(panel(), at, mods));
                // The drag goes to twice the press point, so it also tries to leave the first
                // cell.
                panel().mouseDrag(mouseEventAt(panel(), at * 2.0f, mods));
                panel().mouseUp(mouseEventAt(panel(), at, {}));
                panel().mouseDoubleClick(mouseEventAt(panel(), at, mods, 2));
            }
        }
        // Items 1, 8 and 9 (Silence step, Loop sequence from here, Lock cell) act on a step. They
        // are sent with the -1 the panel reports when it has no width. At 300 x 0 the step is 0,
        // so they are not sent.
        if (const int step = panel().stepAtX(5.0f); step < 0) // no width: a menu there has no step
            for (const int item : { 1, 8, 9 })
                panel().handleCellMenuResult(item, step, 0);
    }
    panel().setSize(300, 200);
    // A normal size but no lines: a press and a double click must still find no cell.
    panel().rowList.clear();
    panel().mouseDown(mouseEventAt(panel(), { 10.0f, 10.0f }, left));
    panel().mouseDoubleClick(mouseEventAt(panel(), { 10.0f, 10.0f }, left, 2));

    EXPECT_EQ(notices.stateChanges, 0);
    EXPECT_EQ(publishedRowAt(0), before);
    // No Alt-click locked any cell.
    for (int step = 0; step < kMaxSteps; ++step)
        EXPECT_FALSE(model().fields().cellLocks[static_cast<std::size_t>(step)]) << step;
}

TEST_F(GridTest, CellMenuItemsPerRowKind)
{
    addGateOnRow("Kick", 41, 0);
    addGateOnRow("Snare", 42, 1);
    p->getPatternEdits().toggleRowExcluded(2);
    showShell();

    // Each item reads as its id and text, with "(off)" added when it is disabled.
    const auto texts = [](const std::vector<MenuItemSeen>& items) {
        juce::StringArray t;
        for (const auto& item : items)
            t.add(juce::String(item.id) + " " + item.text + (item.enabled ? "" : " (off)"));
        return t.joinIntoString(", ");
    };

    // The silence line offers neither "Deactivate row" (6) nor "Release/unassign row" (7). "Unlock
    // all cells" is off while no cell is locked.
    EXPECT_EQ(texts(itemsOf(panel().buildCellMenu(3, 0))),
              "8 Loop sequence from here, 9 Lock cell, 1 Silence step, 2 Fill row, 3 Clear row, "
              "10 Unlock all cells (off), 4 Clear unlocked rows, 5 Clear sequencer");
    EXPECT_EQ(texts(itemsOf(panel().buildCellMenu(3, 1))),
              "8 Loop sequence from here, 9 Lock cell, 1 Silence step, 2 Fill row, 3 Clear row, 6 Deactivate row, "
              "7 Release/unassign row, 10 Unlock all cells (off), 4 Clear unlocked rows, 5 Clear sequencer");

    p->getPatternEdits().lockStepToRow(3, 1);
    const auto onExcludedRow = itemsOf(panel().buildCellMenu(3, 2));
    EXPECT_EQ(onExcludedRow[1].text, "Unlock cell");
    EXPECT_EQ(onExcludedRow[5].text, "Activate row");
    EXPECT_TRUE(onExcludedRow[7].enabled) << "Unlock all cells, with a cell locked";
}

// Each result of the cell menu goes through the function the menu's callback
// calls, and reaches the model, the slot and the host like the gesture.
TEST_F(GridTest, CellMenuResultsReachTheModel)
{
    addGateOnRow("Kick", 51, 0);
    addGateOnRow("Snare", 52, 1);
    showShell();
    const auto setRows = [&](std::initializer_list<int> rows) {
        int step = 0;
        for (const int row : rows)
            p->setStepRow(step++, row, {});
    };

    const struct
    {
        const char* what;
        int result, step, row;
        std::vector<int> rows; // steps 0..3 afterwards
        int notices;
    } cases[] = {
        { "dismissed", 0, 1, 1, { 1, 2, 1, 2 }, 0 },
        { "Silence step", 1, 1, 1, { 1, 0, 1, 2 }, 1 },
        { "Fill row", 2, 0, 2, { 2, 2, 2, 2 }, 1 },
        { "Clear row", 3, 0, 1, { 0, 2, 0, 2 }, 1 },
        { "Clear unlocked rows", 4, 0, 0, { 0, 0, 0, 0 }, 1 },
        { "Clear sequencer", 5, 0, 0, { 0, 0, 0, 0 }, 1 },
        { "Loop sequence from here", 8, 1, 0, { 1, 2, 1, 2 }, 1 },
        { "Lock cell", 9, 2, 2, { 1, 2, 2, 2 }, 1 },
    };
    for (const auto& c : cases)
    {
        // Locks are cleared and steps 0 to 3 are reset to rows 1, 2, 1, 2 before each case, so
        // each expected list differs from that start only by the one result.
        p->clearStepLocks({});
        setRows({ 1, 2, 1, 2 });
        notices.stateChanges = 0;

        panel().handleCellMenuResult(c.result, c.step, c.row);
        for (int step = 0; step < 4; ++step)
        {
            EXPECT_EQ(rowAt(step), c.rows[static_cast<std::size_t>(step)]) << c.what << ", step " << step;
            EXPECT_EQ(publishedRowAt(step), c.rows[static_cast<std::size_t>(step)]) << c.what << ", step " << step;
        }
        EXPECT_EQ(notices.stateChanges, c.notices) << c.what;
    }
    // The lock from the last case stays. Only steps 0 to 3 are reset, so step 9 still shows the
    // loop made in the earlier case.
    EXPECT_TRUE(model().fields().cellLocks[2]);
    EXPECT_EQ(rowAt(9), 2) << "the loop repeats steps 0..1 over every later step";

    // Item 10, "Unlock all cells", clears the lock on step 2.
    panel().handleCellMenuResult(10, 0, 0);
    EXPECT_FALSE(model().fields().cellLocks[2]);

    panel().handleCellMenuResult(6, 0, 2);
    EXPECT_TRUE(p->getModel().isRowExcluded(2));
    EXPECT_EQ(linkLoad(slot().rows[1].excluded), 1);

    // A right click opens the menu; dismissed, it changes nothing.
    notices.stateChanges = 0;
    const auto right = juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier);
    panel().mouseDown(mouseEventAt(panel(), cellCentre(1, 1), right));
    pumpMessages(20);
    // dismissAllActiveMenus returns true only if the right click had opened a menu.
    EXPECT_TRUE(juce::PopupMenu::dismissAllActiveMenus());
    pumpMessages(20);
    EXPECT_EQ(notices.stateChanges, 0);
    EXPECT_FALSE(panel().isDragging());
}
} // namespace
