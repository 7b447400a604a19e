#pragma once

// The narrow column left of the step grid that names each of its lines:
// "Silence", then the name of the gate (track) on each gate row, in capitals,
// with a padlock in front of locked rows. A right click or a double click on
// a gate row opens a text field over it to rename that gate; the rename goes
// to the gate the row showed when it began, and its owner drops it when that
// gate no longer holds the row.
//
// Threads: message thread only. Its lines have the grid's height, since both
// divide the same height by the same number of entries.

#include "GridRowLabel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class GridRowLabels : public juce::Component
{
public:
    // The commit of a rename: the line as it was when the rename began (its
    // stored name and gate) and the new name, trimmed, not empty, changed.
    std::function<void(const GridRowLabel& renamed, const juce::String& newName)> onRenameRow;
    // Asked before a rename starts; unset allows every line.
    std::function<bool(int index)> canRenameRow;

    GridRowLabels();
    ~GridRowLabels() override;

    // Replaces the lines; a rename in progress keeps its field and its text.
    void setRows(const std::vector<GridRowLabel>& rows);

    // The line's area; empty for an index that is no line.
    juce::Rectangle<int> rowBounds(int index) const;

    void beginRename(int index);
    // Return and focus loss commit; Escape, or a rename begun on another
    // line, cancels.
    void endRename(bool commit);

    void mouseDown(const juce::MouseEvent&) override;
    void mouseDoubleClick(const juce::MouseEvent&) override;
    void paint(juce::Graphics&) override;
    void resized() override;

private:
    // Tests read the rows the labels show, and the line being renamed,
    // through the editor's door (tests/support); the window shows them only
    // as pixels.
    friend struct CorvaneMainEditorTestAccess;

    int rowAtY(float y) const;

    std::vector<GridRowLabel> labels;
    int editingRow = -1;
    GridRowLabel renamed; // the line being renamed, as it was when the rename began
    std::unique_ptr<juce::TextEditor> renameEditor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(GridRowLabels)
};
