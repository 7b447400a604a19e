/*
 * Draws the step grid and turns mouse gestures and a right-click menu into calls of callbacks that
 * the owner sets. Cell sizes come from dividing the width by the model's step count and the height
 * by rowList, which the owner writes. A click starts a drag whose later cells fire only when the
 * cell changes, and a double click fires its own callback. Alt+click and the lock items edit the
 * pattern directly. A 50 ms timer and each resize call onRowsChanged, and painting colours each
 * cell from the step's displayed row.
 */
#include "SequencerGridPanel.h"

#include "GridLines.h"
#include "GridPainting.h"

#include "look/Theme.h"
#include "look/ThemeFonts.h"

#include <cmath>

namespace
{
// The owner hears onRowsChanged every 50 ms, whether or not the row list changed.
constexpr int kTimerMillis = 50;

// Ids start at 1 because a dismissed menu answers 0.
enum CellMenuItem
{
    kSilenceStep = 1,
    kFillRow = 2,
    kClearRow = 3,
    kClearUnlockedRows = 4,
    kClearSequencer = 5,
    kToggleRowExcluded = 6,
    kReleaseRow = 7,
    kLoopFromStep = 8,
    kToggleCellLock = 9,
    kUnlockAllCells = 10
};

// The index of the cell of `count` cells over `extent` pixels under `position`,
// taken to the nearest cell outside them; -1 when there is no cell or no
// extent to divide, so no index is formed from a division by zero.
int cellIndexAt(float position, int extent, int count)
{
    if (count <= 0 || extent <= 0 || ! std::isfinite(position))
        return -1;

    // Example: 200 pixels over 16 steps gives cells of 12.5. x = 130 gives 10.4, truncated to 10;
    // x = -5 gives 0; x = 250 gives 20, which is clamped to 15.
    const float cellSize = static_cast<float>(extent) / static_cast<float>(count);
    const float index = std::trunc(position / cellSize);
    return static_cast<int>(juce::jlimit(0.0f, static_cast<float>(count - 1), index));
}

// Calls a std::function only when it holds a target, so unset callbacks are skipped; the arguments
// are passed by value.
template <typename Callback, typename... Args>
void callIfSet(const Callback& callback, Args... args)
{
    if (callback)
        callback(args...);
}
} // namespace

SequencerGridPanel::SequencerGridPanel(const SequencerModel& m, CorvaneMainProcessor& p) : processor(p), model(m)
{
    startTimer(kTimerMillis);
}

SequencerGridPanel::~SequencerGridPanel() { stopTimer(); }

// The step count is the length of the model's row lane.
int SequencerGridPanel::numSteps() const noexcept { return static_cast<int>(model.fields().rowLane.size()); }

int SequencerGridPanel::stepAtX(float x) const { return cellIndexAt(x, getWidth(), numSteps()); }

int SequencerGridPanel::rowAtY(float y) const { return cellIndexAt(y, getHeight(), static_cast<int>(rowList.size())); }

// With no rows or no height, row value 0 (the Silence row) stands in for the row under y.
int SequencerGridPanel::rowValueAtY(float y) const
{
    const int index = rowAtY(y);
    return index >= 0 ? rowList[static_cast<std::size_t>(index)] : 0;
}

std::optional<SequencerGridPanel::Cell> SequencerGridPanel::cellAt(juce::Point<float> position) const
{
    const int step = stepAtX(position.x);
    const int index = rowAtY(position.y);
    if (step < 0 || index < 0)
        return std::nullopt;

    const int row = rowList[static_cast<std::size_t>(index)];
    // Row values outside 0..kMaxRows give no cell, so no callback ever receives such a value.
    if (row < 0 || row > kMaxRows)
        return std::nullopt;

    return Cell { step, row };
}

// ---- mouse -----------------------------------------------------------------

