/*
 * Turns the model's step length into bar and beat line positions across the grid, in steps,
 * leaving out beat lines that coincide with a bar line.
 */
#include "GridLines.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kTolerance = 0.001;

bool isWhole(double value) noexcept
{
    return std::abs(value - std::round(value)) < kTolerance; // std::round: half away from zero
}
} // namespace

std::vector<GridLine> computeGridLines(const SequencerModel& model, int numSteps)
{
    std::vector<GridLine> lines;
    const double stepBeats = model.getStepLengthBeats();
    if (! (stepBeats > 0.0) || ! std::isfinite(stepBeats) || numSteps <= 0)
        return lines;

    const double stepsPerBar = 4.0 / stepBeats;
    const double stepsPerBeat = 1.0 / stepBeats;
    // For example, take a step of 0.25 beats and 32 steps, with kMaxSteps no smaller. Bars fall at
    // 16 and beats at 4, 8, 12, 20, 24 and 28, and the tolerance drops a line that lands on the
    // right edge.
    const double end = std::min(numSteps, kMaxSteps) - kTolerance;

    // Positions are accumulated by repeated addition, as the lines are drawn.
    if (stepsPerBar >= 1.0)
        for (double p = stepsPerBar; p < end; p += stepsPerBar)
            lines.push_back({ p, true, isWhole(p) });

    if (stepsPerBeat >= 1.0)
        for (double p = stepsPerBeat; p < end; p += stepsPerBeat)
            if (! (stepsPerBar >= 1.0 && isWhole(p / stepsPerBar)))
                lines.push_back({ p, false, isWhole(p) });

    return lines;
}
