#pragma once

// The grid area of the sequencer editor: the row-label column and the step
// grid side by side, the row list they show, and the callbacks through which
// their gestures become edits. Each callback calls one engine function of the
// processor, which changes the model, mirrors it into the slot at once and
// tells the host (one notice per gesture; a drag only at its first cell).
//
// Threads: message thread only. The editor window owns it for its whole life:
// it refreshes it whenever the row list may have changed (its row poll, the
// processor's change signal, a reset) and repaints itself when `onRepaintRequest` asks.

#include "GridRowLabels.h"
#include "SequencerGridPanel.h"

#include "look/CorvaneLookAndFeel.h"
#include "sequencer/engine/CorvaneMainProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class SequencerGridComponent : public juce::Component
{
public:
    // Set by the editor: repaint the whole editor (after cell edits and a loop).
    std::function<void()> onRepaintRequest;

    SequencerGridComponent(CorvaneMainProcessor& processor, const SequencerModel& model,
                           CorvaneLookAndFeel& lookAndFeel);
    ~SequencerGridComponent() override;

    // Takes the model's row list, hands it to the grid and the labels, repaints.
    void refresh();
    // The same without the repaint.
    void reloadRows();
    // Hands the row list to the grid and rebuilds the labels.
    void pushRowsToPanel();

    // The editor dims the grid while the gates are bypassed.
    SequencerGridPanel& getPanel() noexcept { return *panel; }

    void paint(juce::Graphics&) override {}
    void resized() override;

private:
    // Tests read the row list the grid shows and reach its labels through
    // the editor's door (tests/support).
    friend struct CorvaneMainEditorTestAccess;

    void wirePanel();
    void wireRowLabels();
    // Asks before a row's gate is released, then releases that gate only.
    void confirmRelease(int row);
    void repaintAfterCellEdit();

    CorvaneMainProcessor& processor;
    const SequencerModel& model;
    // The labels go before the grid, whose row names they show.
    std::unique_ptr<SequencerGridPanel> panel;
    std::unique_ptr<GridRowLabels> rowLabels;
    std::vector<int> rowList;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SequencerGridComponent)
};