void SequencerGridPanel::mouseDown(const juce::MouseEvent& e)
{
    // The second press of a double click is skipped, so it does not also act as a click;
    // mouseDoubleClick handles it.
    if (e.getNumberOfClicks() >= 2)
        return; // mouseDoubleClick follows

    // The right button opens the menu anywhere, even off the cells.
    if (e.mods.isRightButtonDown())
    {
        showCellMenu(e.getPosition());
        return;
    }

    const auto cell = cellAt(e.position);
    if (! cell)
        return;

    // Alt+click locks the step to the row through the pattern edits, with no notice text and no
    // drag.
    if (e.mods.isAltDown())
    {
        processor.getPatternEdits().lockStepToRow(cell->step, cell->row);
        repaint();
        return;
    }

    // A click on an excluded row neither edits nor starts a drag.
    if (model.isRowExcluded(cell->row))
        return;

    // The click tells the host; the cells the drag paints after it do not.
    dragging = true;
    lastDragStep = cell->step;
    lastDragRow = cell->row;
    callIfSet(onCellClicked, cell->step, cell->row);
}

void SequencerGridPanel::mouseDrag(const juce::MouseEvent& e)
{
    if (! dragging)
        return;

    const auto cell = cellAt(e.position);
    // A point off the grid, on an excluded row or still in the last cell fires nothing, so each
    // cell fires at most once per entry.
    if (! cell || model.isRowExcluded(cell->row) || (cell->step == lastDragStep && cell->row == lastDragRow))
        return;

    lastDragStep = cell->step;
    lastDragRow = cell->row;
    callIfSet(onCellDragged, cell->step, cell->row);
}

void SequencerGridPanel::mouseUp(const juce::MouseEvent&)
{
    // -1 matches no cell, so the next drag's first cell always counts.
    dragging = false;
    lastDragStep = lastDragRow = -1;
}

void SequencerGridPanel::mouseDoubleClick(const juce::MouseEvent& e)
{
    // A double click toggles even on an excluded row, since no exclusion check is made here.
    if (const auto cell = cellAt(e.position))
        callIfSet(onCellDoubleClicked, cell->step, cell->row);
}

void SequencerGridPanel::mouseExit(const juce::MouseEvent&)
{
    if (! dragging)
        repaint();
}

// ---- cell menu -------------------------------------------------------------

juce::PopupMenu SequencerGridPanel::buildCellMenu(int step, int row) const
{
    const auto& cellLocks = model.fields().cellLocks;
    // A step that isStoredStep rejects (including -1) reads as unlocked, and cellLocks is not
    // indexed for it.
    const bool cellLocked = isStoredStep(step) && cellLocks[static_cast<std::size_t>(step)];
    const bool anyCellLocked = std::any_of(cellLocks.begin(), cellLocks.end(), [](bool l) { return l; });

    juce::PopupMenu menu;
    menu.addItem(kLoopFromStep, "Loop sequence from here");
    menu.addItem(kToggleCellLock, cellLocked ? "Unlock cell" : "Lock cell");
    menu.addItem(kSilenceStep, "Silence step");
    menu.addSeparator();
    menu.addItem(kFillRow, "Fill row");
    menu.addItem(kClearRow, "Clear row");
    // Only row values above 0 can be deactivated or released; the Silence row has neither item.
    if (row > 0)
    {
        menu.addItem(kToggleRowExcluded, model.isRowExcluded(row) ? "Activate row" : "Deactivate row");
        menu.addItem(kReleaseRow, "Release/unassign row");
    }
    menu.addSeparator();
    // Disabled when no cell is locked.
    menu.addItem(kUnlockAllCells, "Unlock all cells", anyCellLocked);
    menu.addItem(kClearUnlockedRows, "Clear unlocked rows");
    menu.addItem(kClearSequencer, "Clear sequencer");
    return menu;
}

