#pragma once

// The grid inside a stand-in for the editor window, wired to a real
// processor as the window wires it, and mouse events handed to its parts as
// the window system would hand them.

#include "look/LookTestSupport.h"
#include "sequencer/ProcessorTestSupport.h"

#include "sequencer/editor/SequencerGridComponent.h"
#include "support/CorvaneMainEditorTestAccess.h"
#include "support/DialogTestAccess.h"
#include "support/SequencerChangeProbe.h"

#include <memory>

// What the editor window does with its grid: creates it with the processor,
// its model and the window's look, places it, hears the processor's change
// signal until it goes, and every 33 ms polls the gates' rows,
// refreshes the grid and dims it while the gates are bypassed. Like the
// window it takes no keyboard focus itself; `otherControl` stands for a
// control of the window that does (the toolbar's step box).
class GridShell : public TestEditor, private juce::Timer
{
public:
    explicit GridShell(CorvaneMainProcessor& processor);
    ~GridShell() override;

    void resized() override;

    // The poll the window runs every 33 ms, also run by tests at once.
    void pollRows();

    CorvaneMainProcessor& processor;
    std::unique_ptr<SequencerGridComponent> grid;
    juce::Component otherControl;
    int editorRepaintRequests = 0;

private:
    // What the window does with the processor's change signal.
    std::unique_ptr<SequencerChangeProbe> changes;

    void timerCallback() override { pollRows(); }
};

// A processor with its slot and a host listener, and the grid in a shell on
// the virtual display. Gates are added per test.
struct GridTest : ProcessorTest
{
    std::unique_ptr<CorvaneMainProcessor> p;
    HostNotices notices;
    std::unique_ptr<GridShell> shell;

    void SetUp() override;
    void TearDown() override;

    // A claimed gate assigned to a row of the processor's slot.
    int addGateOnRow(const juce::String& name, std::uint64_t id, int row);
    void showShell();

    SequencerGridPanel& panel() { return shell->grid->getPanel(); }
    GridRowLabels& labels() { return internals(*shell->grid).getRowLabels(); }
    SequencerModel& model() { return internals(*p).model(); }
    SequencerSlot& slot() { return slotOf(*p); }

    // The step and row value of a cell, and the centre of cell (step, line).
    std::int32_t rowAt(int step) { return model().fields().rowSteps[static_cast<std::size_t>(step)].activeRow; }
    std::int32_t publishedRowAt(int step) { return linkLoad(slot().stepValues.rowValue[step]); }
    juce::Point<float> cellCentre(int step, int line);
};

// A mouse event at `position` in `component`, as JUCE hands it to the
// component's mouse callbacks.
juce::MouseEvent mouseEventAt(juce::Component& component, juce::Point<float> position,
                              juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier, int clicks = 1);

// The items of a menu, in order (separators left out).
struct MenuItemSeen
{
    int id;
    juce::String text;
    bool enabled;
};
std::vector<MenuItemSeen> itemsOf(const juce::PopupMenu& menu);
