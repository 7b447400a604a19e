#pragma once

// Drawing pieces of the step grid and its row labels, each within a given
// box in the caller's coordinates. Message thread only, like all drawing.

#include <juce_graphics/juce_graphics.h>

// A padlock in the graphics context's current colour.
void drawPadlock(juce::Graphics&, juce::Rectangle<float> box);

// A cell's fill in the playhead column: each colour channel moves toward
// white, more for a cell that plays (`active`); alpha stays.
juce::Colour brightenForPlayhead(juce::Colour fill, bool active);

// A cell locked to its row: a red outline and a small red square in its
// top-right corner.
void drawCellLockMark(juce::Graphics&, juce::Rectangle<float> cell);

// A cell on a locked row: faint diagonal lines inside its rounded outline.
void drawRowLockHatching(juce::Graphics&, juce::Rectangle<float> cell);

// A step whose row has no line of its own: a dashed violet outline.
void drawOrphanOutline(juce::Graphics&, juce::Rectangle<float> cell);

// A vertical beat or bar line at `x` down to `bottom`: solid on a step
// boundary, else dashed.
void drawGridLine(juce::Graphics&, float x, float bottom, bool isBar, bool onStepBoundary);
