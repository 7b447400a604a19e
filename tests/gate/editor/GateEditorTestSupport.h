#pragma once

// Gate editors on a shared block of their own (the gate tests' fixture), with
// their refresh timers stopped so that each test refreshes when it wants;
// what a user does reaches them as it would from the window: a list choice
// as the list's own change message, a click through the button.

#include "gate/GateTestSupport.h"
#include "support/CorvaneSendEditorTestAccess.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

struct GateEditorTest : GateTest
{
    std::unique_ptr<CorvaneSendEditor> makeEditor(CorvaneSendProcessor& gate, bool onDesktop = false);

    // A user's choice in a list: the list selects the item and sends its
    // change message, which the message loop then delivers.
    static void choose(juce::ComboBox& combo, int id);

    // A gate assigned as the sequencer or another editor would.
    std::unique_ptr<CorvaneSendProcessor> makeGateOn(int slot, int row, const juce::String& name);
};

// One item of a list as the user sees it; a separator has id 0.
struct ListItem
{
    int id = 0;
    juce::String text;
    bool enabled = true;

    bool operator==(const ListItem&) const = default;
};

std::vector<ListItem> itemsOf(juce::ComboBox& combo);
void PrintTo(const ListItem& item, std::ostream* out);

// The component's bounds in `editor`'s coordinates.
juce::Rectangle<int> boundsIn(juce::Component& editor, juce::Component& component);