void SequencerGridPanel::showCellMenu(juce::Point<int> position)
{
    // The step and row of the click, whatever changes while the menu is open.
    const int step = stepAtX(static_cast<float>(position.x));
    const int row = rowValueAtY(static_cast<float>(position.y));
    // The menu is anchored to a one-pixel screen area at the click point.
    const auto onScreen = localPointToGlobal(position);

    buildCellMenu(step, row).showMenuAsync(
        juce::PopupMenu::Options().withTargetScreenArea({ onScreen.x, onScreen.y, 1, 1 }),
        [panel = juce::Component::SafePointer<SequencerGridPanel>(this), step, row](int result) {
            if (panel != nullptr)
                panel->handleCellMenuResult(result, step, row);
        });
}

void SequencerGridPanel::handleCellMenuResult(int result, int step, int row)
{
    // A menu opened where no step is (a panel without width) edits no step.
    const bool hasStep = step >= 0;

    switch (result)
    {
    case kSilenceStep:
        if (hasStep)
            callIfSet(onSilenceStep, step, row);
        break;
    // Row and pattern actions need no step, so they run even for a menu opened where no step is.
    case kFillRow: callIfSet(onFillRow, row); break;
    case kClearRow: callIfSet(onClearRow, row); break;
    case kClearUnlockedRows: callIfSet(onClearUnlockedRows); break;
    case kClearSequencer: callIfSet(onClearAllRows); break;
    case kToggleRowExcluded: callIfSet(onToggleRowExcluded, row); break;
    case kReleaseRow: callIfSet(onReleaseRow, row); break;
    case kLoopFromStep:
        if (hasStep)
            callIfSet(onLoopFromStep, step);
        break;
    case kToggleCellLock:
        processor.getPatternEdits().toggleStepLockOnRow(step, row);
        repaint();
        break;
    case kUnlockAllCells:
        // Unlocking every cell goes through the processor with a notice text, unlike the
        // single-cell toggle above.
        processor.clearStepLocks("Unlock all cells");
        repaint();
        break;
    default: break; // 0: dismissed
    }
}

// ---- row names -------------------------------------------------------------

std::vector<GridRowLabel> SequencerGridPanel::rowNameList()
{
    std::vector<GridRowLabel> names;
    // A slot index below 0 gives an empty list, so no labels are shown.
    if (processor.getSlotIndex() < 0)
        return names;

    for (const int v : rowList)
    {
        GridRowLabel label;
        // Row value 0 is the Silence row: it has no track and is never marked excluded or locked.
        if (v == 0)
        {
            label.name = "Silence";
        }
        else
        {
            label.track = processor.getGateRoster().findTrackOnRow(v - 1); // none for a value that is no row
            label.name = label.track ? label.track->name : juce::String("Unassigned");
            label.excluded = model.isRowExcluded(v);
            label.locked = model.isRowLocked(v);
        }
        names.push_back(std::move(label));
    }
    return names;
}

void SequencerGridPanel::notifyRowsChanged() { callIfSet(onRowsChanged, processor.getSlotIndex()); }

void SequencerGridPanel::resized() { notifyRowsChanged(); }

void SequencerGridPanel::timerCallback() { notifyRowsChanged(); }

// ---- painting --------------------------------------------------------------

