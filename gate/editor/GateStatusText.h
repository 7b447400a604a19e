#pragma once

// What the gate editor's status line says about the gate's link, and the
// sentence that all rows of a sequencer are in use. Message thread only: the
// block is read with plain loads, names through their sequence counters.

#include "shared/link/LinkContext.h"

#include <juce_graphics/juce_graphics.h>

struct GateStatusLine
{
    juce::String text;
    juce::Colour colour;
};

// "All 3 rows of Corvane Free are in use"; "All 64 rows are in use" from 64 up.
juce::String allRowsInUseText(int rowCount);

// The first rule that holds: linked (slot 0..15 and row 0..63); no gate
// entry; no sequencer; a free row on some sequencer; all rows in use.
GateStatusLine describeGateLink(LinkContext& context, int gateEntryIndex, int linkedSlot, int linkedRow);
