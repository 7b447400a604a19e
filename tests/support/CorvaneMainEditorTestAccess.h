#pragma once

// The tests' one way into the sequencer editor's parts: the window's controls
// and what it opened, the toolbar's controls, the rows the grid and its
// labels show, a colour swatch's colour, and where the manual is looked for.
// Reached by `internals(editor)`, `internals(toolbar)` and so on.

#include "sequencer/editor/ColorSwatchItem.h"
#include "sequencer/editor/CorvaneMainEditor.h"
#include "sequencer/editor/GridRowLabels.h"
#include "sequencer/editor/SequencerGridComponent.h"
#include "sequencer/editor/ToolbarPanel.h"
#include "sequencer/editor/UserManualLocation.h"

#include <vector>

struct CorvaneMainEditorTestAccess
{
    CorvaneMainEditor& editor;

    ToolbarPanel& getToolbar() const { return *editor.toolbar; }
    SequencerGridComponent& getGrid() const { return *editor.grid; }
    GridRowLabels& getRowLabels() const { return *editor.grid->rowLabels; }
    WordmarkComponent& getWordmark() const { return editor.wordmark; }
    NoKeyTextButton& getOptionsButton() const { return editor.optionsButton; }
    NoKeyTextButton& getGapsButton() const { return editor.gapsButton; }
    NoKeyTextButton& getRepeatsButton() const { return editor.repeatsButton; }
    NoKeyTextButton& getGridStepButton() const { return editor.gridStepButton; }
    juce::TooltipWindow* getTooltipWindow() const { return editor.tooltipWindow.get(); }
    juce::Component::SafePointer<AboutDialog> getAboutDialog() const { return editor.aboutDialog; }
    juce::Component::SafePointer<juce::AlertWindow> getRenameWindow() const { return editor.renameWindow; }
    CorvaneLookAndFeel& getEditorLookAndFeel() const { return editor.editorLookAndFeel; }

    struct Toolbar
    {
        ToolbarPanel& toolbar;

        StepValueBox& getStepBox() const { return *toolbar.stepBox; }
        SegIconTextButton& getRandomizeButton() const { return toolbar.randomizeButton; }
        SegIconTextButton& getResetButton() const { return toolbar.resetButton; }
        SegIconTextButton& getBypassButton() const { return toolbar.bypassButton; }
        SegIconTextButton& getClaimButton() const { return toolbar.claimButton; }
        SegIconTextButton& getReleaseButton() const { return toolbar.releaseButton; }
        juce::Label& getGridLabel() const { return toolbar.gridLabel; }
        juce::Label& getStepsLabel() const { return toolbar.stepsLabel; }
    };

    struct Grid
    {
        SequencerGridComponent& grid;

        const std::vector<int>& getRowList() const { return grid.rowList; }
        GridRowLabels& getRowLabels() const { return *grid.rowLabels; }
    };

    struct RowLabels
    {
        GridRowLabels& labels;

        const std::vector<GridRowLabel>& getRows() const { return labels.labels; }
        // The line being renamed, -1 when none is.
        int getEditingRow() const { return labels.editingRow; }
    };

    struct Swatch
    {
        SequencerMenus::ColorSwatchItem& swatch;

        std::uint32_t getColour() const { return swatch.colour; }
    };

    // The manual is looked for in `folder` instead of the system's data
    // folder; an empty File restores the system's.
    static void setManualFolder(const juce::File& folder) { UserManualLocation::folderOverride = folder; }
};

inline CorvaneMainEditorTestAccess internals(CorvaneMainEditor& editor) { return { editor }; }

inline CorvaneMainEditorTestAccess::Toolbar internals(ToolbarPanel& toolbar) { return { toolbar }; }

inline CorvaneMainEditorTestAccess::Grid internals(SequencerGridComponent& grid) { return { grid }; }

inline CorvaneMainEditorTestAccess::RowLabels internals(GridRowLabels& labels) { return { labels }; }

inline CorvaneMainEditorTestAccess::Swatch internals(SequencerMenus::ColorSwatchItem& swatch) { return { swatch }; }