void SequencerGridPanel::paint(juce::Graphics& g)
{
    const int n = numSteps();
    const int r = static_cast<int>(rowList.size());

    // Without rows, a hint replaces the grid, whatever the step count.
    if (r == 0)
    {
        g.setColour(Theme::textDim);
        g.setFont(Theme::Fonts::getFont(12.0f, 400.0f));
        g.drawText("No Unit plugins detected. Add Corvane Unit to tracks.", getLocalBounds(),
                   juce::Justification::centred, true);
        return;
    }
    // With rows but no steps, nothing is drawn.
    if (n == 0)
        return;

    const float cw = static_cast<float>(getWidth()) / static_cast<float>(n);
    const float ch = static_cast<float>(getHeight()) / static_cast<float>(r);

    // What each step plays now, read once per column.
    std::vector<int> shown(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j)
        shown[static_cast<std::size_t>(j)] = processor.getDisplayedStepRow(j);

    // A linear search in the row list, used only to find orphans.
    const auto inRowList = [this](int v) { return std::find(rowList.begin(), rowList.end(), v) != rowList.end(); };
    const auto& fields = model.fields();
    // -1 when stopped, so no column is brightened.
    const int playheadStep = fields.playing ? fields.currentStep.load() : -1;
    const bool legato = fields.legatoMode;

    for (int j = 0; j < n; ++j)
    {
        const int showing = shown[static_cast<std::size_t>(j)];
        const bool cellLocked = j < kMaxSteps && fields.cellLocks[static_cast<std::size_t>(j)];

        for (int i = 0; i < r; ++i)
        {
            const int v = rowList[static_cast<std::size_t>(i)];
            const juce::Rectangle<float> cell { j * cw + 1.0f, i * ch + 1.0f, juce::jmax(cw - 2.0f, 0.0f),
                                                juce::jmax(ch - 2.0f, 0.0f) };

            const bool rowLocked = v >= 1 && model.isRowLocked(v);
            // An orphan is a step playing a row value that is missing from the list; it is shown
            // in the Silence row. Example: list {0, 1, 2} and step plays 5, so that step's Silence
            // cell is purple and its other cells are inactive.
            const bool orphan = v == 0 && showing > 0 && ! inRowList(showing);
            const bool active = orphan || showing == v;
            const bool lockMark = cellLocked && active;

            // Precedence: orphan, then inactive, then a locked row without this cell's lock mark,
            // then an excluded row, then an assigned row, then the Silence row.
            juce::Colour fill = orphan    ? Theme::purple
                : ! active                ? Theme::faintFill
                : rowLocked && ! lockMark ? Theme::mutedRed
                : model.isRowExcluded(v)  ? juce::Colour(0x0fffffffu)
                : v != 0                  ? Theme::cellBlue
                                          : Theme::cellDeepBlue;
            // Applied after the choice, so the playhead column brightens whatever colour the cell
            // has.
            if (j == playheadStep)
                fill = brightenForPlayhead(fill, active);

            g.setColour(fill);
            g.fillRoundedRectangle(cell, 2.0f);

            if (! active)
                continue;

            // Legato: the gap to the next step is covered when it plays on,
            // unless its gate ends early.
            if (! orphan && legato && j + 1 < n && showing >= 0 && shown[static_cast<std::size_t>(j + 1)] == showing)
            {
                const int gateSteps = fields.numGateSteps;
                // The step's gate length comes from wrapping the step by the gate lane's length
                // and then by numGateSteps: j = 10 with a lane of 8 and 3 gate steps reads entry
                // (10 % 8) % 3 = 2. With no gate steps or an empty lane it is 1.
                const float g01 = gateSteps > 0 && ! fields.gateLane.empty()
                    ? fields
                          .gateSteps[static_cast<std::size_t>((j % static_cast<int>(fields.gateLane.size()))
                                                              % gateSteps)]
                          .gateLength.load()
                    : 1.0f;
                // Maps the 0..1 gate length into gateRangeMin..gateRangeMax.
                const float gate = fields.gateRangeMin + (fields.gateRangeMax - fields.gateRangeMin) * g01;
                // The Silence row, an empty gate lane or a gate of 0.999 or more bridges the gap
                // with a 6-pixel bar that starts 2 pixels inside the cell's right edge.
                if (showing == 0 || fields.gateLane.empty() || gate >= 0.999f)
                    g.fillRect(cell.getRight() - 2.0f, cell.getY(), 6.0f, cell.getHeight());
            }

            // At most one mark per cell: the cell lock first, then row hatching, then the orphan
            // outline.
            if (lockMark)
                drawCellLockMark(g, cell);
            else if (rowLocked)
                drawRowLockHatching(g, cell);
            else if (orphan)
                drawOrphanOutline(g, cell);
        }
    }

    // Grid lines run down to the last row only; their step positions are scaled by the cell width.
    const float bottom = static_cast<float>(r) * ch;
    for (const auto& line : computeGridLines(model, n))
        drawGridLine(g, static_cast<float>(line.position) * cw, bottom, line.isBar, line.onStepBoundary);
}
