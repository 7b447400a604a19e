#pragma once

// One line of the grid's row-name column: built by the grid panel from its
// row list and the gates in the shared block, shown by the row labels.

#include "sequencer/engine/CorvaneMainProcessor.h"

#include <optional>

struct GridRowLabel
{
    juce::String name;               // the row's own name: "Silence", its gate's stored name or "Unassigned"
    bool locked = false;             // a padlock in front
    bool excluded = false;           // shown in square brackets
    std::optional<TrackOnRow> track; // the gate the name belongs to, while a gate holds the row

    // What the column shows, before upper-casing. Only the display is
    // decorated: a rename starts from `name`.
    juce::String displayText() const { return excluded ? "[" + name + "]" : name; }
};
