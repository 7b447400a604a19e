/*
 * Samples a custom envelope shape into the state's table, with one quadratic Bezier for each pair
 * of points, and records the x of the first and last points at the shape's peak. It also finds the
 * plateau: the longest run of table entries at the table's highest value, kept as the first and
 * last index of that run.
 */
#include "GateEngine.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
// Quadratic Bezier segment from (x0, y0) to (x1, y1) with the control point
// placed by the segment's curve and tension, evaluated where x(t) = a.
float bezierAt(float a, float x0, float y0, float x1, float y1, float curve, float tension) noexcept
{
    const float cx = x0 + curve * (x1 - x0);
    const float cy = std::clamp(y0 + (y1 - y0) * curve + tension, 0.0f, 1.0f);

    const float A = x0 - 2.0f * cx + x1;
    const float B = 2.0f * (cx - x0);
    const float C = x0 - a;

    float t = 0.0f;
    if (std::fabs(A) < 0.000001f)
        t = std::fabs(B) > 0.000000001f ? -C / B : 0.0f;
    else
        t = (std::sqrt(std::max(0.0f, B * B - 4.0f * A * C)) - B) / (2.0f * A);

    t = std::clamp(t, 0.0f, 1.0f);
    const float u = 1.0f - t;
    return std::clamp(u * u * y0 + 2.0f * t * u * cy + t * t * y1, 0.0f, 1.0f);
}
} // namespace

void buildShapeTable(const EnvelopeShape& shape, GateEnvelopeState& state) noexcept
{
    const int count = std::clamp(static_cast<int>(shape.pointCount), 2, kMaxShapePoints);

    int s = 0;
    for (int j = 0; j <= kShapeTableIntervals; ++j)
    {
        const float a = static_cast<float>(j) / static_cast<float>(kShapeTableIntervals);
        while (s < count - 2 && a > shape.x[s + 1])
            ++s;

        const float x0 = shape.x[s];
        const float x1 = shape.x[s + 1];
        const float y0 = shape.y[s];
        const float y1 = shape.y[s + 1];

        state.shapeTable[j] = x1 - x0 <= 0.000001f ? y1 : bezierAt(a, x0, y0, x1, y1, shape.curve[s], shape.tension[s]);
    }

    float peak = 0.0f;
    for (int i = 0; i < count; ++i)
        peak = std::max(peak, shape.y[i]);

    state.firstPeakX = 0.0f;
    state.lastPeakX = 1.0f;
    bool found = false;
    for (int i = 0; i < count; ++i)
    {
        if (shape.y[i] >= peak - 0.0001f)
        {
            if (! found)
                state.firstPeakX = shape.x[i];
            state.lastPeakX = shape.x[i];
            found = true;
        }
    }

    // Equality is exact, so only entries holding the very same float as the maximum join a run.
    state.plateauLevel = *std::max_element(std::begin(state.shapeTable), std::end(state.shapeTable));
    state.plateauFrom = state.plateauTo = 0;
    for (int j = 0, runStart = -1; j <= kShapeTableIntervals; ++j)
    {
        if (state.shapeTable[j] != state.plateauLevel)
        {
            runStart = -1;
            continue;
        }
        if (runStart < 0)
            runStart = j;
        // Only a strictly longer run replaces the kept one, so among equal runs the earliest
        // stays; a run of one entry never moves plateauFrom and plateauTo from 0.
        if (j - runStart > state.plateauTo - state.plateauFrom)
        {
            state.plateauFrom = runStart;
            state.plateauTo = j;
        }
    }
}
