#pragma once

// The beat and bar lines over the step grid, in steps from its left edge.
// Message thread (pure: reads the model's step length only).

#include "sequencer/engine/SequencerModel.h"

#include <vector>

struct GridLine
{
    double position = 0.0;       // in steps: 1.0 is the boundary after the first step
    bool isBar = false;          // every 4 beats; else a beat line
    bool onStepBoundary = false; // drawn solid; a line inside a step is dashed
};

// Bar lines first, then the beat lines that no bar line covers; none at the
// left or the right edge, and none at all for a step longer than a bar's
// lines can fall on (bars need a step of at most 4 beats, beats of at most 1).
std::vector<GridLine> computeGridLines(const SequencerModel& model, int numSteps);
