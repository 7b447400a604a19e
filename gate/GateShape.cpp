/*
 * Turns envelope shapes into gain values for the gate. fadeCurve is a fixed fade bent by one
 * number. buildShapeTable samples a custom point shape into a table and finds where its peak
 * starts and ends. customShapeEnvelope and releaseTailCurve then read that table in parts: the
 * attack up to the first peak, the hold between the peaks, and the release after the last.
 * buildShapeTable must run on a state before either of them reads it.
 */
#include "GateEngine.h"

#include <algorithm>
#include <cmath>

// Goes from 0 at x = 0 to 1 at x = 1 for any c. With c = 0 it is 1 - (1 - x)^6, with c = 0.5 it is
// the line x, and with c = 1 it is x^6. For c = 0.25 and x = 0.5 the result is 0.984 * 0.5 + 0.5 *
// 0.5 = 0.742.
float fadeCurve(float x, float c) noexcept
{
    if (c < 0.5f)
    {
        const float a = 1.0f - x;
        const float a2 = a * a;
        return (1.0f - a2 * a2 * a2) * (1.0f - 2.0f * c) + 2.0f * c * x;
    }

    const float b = 2.0f * (c - 0.5f);
    const float x2 = x * x;
    return x2 * x2 * x2 * b + (1.0f - b) * x;
}

float lookupShapeTable(const float (&table)[kShapeTableIntervals + 1], float x) noexcept
{
    const float p = std::clamp(x, 0.0f, 1.0f) * static_cast<float>(kShapeTableIntervals);
    // At x = 1, i stops at the last interval with a fraction of 1, so the last entry is returned
    // without reading past the table.
    const int i = std::min(static_cast<int>(p), kShapeTableIntervals - 1);
    return table[i] + (table[i + 1] - table[i]) * (p - static_cast<float>(i));
}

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
    // A curve of 0.5 puts the control point midway, so A is 0 and the linear root is t = (a - x0)
    // / (x1 - x0).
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
        // The cursor only moves forward, so the points are taken in order of x; the last segment
        // covers any a past its end.
        while (s < count - 2 && a > shape.x[s + 1])
            ++s;

        const float x0 = shape.x[s];
        const float x1 = shape.x[s + 1];
        const float y0 = shape.y[s];
        const float y1 = shape.y[s + 1];

        // A segment of no width is a step and takes the y1 of its upper end.
        state.shapeTable[j] = x1 - x0 <= 0.000001f ? y1
                                                   : bezierAt(a, x0, y0, x1, y1, shape.curve[s], shape.tension[s]);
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
}

float releaseTailCurve(const GateEnvelopeState& state, float fadeOutCurve, double x) noexcept
{
    const float a = static_cast<float>(std::clamp(x, 0.0, 1.0));
    if (state.customShapeOn)
        return lookupShapeTable(state.shapeTable, state.lastPeakX + (1.0f - state.lastPeakX) * a);
    return fadeCurve(1.0f - a, fadeOutCurve);
}

float customShapeEnvelope(const GateEnvelopeState& state, double t, bool tailEnabled, double minFade) noexcept
{
    const double gateSamples = state.gateSamples;
    if (t >= gateSamples)
        return 0.0f;

    const bool inAttack = state.fadeIn && t < state.attackEnd;
    const bool inRelease = state.closeAtStepEnd && ! tailEnabled && t >= state.releaseStart;

    float value = 1.0f;
    if (! inAttack && ! inRelease)
    {
        const double a = state.fadeIn ? state.attackEnd : 0.0;
        const double r = state.closeAtStepEnd ? state.releaseStart : gateSamples;
        // The hold stretches the part of the shape between the peaks over the time between attack
        // and release. With a = 100, r = 500, t = 300, firstPeakX 0.2 and lastPeakX 0.6, u is 0.5
        // and the table is read at 0.4.
        const double u = r > a ? std::clamp((t - a) / (r - a), 0.0, 1.0) : 0.0;
        value = lookupShapeTable(state.shapeTable,
                                 state.firstPeakX + static_cast<float>(u) * (state.lastPeakX - state.firstPeakX));
    }
    else
    {
        if (inAttack)
            value = lookupShapeTable(state.shapeTable, static_cast<float>(t / std::max(state.samplesPerStep, 1.0)));
        if (inRelease)
        {
            const double x = (t - state.releaseStart) / std::max(state.releaseLength, 1.0);
            const float release =
                lookupShapeTable(state.shapeTable, state.lastPeakX + (1.0f - state.lastPeakX) * static_cast<float>(x));
            value = inAttack ? std::min(value, release) : release;
        }
    }

    // Linear ramps of minFade samples cap both edges. With minFade 64 and t = 16, the value is at
    // most 0.25.
    if (minFade > 0.0)
    {
        if (state.fadeIn)
            value = std::min(value, static_cast<float>(t / minFade));
        if (state.closeAtStepEnd && ! tailEnabled)
            value = std::min(value, static_cast<float>((gateSamples - t) / minFade));
    }
    return value;
}
