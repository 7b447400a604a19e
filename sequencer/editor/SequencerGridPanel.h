#pragma once

// The step grid of the sequencer editor: one column per step of the row lane,
// one line per entry of its row list (silence first, then the gate rows), a
// cell where they meet. It draws what each step plays as the gates hear it,
// the playhead column, legato joins, cell and row locks, steps whose row has
// no line, and the beat and bar lines; and it turns mouse gestures and its
// cell menu into edits. Each gesture calls one named engine function,
// directly (the cell locks) or through a callback its owner sets.
//
// Threads: message thread only; it reads the model and the shared block and
// writes nothing itself. Every 50 ms it asks its owner to rebuild the row
// names, so gate renames show at once.

#include "GridRowLabel.h"

#include "sequencer/engine/CorvaneMainProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

class SequencerGridPanel : public juce::Component, private juce::Timer
{
public:
    // Edits the owner carries out: "step" is a step of the row lane, "row" a
    // row value as in `rowList` (0 silence, 1..64).
    std::function<void(int step, int row)> onCellClicked;       // a plain click; starts drag painting
    std::function<void(int step, int row)> onCellDragged;       // the drag entered another cell
    std::function<void(int step, int row)> onCellDoubleClicked; // a double click
    std::function<void(int step, int row)> onSilenceStep;       // menu "Silence step"
    std::function<void(int row)> onFillRow;                     // menu "Fill row"
    std::function<void(int row)> onClearRow;                    // menu "Clear row"
    std::function<void(int step)> onLoopFromStep;               // menu "Loop sequence from here"
    std::function<void()> onClearUnlockedRows;                  // menu "Clear unlocked rows"
    std::function<void()> onClearAllRows;                       // menu "Clear sequencer"
    std::function<void(int row)> onReleaseRow;                  // menu "Release/unassign row"
    std::function<void(int row)> onToggleRowExcluded;           // menu "Deactivate row" / "Activate row"
    // The row names may have changed (resize, every tick, a new row list).
    std::function<void(int slotIndex)> onRowsChanged;

    // Its cell menu draws with JUCE's default look-and-feel, which the editor
    // window makes its own while it is open; the cells draw with the theme.
    SequencerGridPanel(const SequencerModel& model, CorvaneMainProcessor& processor);
    ~SequencerGridPanel() override;

    // The lines of the grid, top to bottom, as row values; its owner replaces it.
    std::vector<int> rowList { 0 };

    // Hit mapping: the step (0..n-1) under x and the index into `rowList`
    // under y, positions outside the panel taken to the nearest edge; -1 when
    // there is no step or line, or the panel has no width or height.
    int stepAtX(float x) const;
    int rowAtY(float y) const;

    // One name per `rowList` entry; empty while the sequencer has no slot.
    std::vector<GridRowLabel> rowNameList();

    // The cell menu for a step and row value, and what its result does.
    juce::PopupMenu buildCellMenu(int step, int row) const;
    void showCellMenu(juce::Point<int> position);
    void handleCellMenuResult(int result, int step, int row);

    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void mouseDoubleClick(const juce::MouseEvent&) override;
    void paint(juce::Graphics&) override;
    void resized() override;

    bool isDragging() const noexcept { return dragging; }

private:
    struct Cell
    {
        int step = -1;
        int row = -1; // row value
    };

    void timerCallback() override;
    void notifyRowsChanged();

    int numSteps() const noexcept;
    // The cell under a position, when the position forms one.
    std::optional<Cell> cellAt(juce::Point<float> position) const;
    // The row value of the line under y; 0 without lines.
    int rowValueAtY(float y) const;

    CorvaneMainProcessor& processor;
    const SequencerModel& model;

    bool dragging = false;
    int lastDragStep = -1;
    int lastDragRow = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SequencerGridPanel)
};
