#include "gate/GateEngine.h"
#include "shared/link/BlockAccess.h"
#include "shared/link/BlockInitialisers.h"
#include "shared/pattern/PatternMath.h"
#include "support/BitDigest.h"
#include "support/GateEngineEachSample.h"
#include "support/TestBlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr float kTolerance = 1.0e-5f;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();

// 120 BPM at 48 kHz: a step of 0.25 beats is 6000 samples.
constexpr int kStep = 6000;
constexpr double kBeatsPerSample = 1.0 / 24000.0;

// One gate on row 1 of a slot in a fresh shared block. The test writes the
// slot as the sequencer does: single words in place, guarded regions inside
// their counter brackets.
struct GateRig
{
    TestLink link;
    SequencerSlot& slot = link.block().slots[0];
    std::unique_ptr<GateEnvelopeState> state = std::make_unique<GateEnvelopeState>();
    std::unique_ptr<SlotSnapshotCache> cache = std::make_unique<SlotSnapshotCache>();
    int targetRow = 1;

    // A gate's memory, to set another gate listening to the same slot.
    struct Listener
    {
        std::unique_ptr<GateEnvelopeState> state = std::make_unique<GateEnvelopeState>();
        std::unique_ptr<SlotSnapshotCache> cache = std::make_unique<SlotSnapshotCache>();
    };

    // The gate that renders from now on; returns the one that did.
    Listener swapListener(Listener other)
    {
        std::swap(state, other.state);
        std::swap(cache, other.cache);
        return other;
    }
    int minFade = 64;
    double sampleRate = 48000.0;

    void editValues(const std::function<void(StepValuesBlock&)>& edit)
    {
        StepValuesBlock values;
        copyFromShared(&values, &slot.stepValues, sizeof(values));
        edit(values);
        ++values.changeCount;
        ScopedSequenceWrite write(slot.valuesCounter);
        copyToShared(&slot.stepValues, &values, sizeof(values));
    }

    void rows(const std::function<int(int step)>& rowOfStep)
    {
        editValues([&](StepValuesBlock& v) {
            for (int i = 0; i < kMaxSteps; ++i)
                v.rowValue[i] = rowOfStep(i);
        });
    }

    void gateLengths(float gate)
    {
        editValues([&](StepValuesBlock& v) { fillStepFloats(v.gateLength, gate); });
    }

    void editRandomizer(const std::function<void(RandomizerSnapshot&)>& edit, std::uint8_t perCycle)
    {
        RandomizerSnapshot snapshot;
        copyFromShared(&snapshot, &slot.randomizer, sizeof(snapshot));
        edit(snapshot);
        ScopedSequenceWrite write(slot.snapshotCounter);
        copyToShared(&slot.randomizer, &snapshot, sizeof(snapshot));
        linkStore(slot.perCycleRows, perCycle);
        linkStore(slot.perCycleGates, perCycle);
        linkStore(slot.perCycleVolumes, perCycle);
    }

    // The default shape (a trapezoid), enabled.
    void enableDefaultShape()
    {
        EnvelopeShape shape {};
        shape.enabled = 1;
        normaliseEnvelopeShape(shape);
        ScopedSequenceWrite write(slot.shapeCounter);
        copyToShared(&slot.envelopeShape, &shape, sizeof(shape));
    }

    void render(float* gains, int count, double ppq, double bpm = 120.0)
    {
        renderGateGain(gains, count, GateTransport { ppq, bpm, true }, sampleRate, &slot, targetRow, minFade, *state,
                       *cache);
    }

    std::vector<float> render(int count, double ppq, double bpm = 120.0)
    {
        std::vector<float> gains(static_cast<std::size_t>(count), -1.0f);
        render(gains.data(), count, ppq, bpm);
        return gains;
    }

    // A block rendered the way the gate processor does: in chunks, each at
    // the transport of its first sample.
    std::vector<float> renderInChunks(int total, int chunk, const GateTransport& start)
    {
        std::vector<float> gains(static_cast<std::size_t>(total), -1.0f);
        for (int offset = 0; offset < total; offset += chunk)
            renderGateGain(gains.data() + offset, std::min(chunk, total - offset),
                           transportAtSample(start, sampleRate, offset), sampleRate, &slot, targetRow, minFade, *state,
                           *cache);
        return gains;
    }
};

float largestJump(const std::vector<float>& gains)
{
    float jump = 0.0f;
    for (std::size_t i = 1; i < gains.size(); ++i)
        jump = std::max(jump, std::fabs(gains[i] - gains[i - 1]));
    return jump;
}

bool allInUnitRange(const std::vector<float>& gains)
{
    return std::all_of(gains.begin(), gains.end(), [](float g) { return std::isfinite(g) && g >= 0.0f && g <= 1.0f; });
}

bool allEqual(const std::vector<float>& gains, float value)
{
    return std::all_of(gains.begin(), gains.end(), [&](float g) { return g == value; });
}

// Rows 1..count drawn with equal weight, each repeating with `repeat`.
void drawRowsFrom(RandomizerSnapshot& s, int count, float repeat)
{
    s.rowListCount = count;
    for (int row = 1; row <= count; ++row)
    {
        s.rowList[row - 1] = row;
        s.rowProbability[row] = 1.0f;
        s.repeatProbability[row] = repeat;
    }
}

void legato(GateRig& rig, bool on) { linkStore(rig.slot.legatoMode, on ? 1 : 0); }
void allRowsOurs(GateRig& rig)
{
    rig.rows([](int) { return 1; });
}
} // namespace

TEST(GateCurves, FadeCurveValues)
{
    struct Case
    {
        float x, c, expected;
    };
    const Case cases[] = {
        { 0.25f, 0.5f, 0.25f },      { 0.5f, 0.0f, 0.984375f }, { 0.5f, 1.0f, 0.015625f }, { 0.5f, 0.25f, 0.7421875f },
        { 0.5f, 0.75f, 0.2578125f }, { 0.0f, 0.0f, 0.0f },      { 1.0f, 0.0f, 1.0f },      { 1.0f, 1.0f, 1.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR(fadeCurve(c.x, c.c), c.expected, kTolerance) << "x " << c.x << " c " << c.c;
}

TEST(GateCurves, ShapeTables)
{
    auto state = std::make_unique<GateEnvelopeState>();

    // The default shape: linear rise to 1 at 0.1, hold to 0.9, linear fall to 0.
    EnvelopeShape shape {};
    normaliseEnvelopeShape(shape);
    buildShapeTable(shape, *state);
    const std::pair<float, float> trapezoid[] = {
        { 0.0f, 0.0f },  { 0.05f, 0.5f }, { 0.2f, 1.0f },  { 0.5f, 1.0f }, { 0.8f, 1.0f },
        { 0.95f, 0.5f }, { 1.0f, 0.0f },  { -3.0f, 0.0f }, { 7.0f, 0.0f }, { kNaNf, 0.0f }
    }; // NaN reads as 0, never as an index
    for (const auto& [x, y] : trapezoid)
        EXPECT_NEAR(lookupShapeTable(state->shapeTable, x), y, kTolerance) << "x " << x;
    EXPECT_FLOAT_EQ(state->firstPeakX, 0.1f);
    EXPECT_FLOAT_EQ(state->lastPeakX, 0.9f);

    // Two points at one x: the right-hand point's level.
    EnvelopeShape step {};
    step.pointCount = 3;
    const float x[] = { 0.0f, 0.0f, 1.0f }, y[] = { 0.0f, 1.0f, 0.0f };
    for (int i = 0; i < 3; ++i)
    {
        step.x[i] = x[i];
        step.y[i] = y[i];
        step.curve[i] = 0.5f;
    }
    normaliseEnvelopeShape(step);
    buildShapeTable(step, *state);
    EXPECT_FLOAT_EQ(state->shapeTable[0], 1.0f);
    EXPECT_NEAR(lookupShapeTable(state->shapeTable, 0.5f), 0.5f, kTolerance);
    EXPECT_FLOAT_EQ(state->firstPeakX, 0.0f);
    EXPECT_FLOAT_EQ(state->lastPeakX, 0.0f);
}

// Gains at chosen samples of a rendered run (calls concatenated), at 120 BPM,
// 48 kHz, step 0.25 beats, minimum fade 64, the slot's defaults otherwise.
TEST(GateEngine, Goldens)
{
    struct Call
    {
        double ppq;
        int count;
    };
    struct Case
    {
        std::string name;
        std::function<void(GateRig&)> setup;
        std::vector<Call> calls;
        std::vector<std::pair<int, float>> expected;
    };

    const Case cases[] = {
        { "legato off: every step fades in and out over the minimum fade",
          [](GateRig& r) {
              allRowsOurs(r);
              legato(r, false);
          },
          { { 0.0, 2 * kStep + 100 } },
          { { 0, 0.0f },
            { 1, 1.0f / 64 },
            { 32, 0.5f },
            { 64, 1.0f },
            { 3000, 1.0f },
            { 5936, 1.0f },
            { 5968, 0.5f },
            { 5999, 1.0f / 64 },
            { 6000, 0.0f },
            { 6032, 0.5f },
            { 6064, 1.0f },
            { 11968, 0.5f } } },
        { "legato on: only the first step fades in",
          [](GateRig& r) { allRowsOurs(r); },
          { { 0.0, 2 * kStep + 100 } },
          { { 0, 0.0f },
            { 32, 0.5f },
            { 64, 1.0f },
            { 5968, 1.0f },
            { 5999, 1.0f },
            { 6000, 1.0f },
            { 6001, 1.0f },
            { 11999, 1.0f },
            { 12032, 1.0f } } },
        { "gate 0.5: silent from sample 3000",
          [](GateRig& r) {
              allRowsOurs(r);
              r.gateLengths(0.5f);
          },
          { { 0.0, kStep + 100 } },
          { { 64, 1.0f },
            { 2936, 1.0f },
            { 2968, 0.5f },
            { 2999, 1.0f / 64 },
            { 3000, 0.0f },
            { 5999, 0.0f },
            { 6000, 0.0f },
            { 6032, 0.5f } } },
        { "short gate: overlapping fades take the lower, no drop at the end of the fade-in",
          [](GateRig& r) {
              allRowsOurs(r);
              legato(r, false);
              r.gateLengths(0.01f);
          },
          { { 0.0, 100 } },
          { { 15, 15.0f / 64 },
            { 30, 30.0f / 64 },
            { 31, 29.0f / 60 },
            { 45, 0.25f },
            { 59, 1.0f / 60 },
            { 60, 0.0f } } },
        { "zero gate with a zero minimum is silence: the envelope decays over the minimum fade",
          [](GateRig& r) {
              allRowsOurs(r);
              r.editValues([](StepValuesBlock& v) { v.gateLength[1] = 0.0f; });
          },
          { { 0.0, 2 * kStep + 100 } },
          { { 5999, 1.0f },
            { 6000, 63.0f / 64 },
            { 6031, 0.5f },
            { 6062, 1.0f / 64 },
            { 6063, 0.0f },
            { 11999, 0.0f },
            { 12000, 0.0f },
            { 12032, 0.5f } } },
        { "another row after a jump: linear decay over the minimum fade",
          [](GateRig& r) { r.rows([](int s) { return s == 0 ? 1 : 2; }); },
          { { 0.0, 3000 }, { 0.375, 100 } },
          { { 2999, 1.0f }, { 3000, 63.0f / 64 }, { 3031, 0.5f }, { 3063, 0.0f }, { 3099, 0.0f } } },
        { "a step cut off by a host jump hands over to its release tail",
          [](GateRig& r) {
              legato(r, false);
              linkStore(r.slot.releaseSteps, 1.0f);
              r.rows([](int s) { return s == 0 ? 1 : 2; });
          },
          { { 0.0, 3000 }, { 1.125, 200 } },
          // The tail of step 0 (64 + 6000 samples) starts at the level the gate had.
          { { 2999, 1.0f }, { 3000, 1.0f }, { 3064, 1.0f - 64.0f / 6064 }, { 3199, 1.0f - 199.0f / 6064 } } },
        { "minimum fade 1: fades and decay take one sample",
          [](GateRig& r) {
              r.minFade = 1;
              r.rows([](int s) { return s == 0 ? 1 : 2; });
          },
          { { 0.0, kStep + 10 } },
          { { 0, 0.0f }, { 1, 1.0f }, { 5999, 1.0f }, { 6000, 0.0f }, { 6001, 0.0f } } },
        { "custom shape: attack to the first peak, sustain, release after the last peak",
          [](GateRig& r) {
              allRowsOurs(r);
              legato(r, false);
              r.enableDefaultShape();
          },
          { { 0.0, kStep + 400 } },
          { { 32, 32.0f / 600 },
            { 300, 0.5f },
            { 700, 1.0f },
            { 3000, 1.0f },
            { 5300, 1.0f },
            { 5700, 0.5f },
            { 5999, 1.0f / 600 },
            { 6000, 0.0f },
            { 6300, 0.5f } } },
        { "smoothing under a fade-in: the step's new volume at once, shaped by the fade",
          [](GateRig& r) {
              allRowsOurs(r);
              legato(r, false);
              linkStore(r.slot.volumeSmoothingSeconds, 0.002f); // 96 samples
              r.editValues([](StepValuesBlock& v) { v.volume[1] = 0.5f; });
          },
          { { 0.0, 2 * kStep } },
          { { 5968, 0.5f }, { 6000, 0.0f }, { 6032, 0.25f }, { 6064, 0.5f }, { 6100, 0.5f } } },
        { "smoothing without a fade-in (legato): the volume glides to the step's",
          [](GateRig& r) {
              allRowsOurs(r);
              linkStore(r.slot.volumeSmoothingSeconds, 0.002f);
              r.editValues([](StepValuesBlock& v) { v.volume[1] = 0.5f; });
          },
          { { 0.0, 2 * kStep } },
          { { 5999, 1.0f }, { 6000, 1.0f }, { 6048, 0.75f }, { 6096, 0.5f }, { 6200, 0.5f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        GateRig rig;
        c.setup(rig);
        std::vector<float> gains;
        for (const auto& call : c.calls)
        {
            const auto part = rig.render(call.count, call.ppq);
            gains.insert(gains.end(), part.begin(), part.end());
        }
        for (const auto& [sample, gain] : c.expected)
        {
            ASSERT_LT(static_cast<std::size_t>(sample), gains.size());
            EXPECT_NEAR(gains[static_cast<std::size_t>(sample)], gain, kTolerance) << "sample " << sample;
        }
        EXPECT_TRUE(allInUnitRange(gains));
    }
}

// Release of 10 steps counts as 4: a step of gate 0.5 hands over to a tail at
// its level 64 samples before the gate ends; the tail falls to 0 over the
// fade-out plus 4 steps (24,064 samples) while other rows play.
TEST(GateEngine, ReleaseTailIsClampedAndContinuous)
{
    GateRig rig;
    rig.rows([](int s) { return s == 0 ? 1 : 2; });
    rig.gateLengths(0.5f);
    linkStore(rig.slot.releaseSteps, 10.0f);

    const auto gains = rig.render(6 * kStep, 0.0);
    const std::pair<int, float> expected[] = { { 2935, 1.0f },          { 2936, 1.0f },  { 2936 + 12032, 0.5f },
                                               { 2936 + 18048, 0.25f }, { 27000, 0.0f }, { 35999, 0.0f } };
    for (const auto& [sample, gain] : expected)
        EXPECT_NEAR(gains[static_cast<std::size_t>(sample)], gain, kTolerance) << "sample " << sample;
    EXPECT_GT(gains[26990], 0.0f);
    EXPECT_LE(largestJump(gains), 1.0f / 64 + kTolerance);
}

// Row loop of start 12 and length 8 on 16 steps: global steps 0..8 play row
// steps 12..15, 0..3, 12. Row 1 holds steps 15, 0 and 1; with legato the
// look-ahead of step 15 is step 0 and that of step 0 is step 1, so the three
// play as one note.
TEST(GateEngine, RowLoop)
{
    GateRig rig;
    linkStore(rig.slot.numSteps, 16);
    linkStore(rig.slot.rowLoopWord, 12u | (8u << 8) | 0x10000u);
    rig.rows([](int s) { return s == 15 || s == 0 || s == 1 ? 1 : 2; });

    const auto gains = rig.render(9 * kStep, 0.0);
    const float midStep[] = { 0, 0, 0, 1, 1, 1, 0, 0, 0 };
    for (int g = 0; g < 9; ++g)
        EXPECT_NEAR(gains[static_cast<std::size_t>(g * kStep + kStep / 2)], midStep[g], kTolerance) << "step " << g;

    const std::pair<int, float> edges[] = { { 3 * kStep, 0.0f },         { 3 * kStep + 32, 0.5f },
                                            { 4 * kStep - 1, 1.0f },     { 4 * kStep, 1.0f },
                                            { 5 * kStep - 1, 1.0f },     { 5 * kStep, 1.0f },
                                            { 6 * kStep - 1, 1.0f / 64 } };
    for (const auto& [sample, gain] : edges)
        EXPECT_NEAR(gains[static_cast<std::size_t>(sample)], gain, kTolerance) << "sample " << sample;
}

// With rows drawn anew every cycle, the look-ahead of a cycle's last step
// reads the next step's row from the next cycle: the same row on both sides
// of the boundary holds without a dip, another row closes the gate on time,
// wherever the calls begin and end. Four steps of 6000 samples: the boundary
// of cycles 0 and 1 is at sample 24,000; the first step of cycle 0 plays the
// other row than the first step of cycle 1, so reading it instead shows.
TEST(GateEngine, TheLookAheadAcrossACycleBoundaryReadsTheNextCyclesRow)
{
    constexpr int kBoundary = 4 * kStep;
    struct Case
    {
        const char* name;
        int lastOfCycle0, firstOfCycle1; // row values; step 0 of cycle 0 plays the other one
        std::function<void(const std::vector<float>&)> expect;
    };
    const Case cases[] = {
        { "the same row on both sides holds", 1, 1,
          [](const std::vector<float>& gains) {
              for (int i = kBoundary - 1000; i < kBoundary + 1000; ++i)
                  ASSERT_EQ(gains[static_cast<std::size_t>(i)], 1.0f) << "sample " << i;
          } },
        { "another row next closes at the boundary", 1, 2,
          [](const std::vector<float>& gains) {
              const std::pair<int, float> expected[] = { { kBoundary - 65, 1.0f },
                                                         { kBoundary - 32, 0.5f },
                                                         { kBoundary - 1, 1.0f / 64 } };
              for (const auto& [sample, gain] : expected)
                  EXPECT_NEAR(gains[static_cast<std::size_t>(sample)], gain, kTolerance) << "sample " << sample;
              for (int i = kBoundary; i < kBoundary + 1000; ++i)
                  ASSERT_EQ(gains[static_cast<std::size_t>(i)], 0.0f) << "sample " << i;
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Seeds whose patterns give the case: rows 1 and 2 drawn per cycle.
        RandomizerSnapshot snapshot;
        initRandomizerSnapshot(snapshot);
        snapshot.allowRepeats = 1;
        drawRowsFrom(snapshot, 2, 1.0f);
        const auto fits = [&] {
            std::int32_t cycle0[kMaxSteps], cycle1[kMaxSteps];
            generateRowPattern(snapshot, 0, cycle0);
            generateRowPattern(snapshot, 1, cycle1);
            return cycle0[3] == c.lastOfCycle0 && cycle1[0] == c.firstOfCycle1 && cycle0[0] != c.firstOfCycle1;
        };
        for (snapshot.rowSeed = 1; ! fits(); ++snapshot.rowSeed)
            ASSERT_LT(snapshot.rowSeed, 10000u);

        // Split into two calls before, at and after the boundary, and in one call.
        for (const int split : { kBoundary - 3000, kBoundary - 1, kBoundary, kBoundary + 1, kBoundary + 3000, 0 })
        {
            SCOPED_TRACE("calls split at sample " + std::to_string(split));
            GateRig rig;
            linkStore(rig.slot.numSteps, 4);
            {
                ScopedSequenceWrite write(rig.slot.snapshotCounter);
                copyToShared(&rig.slot.randomizer, &snapshot, sizeof(snapshot));
                linkStore(rig.slot.perCycleRows, std::uint8_t { 1 });
            }
            auto gains = rig.render(split, 0.0);
            const auto rest = rig.render(6 * kStep - split, split * kBeatsPerSample);
            gains.insert(gains.end(), rest.begin(), rest.end());
            c.expect(gains);
        }
    }
}

namespace
{
// The rows of `steps` steps from sample `from` on (120 BPM, 48 kHz), one
// call ending in the middle of each step, so that each step begins inside a
// call; each entry is the row of the step the call ended in.
std::vector<int> rowsPlayed(GateRig& rig, int from, int steps)
{
    std::vector<int> rows;
    for (int at = from; static_cast<int>(rows.size()) < steps;)
    {
        int end = at / kStep * kStep + kStep / 2;
        if (end <= at)
            end += kStep;
        rig.render(end - at, at * kBeatsPerSample);
        rows.push_back(rig.state->currentRow);
        at = end;
    }
    return rows;
}

// What a gate that starts afresh at `from` plays there.
std::vector<int> rowsPlayedAfresh(GateRig& rig, int from, int steps)
{
    GateRig::Listener kept = rig.swapListener({});
    auto rows = rowsPlayed(rig, from, steps);
    rig.swapListener(std::move(kept));
    return rows;
}
} // namespace

// In the last step of a cycle the look-ahead builds the next cycle's rows.
// They are that cycle's alone, and of the settings they were built from: a
// host that loops or relocates from there into another cycle plays that
// cycle's own rows, and settings published during the last step reach the
// next cycle. Each case plays on as a gate that starts afresh where it jumped
// (or, for new settings, from the next step).
TEST(GateEngine, RowsBuiltAheadServeOnlyTheNextCycleOfTheirSettings)
{
    constexpr int kCycle = 4 * kStep;                                     // 4 steps
    constexpr int kLastStepOfCycle2 = 2 * kCycle + 3 * kStep + kStep / 2; // its middle
    const auto drawnFrom = [](std::uint32_t seed) {
        return [seed](RandomizerSnapshot& s) {
            s.rowSeed = seed;
            s.allowRepeats = 1;
            drawRowsFrom(s, 3, 0.5f);
        };
    };
    // Seeds whose cycles 0, 3, 6 and 7 all draw other rows, and a second seed
    // whose cycle 3 draws other rows than the first seed's.
    const auto cycleRows = [](std::uint32_t seed, int cycle) {
        RandomizerSnapshot s;
        initRandomizerSnapshot(s);
        s.rowSeed = seed;
        s.allowRepeats = 1;
        drawRowsFrom(s, 3, 0.5f);
        std::int32_t rows[kMaxSteps];
        generateRowPattern(s, cycle, rows);
        return std::vector<int>(rows, rows + 4);
    };
    std::uint32_t seed = 1;
    while (cycleRows(seed, 3) == cycleRows(seed, 0) || cycleRows(seed, 3) == cycleRows(seed, 7)
           || cycleRows(seed, 3)[3] == cycleRows(seed, 6)[3] || cycleRows(seed + 1, 3) == cycleRows(seed, 3))
        ASSERT_LT(++seed, 10000u);

    struct Case
    {
        const char* name;
        int jumpTo; // the sample the host goes on from; -1: it plays on
        bool newSettings;
    };
    const Case cases[] = {
        { "a loop back to cycle 0", 0, false },
        { "a relocate into the last step of cycle 6", 6 * kCycle + 3 * kStep + 1000, false },
        { "settings published during the last step", -1, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        GateRig rig;
        linkStore(rig.slot.numSteps, 4);
        rig.editRandomizer(drawnFrom(seed), 1);

        rowsPlayed(rig, 2 * kCycle, 4); // cycle 2, to the middle of its last step
        ASSERT_EQ(rig.cache->otherCycle, 3);
        ASSERT_GT(rig.cache->otherPatternSteps, 0) << "cycle 3's rows are built ahead";

        int from = c.jumpTo;
        if (c.newSettings)
        {
            rig.editRandomizer(drawnFrom(seed + 1), 1);
            from = kLastStepOfCycle2;
        }
        const auto played = rowsPlayed(rig, from, 8);
        EXPECT_EQ(played, rowsPlayedAfresh(rig, from, 8));
    }
}

// A change of step count or row loop between calls, inside a step, maps the
// position to another row step but begins no step: the step keeps its row.
TEST(GateEngine, LayoutChangeBeginsNoStep)
{
    struct Case
    {
        const char* name;
        std::function<void(GateRig&)> before, after;
    };
    const Case cases[] = {
        { "step count 16 to 32",
          [](GateRig& r) {
              linkStore(r.slot.numSteps, 16);
              r.rows([](int s) { return s == 4 ? 1 : 2; });
          },
          [](GateRig& r) { linkStore(r.slot.numSteps, 32); } },
        { "row loop switched on",
          [](GateRig& r) {
              linkStore(r.slot.numSteps, 32);
              r.rows([](int s) { return s == 20 ? 1 : 2; });
          },
          [](GateRig& r) { linkStore(r.slot.rowLoopWord, 0u | (8u << 8) | 0x10000u); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        GateRig rig;
        legato(rig, false);
        c.before(rig);
        // From the start of global step 20; the second call goes on from sample 1000.
        const double stepStart = 20 * 0.25;
        EXPECT_NEAR(rig.render(1000, stepStart)[999], 1.0f, kTolerance);
        c.after(rig);
        const auto gains = rig.render(kStep, stepStart + 1000 * kBeatsPerSample);
        EXPECT_NEAR(gains[0], 1.0f, kTolerance);
        EXPECT_NEAR(gains[4000], 1.0f, kTolerance);
        EXPECT_NEAR(gains[4999], 1.0f / 64, kTolerance);
        EXPECT_NEAR(gains[5100], 0.0f, kTolerance); // the next step plays another row
    }
}

namespace
{
// Slots that exercise most of the engine: fixed values, values regenerated
// every cycle with smoothing and release, a custom shape with a gate loop.
struct EngineScenario
{
    const char* name;
    std::function<void(GateRig&)> setup;
};

std::vector<EngineScenario> engineScenarios()
{
    return {
        { "fixed values",
          [](GateRig& r) {
              legato(r, false);
              r.editValues([](StepValuesBlock& v) {
                  for (int i = 0; i < kMaxSteps; ++i)
                  {
                      v.rowValue[i] = 1 + i % 3 / 2;
                      v.gateLength[i] = 0.3f + 0.1f * static_cast<float>(i % 7);
                      v.volume[i] = 1.0f - 0.1f * static_cast<float>(i % 5);
                  }
              });
          } },
        { "values regenerated every cycle, smoothing and release",
          [](GateRig& r) {
              linkStore(r.slot.numSteps, 4);
              linkStore(r.slot.numGateSteps, 3);
              linkStore(r.slot.numVolumeSteps, 5);
              linkStore(r.slot.volumeSmoothingSeconds, 0.01f);
              linkStore(r.slot.releaseSteps, 0.5f);
              r.editRandomizer(
                  [](RandomizerSnapshot& s) {
                      s.rowSeed = 11;
                      s.gateSeed = 22;
                      s.volumeSeed = 33;
                      s.allowRepeats = 1;
                      drawRowsFrom(s, 2, 0.5f);
                  },
                  1);
          } },
        { "custom shape with a gate loop",
          [](GateRig& r) {
              linkStore(r.slot.numSteps, 8);
              linkStore(r.slot.gateLoopWord, 2u | (3u << 8) | 0x10000u);
              r.enableDefaultShape();
              r.editValues([](StepValuesBlock& v) {
                  for (int i = 0; i < kMaxSteps; ++i)
                  {
                      v.rowValue[i] = i % 4 == 3 ? 2 : 1;
                      v.gateLength[i] = i % 2 == 0 ? 1.0f : 0.6f;
                  }
              });
          } },
    };
}

// The tempo makes a sample 2^-14 beats, so every chunk position is exact.
const GateTransport kScenarioStart { 0.375, 175.78125, true };
constexpr int kScenarioSamples = 120000;
} // namespace

// The gains do not depend on how the processor cuts its blocks, even where a
// lane's pattern cycle begins inside a call: every step takes the cycle of its
// own global step. Every chunk position is exact, so the runs must agree to
// the bit.
TEST(GateEngine, SameGainsForAnyChunking)
{
    for (const auto& c : engineScenarios())
    {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<float>> runs;
        for (const int chunk : { kScenarioSamples, kMaxGateChunk, 512, 333 })
        {
            GateRig rig;
            c.setup(rig);
            runs.push_back(rig.renderInChunks(kScenarioSamples, chunk, kScenarioStart));
        }
        for (std::size_t r = 1; r < runs.size(); ++r)
            EXPECT_EQ(runs[r], runs[0]) << "run " << r;
        EXPECT_TRUE(allInUnitRange(runs[0]));
        EXPECT_GT(*std::max_element(runs[0].begin(), runs[0].end()), 0.5f);
    }
}

// A gate computes the same gains to the bit wherever it runs: digests of the
// scenarios' gains, recorded once, checked by every build (the Linux and the
// Windows build alike).
TEST(GateEngine, GainsAreTheSameToTheBitOnEverySystem)
{
    const std::uint64_t expected[] = { 0x3cfbfa88f068c1a1ull, 0xbf35a81338f886ffull, 0x9cc6829409545f82ull };
    const auto scenarios = engineScenarios();
    ASSERT_EQ(scenarios.size(), std::size(expected));
    for (std::size_t i = 0; i < scenarios.size(); ++i)
    {
        GateRig rig;
        scenarios[i].setup(rig);
        BitDigest digest;
        digest.add(rig.renderInChunks(kScenarioSamples, 512, kScenarioStart));
        EXPECT_EQ(digest.get(), expected[i]) << scenarios[i].name << std::hex << " 0x" << digest.get();
    }
}

// The gates of one sequencer in a module share one build of its row patterns
// per cycle. Their gains are the same to the bit as those of gates that build
// their own: with rows drawn per cycle and without, across cycles, step-count
// changes, the switch going off and on, and a gate moving to another slot.
TEST(GateEngine, GatesSharingTheirSlotsRowPatternsGainAsGatesOnTheirOwn)
{
    GateRig rig;
    const auto drawRows = [&](std::uint32_t seed, std::uint8_t perCycle) {
        rig.editRandomizer(
            [&](RandomizerSnapshot& s) {
                s.rowSeed = seed;
                s.gateSeed = seed + 1;
                s.allowRepeats = 1;
                s.includeSilence = 1;
                s.rowListCount = 4;
                for (int row = 0; row <= 3; ++row)
                {
                    s.rowList[row] = row;
                    s.rowProbability[row] = row == 0 ? 0.3f : 1.0f;
                    s.repeatProbability[row] = 0.5f;
                }
                s.rowExcluded[3] = 1;
            },
            perCycle);
    };
    linkStore(rig.slot.numSteps, 4);
    linkStore(rig.slot.volumeSmoothingSeconds, 0.005f);
    rig.rows([](int step) { return 1 + step % 3; });
    drawRows(11, 1);

    // The other slot draws its rows from other settings.
    SequencerSlot& otherSlot = rig.link.block().slots[1];
    {
        RandomizerSnapshot snapshot;
        copyFromShared(&snapshot, &rig.slot.randomizer, sizeof(snapshot));
        snapshot.rowSeed = 99;
        initSequencerSlot(otherSlot);
        linkStore(otherSlot.numSteps, 8);
        ScopedSequenceWrite write(otherSlot.snapshotCounter);
        copyToShared(&otherSlot.randomizer, &snapshot, sizeof(snapshot));
        linkStore(otherSlot.perCycleRows, std::uint8_t { 1 });
    }

    struct Gate
    {
        int targetRow;
        const SequencerSlot* slot;
        SharedRowPatterns* shared;
        std::unique_ptr<GateEnvelopeState> state = std::make_unique<GateEnvelopeState>();
        std::unique_ptr<SlotSnapshotCache> cache = std::make_unique<SlotSnapshotCache>();
        std::vector<float> gains = std::vector<float>(512);
    };
    auto module = std::make_unique<ModuleRowPatterns>();
    std::vector<Gate> sharing, alone;
    for (int row = 1; row <= 3; ++row)
    {
        sharing.push_back({ row, &rig.slot, &module->slots[0] });
        alone.push_back({ row, &rig.slot, nullptr });
    }

    const int chunks = kScenarioSamples / 512;
    for (int chunk = 0; chunk < chunks; ++chunk)
    {
        if (chunk == 40)
            drawRows(11, 0);
        else if (chunk == 70)
            drawRows(12, 1);
        else if (chunk == 100)
            linkStore(rig.slot.numSteps, 16);
        else if (chunk == 130)
            linkStore(rig.slot.numSteps, 7);
        else if (chunk == 160)
        {
            // The third gate of each set moves to the other slot, as the processor does it.
            for (auto* gates : { &sharing, &alone })
            {
                auto& gate = (*gates)[2];
                gate.slot = &otherSlot;
                gate.shared = gate.shared != nullptr ? &module->slots[1] : nullptr;
                resetGateEnvelope(*gate.state);
                resetSnapshotCache(*gate.cache);
            }
        }

        const auto transport = transportAtSample(kScenarioStart, rig.sampleRate, chunk * 512);
        for (std::size_t g = 0; g < sharing.size(); ++g)
        {
            for (auto* gate : { &sharing[g], &alone[g] })
                renderGateGain(gate->gains.data(), 512, transport, rig.sampleRate, gate->slot, gate->targetRow,
                               rig.minFade, *gate->state, *gate->cache, gate->shared);
            ASSERT_EQ(0, std::memcmp(sharing[g].gains.data(), alone[g].gains.data(), 512 * sizeof(float)))
                << "gate " << g << ", chunk " << chunk;
        }
    }
    EXPECT_GT(linkLoad(module->slots[0].steps), 0) << "the gates of slot 0 shared";
    EXPECT_GT(linkLoad(module->slots[1].steps), 0) << "the gate of slot 1 offered its own";
}

// The gate's clock runs on from where its last block ended and glides toward
// small differences from the host's reports, but a report more than 10 ms
// away is a jump (a locate): the clock starts from it at once, at the host's
// tempo, instead of gliding there for a large part of a second.
TEST(GateClock, AReportMoreThan10msAwayIsAJump)
{
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 512;
    constexpr double kBeatsPerMs = 120.0 / 60.0 / 1000.0;
    for (const double offsetMs : { 5.0, -5.0, 10.5, 15.0, 50.0, 95.0, -50.0 })
    {
        SCOPED_TRACE(testing::Message() << "a report " << offsetMs << " ms away");
        GateClock clock;
        double position = 1.0;
        for (int b = 0; b < 20; ++b, position += kBlock * kBeatsPerSample)
            followHostTransport(clock, GateTransport { position, 120.0, true }, kRate, kBlock);
        ASSERT_NEAR(clock.position, position, 1.0e-9);

        const GateTransport reported { position + offsetMs * kBeatsPerMs, 120.0, true };
        const auto block = followHostTransport(clock, reported, kRate, kBlock);
        if (std::fabs(offsetMs) > 10.0)
        {
            EXPECT_EQ(block.ppqPosition, reported.ppqPosition);
            EXPECT_EQ(block.bpm, 120.0);
        }
        else
        {
            EXPECT_NEAR(block.ppqPosition, position, 1.0e-9) << "runs on from where it stood";
            EXPECT_NE(block.bpm, 120.0) << "and glides toward the report";
        }
    }
}

// Whatever the host reports, the gains are numbers in 0..1; a tempo that is
// not usable renders at 120 BPM, also in the processor's later chunks.
TEST(GateEngine, HostTransportFaults)
{
    const auto renderAt = [](double ppq, double bpm) {
        GateRig rig;
        allRowsOurs(rig);
        legato(rig, false);
        return rig.renderInChunks(20000, kMaxGateChunk, GateTransport { ppq, bpm, true });
    };
    const auto reference = renderAt(0.0, 120.0);

    struct Case
    {
        double ppq, bpm;
        bool asReference;
    };
    const Case cases[] = {
        { 0.0, kNaN, true },     { 0.0, kInf, true },       { 0.0, -kInf, true },
        { 0.0, 0.5, true },      { kNaN, 120.0, true },     { kInf, 120.0, true },
        { 0.0, 1.0e300, false }, { 1.0e300, 120.0, false }, { -1.0e300, 120.0, false },
        { -5.3, 120.0, false },  { 4.0e15, 120.0, false },  { std::numeric_limits<double>::max(), 1.0e12, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("ppq " + std::to_string(c.ppq) + " bpm " + std::to_string(c.bpm));
        const auto gains = renderAt(c.ppq, c.bpm);
        EXPECT_TRUE(allInUnitRange(gains));
        if (c.asReference)
            EXPECT_EQ(gains, reference);
    }
}

// Damaged or unusable slot words never reach the audio as NaN, never divide
// by zero and never index outside a table.
TEST(GateEngine, SlotFaults)
{
    enum Expect
    {
        Zeros,
        Default,
        InRange
    };
    struct Case
    {
        const char* name;
        std::function<void(GateRig&)> damage;
        Expect expect;
    };
    const Case cases[] = {
        { "step count 0", [](GateRig& r) { linkStore(r.slot.numSteps, 0); }, Zeros },
        { "step count 129", [](GateRig& r) { linkStore(r.slot.numSteps, 129); }, Zeros },
        { "step length NaN", [](GateRig& r) { linkStore(r.slot.stepLengthBeats, kNaN); }, Zeros },
        { "step length infinite", [](GateRig& r) { linkStore(r.slot.stepLengthBeats, kInf); }, Zeros },
        { "step length 0", [](GateRig& r) { linkStore(r.slot.stepLengthBeats, 0.0); }, Zeros },
        { "step length denormal", [](GateRig& r) { linkStore(r.slot.stepLengthBeats, 1.0e-320); }, InRange },
        { "step length 1e300", [](GateRig& r) { linkStore(r.slot.stepLengthBeats, 1.0e300); }, InRange },
        { "step length 1e-300", [](GateRig& r) { linkStore(r.slot.stepLengthBeats, 1.0e-300); }, InRange },
        { "gate and volume step counts 0 and -5",
          [](GateRig& r) {
              linkStore(r.slot.numGateSteps, 0);
              linkStore(r.slot.numVolumeSteps, -5);
          },
          Default },
        { "loop words with every bit set",
          [](GateRig& r) {
              linkStore(r.slot.rowLoopWord, 0xFFFFFFFFu);
              linkStore(r.slot.gateLoopWord, 0xFFFFFFFFu);
              linkStore(r.slot.volumeLoopWord, 0xFFFFFFFFu);
          },
          Default },
        { "active loops of length 0",
          [](GateRig& r) {
              linkStore(r.slot.rowLoopWord, 0x10005u);
              linkStore(r.slot.gateLoopWord, 0x10005u);
          },
          Default },
        { "fades, curves, smoothing and ranges NaN",
          [](GateRig& r) {
              for (float* f :
                   { &r.slot.stepFadeIn, &r.slot.stepFadeOut, &r.slot.stepFadeInCurve, &r.slot.stepFadeOutCurve,
                     &r.slot.releaseSteps, &r.slot.volumeSmoothingSeconds, &r.slot.gateRangeMin, &r.slot.gateRangeMax,
                     &r.slot.volumeRangeMin, &r.slot.volumeRangeMax })
                  linkStore(*f, kNaNf);
          },
          Default },
        { "fades, release and smoothing huge",
          [](GateRig& r) {
              for (float* f : { &r.slot.stepFadeIn, &r.slot.stepFadeOut, &r.slot.releaseSteps,
                                &r.slot.volumeSmoothingSeconds, &r.slot.stepFadeInCurve, &r.slot.volumeRangeMax })
                  linkStore(*f, 3.0e38f);
          },
          InRange },
        { "row values, gates and volumes out of range",
          [](GateRig& r) {
              r.editValues([](StepValuesBlock& v) {
                  for (int i = 0; i < kMaxSteps; ++i)
                  {
                      v.rowValue[i] = i % 2 == 0 ? 1000 : -7;
                      v.gateLength[i] = kNaNf;
                      v.volume[i] = std::numeric_limits<float>::infinity();
                  }
              });
          },
          InRange },
        { "random rows from a damaged row list",
          [](GateRig& r) {
              r.editRandomizer(
                  [](RandomizerSnapshot& s) {
                      s.rowListCount = 1000;
                      for (int i = 0; i < kNumRowValues; ++i)
                      {
                          s.rowList[i] = i % 2 == 0 ? 1 : 5000;
                          s.rowProbability[i] = kNaNf;
                      }
                      s.rowProbability[1] = 1.0f;
                      s.gateBias = kNaNf;
                  },
                  1);
          },
          InRange },
        { "negative minimum fade", [](GateRig& r) { r.minFade = -100; }, InRange },
    };

    GateRig clean;
    allRowsOurs(clean);
    const auto reference = clean.render(3 * kStep, 0.1);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        GateRig rig;
        allRowsOurs(rig);
        c.damage(rig);
        const auto gains = rig.render(3 * kStep, 0.1);
        EXPECT_TRUE(allInUnitRange(gains));
        if (c.expect == Zeros)
            EXPECT_TRUE(allEqual(gains, 0.0f));
        if (c.expect == Default)
            EXPECT_EQ(gains, reference);
    }
}

// A step length no sequencer can publish (a damaged or hostile block) plays
// as the nearest one a sequencer can: 1e-6 beats would otherwise begin a new
// step, and regenerate the patterns, nearly every sample.
TEST(GateEngine, AStepLengthNoSequencerPublishesPlaysAsTheNearestOneItCan)
{
    const auto render = [](double stepBeats) {
        GateRig rig;
        rig.rows([](int s) { return s % 3 == 0 ? 2 : 1; });
        linkStore(rig.slot.stepLengthBeats, stepBeats);
        return rig.render(30000, 191.9); // across the end of the longest step
    };
    const auto shortest = render(0.0625);
    const auto longest = render(192.0);
    ASSERT_NE(shortest, longest);

    for (const double hostile : { 1.0e-6, 0.06, 1.0e-320 })
        EXPECT_EQ(render(hostile), shortest) << hostile << " beats";
    for (const double hostile : { 192.5, 1.0e6, 1.0e300 })
        EXPECT_EQ(render(hostile), longest) << hostile << " beats";
}

// What another module wrote out of range reads as the safe value: a damaged
// block never raises a gain above 1 and never lengthens a gate. Each case
// must play exactly as its clean slot.
TEST(GateEngine, DamagedValuesReadAsTheSafeOnes)
{
    struct Case
    {
        const char* name;
        std::function<void(GateRig&)> clean, damage;
    };
    const auto mixedRows = [](GateRig& r) {
        linkStore(r.slot.numSteps, 16);
        linkStore(r.slot.numGateSteps, 16);
        r.editValues([](StepValuesBlock& v) {
            for (int i = 0; i < kMaxSteps; ++i)
            {
                v.rowValue[i] = i % 3 == 2 ? 2 : 1;
                v.gateLength[i] = 0.5f;
            }
        });
    };
    const auto randomRowsWithSilence = [](GateRig& r) {
        linkStore(r.slot.numSteps, 16);
        r.editRandomizer(
            [](RandomizerSnapshot& s) {
                s.rowSeed = 5;
                s.includeSilence = 1;
                s.allowRepeats = 1;
                s.rowListCount = 2;
                s.rowList[0] = 0;
                s.rowList[1] = 1;
                s.rowProbability[0] = s.rowProbability[1] = 1.0f;
                s.repeatProbability[0] = s.repeatProbability[1] = 1.0f;
            },
            1);
    };
    const Case cases[] = {
        { "step volumes above 1", mixedRows,
          [](GateRig& r) { r.editValues([](StepValuesBlock& v) { fillStepFloats(v.volume, 5.0f); }); } },
        { "gate and volume ranges above 1", mixedRows,
          [](GateRig& r) {
              linkStore(r.slot.gateRangeMax, 3.0f);
              linkStore(r.slot.volumeRangeMax, 4.0f);
          } },
        { "loops that start at or beyond their lane's end", mixedRows,
          [](GateRig& r) {
              linkStore(r.slot.rowLoopWord, 16u | (4u << 8) | 0x10000u);
              linkStore(r.slot.gateLoopWord, 200u | (4u << 8) | 0x10000u);
          } },
        { "silence marked as an excluded row", randomRowsWithSilence,
          [](GateRig& r) { r.editRandomizer([](RandomizerSnapshot& s) { s.rowExcluded[0] = 1; }, 1); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        GateRig clean, damaged;
        c.clean(clean);
        c.clean(damaged);
        c.damage(damaged);
        const auto reference = clean.render(40 * kStep, 0.0);
        ASSERT_TRUE(*std::max_element(reference.begin(), reference.end()) > 0.5f
                    && *std::min_element(reference.begin(), reference.end()) == 0.0f)
            << "the case plays a pattern";
        EXPECT_EQ(damaged.render(40 * kStep, 0.0), reference);
    }
}

TEST(GateEngine, WholeChunkAnswers)
{
    GateRig rig;
    allRowsOurs(rig);
    std::vector<float> gains(64, -1.0f);

    rig.render(gains.data(), 0, 0.0);
    EXPECT_TRUE(allEqual(gains, -1.0f)) << "count 0 writes nothing";

    for (const double rate : { 0.0, 0.5, kNaN, -48000.0 })
    {
        rig.sampleRate = rate;
        rig.render(gains.data(), 64, 0.0);
        EXPECT_TRUE(allEqual(gains, 1.0f)) << "sample rate " << rate;
    }
    rig.sampleRate = 48000.0;

    for (const int target : { -1, 65 })
    {
        rig.targetRow = target;
        rig.render(gains.data(), 64, 0.0);
        EXPECT_TRUE(allEqual(gains, 0.0f)) << "target " << target;
    }

    renderGateGain(gains.data(), 64, GateTransport {}, 48000.0, nullptr, 1, 64, *rig.state, *rig.cache);
    EXPECT_TRUE(allEqual(gains, 0.0f)) << "no slot";
}

// A reset forgets the step and the shape's counter, so the next call begins a
// new step (fading in again) and copies the shape again.
TEST(GateEngine, ResetBeginsAfresh)
{
    GateRig rig;
    allRowsOurs(rig);
    rig.enableDefaultShape();
    EXPECT_NEAR(rig.render(3000, 0.0)[2999], 1.0f, kTolerance);
    EXPECT_TRUE(rig.state->customShapeOn);

    resetGateEnvelope(*rig.state);
    resetSnapshotCache(*rig.cache);
    EXPECT_EQ(rig.state->shapeCounterSeen, 0xFFFFFFFFu);
    EXPECT_TRUE(rig.state->customShapeOn) << "the shape survives a reset";
    EXPECT_FALSE(rig.cache->valuesValid);

    // Back at the step's start, the attack runs again.
    EXPECT_NEAR(rig.render(400, 0.0)[300], 0.5f, kTolerance);
    EXPECT_NE(rig.state->shapeCounterSeen, 0xFFFFFFFFu);
}

// Runs of constant gain (silence, tails, holds) are filled without evaluating
// each sample. Over many random patterns, settings, shapes, call lengths and
// host jumps, the fill must give exactly what evaluating every sample gives.
// A call that reports its gains as one value lets the processor apply them
// as one factor: they must be one value to the bit.
TEST(GateEngine, FilledRunsMatchEverySampleEvaluated)
{
    TestLink link;
    SequencerSlot& slot = link.block().slots[0];
    std::mt19937 random(20240611);
    const auto uniform = [&](float low, float high) {
        return std::uniform_real_distribution<float>(low, high)(random);
    };
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const auto maybe = [&](float value) { return pick(0, 1) == 1 ? value : 0.0f; };

    int oneValueCalls = 0;
    for (int scenario = 0; scenario < 300; ++scenario)
    {
        SCOPED_TRACE("scenario " + std::to_string(scenario));
        initSequencerSlot(slot);
        linkStore(slot.numSteps, pick(1, 16));
        linkStore(slot.numGateSteps, pick(1, 16));
        linkStore(slot.numVolumeSteps, pick(1, 16));
        linkStore(slot.stepLengthBeats, std::array { 0.0625, 0.25, 0.125, 1.0 / 3.0 }[pick(0, 3)]);
        linkStore(slot.legatoMode, pick(0, 1));
        linkStore(slot.volumeSmoothingSeconds, maybe(uniform(0.0f, 0.05f)));
        linkStore(slot.stepFadeIn, maybe(uniform(0.0f, 0.6f)));
        linkStore(slot.stepFadeOut, maybe(uniform(0.0f, 0.6f)));
        linkStore(slot.stepFadeInCurve, uniform(0.0f, 1.0f));
        linkStore(slot.stepFadeOutCurve, uniform(0.0f, 1.0f));
        linkStore(slot.releaseSteps, maybe(uniform(0.0f, 3.0f)));
        linkStore(slot.gateRangeMin, maybe(uniform(0.0f, 0.5f)));
        linkStore(slot.volumeRangeMin, maybe(uniform(0.0f, 0.5f)));

        RandomizerSnapshot snapshot;
        initRandomizerSnapshot(snapshot);
        snapshot.rowSeed = static_cast<std::uint32_t>(pick(0, 1000));
        snapshot.gateSeed = static_cast<std::uint32_t>(pick(0, 1000));
        snapshot.volumeSeed = static_cast<std::uint32_t>(pick(0, 1000));
        snapshot.allowRepeats = static_cast<std::uint8_t>(pick(0, 1));
        snapshot.includeSilence = 1;
        snapshot.gateBias = uniform(0.0f, 1.0f);
        snapshot.gateSpread = uniform(0.0f, 1.0f);
        snapshot.volumeBias = uniform(0.0f, 1.0f);
        snapshot.rowListCount = 3;
        for (int i = 0; i < 3; ++i)
        {
            snapshot.rowList[i] = i; // silence, rows 1 and 2
            snapshot.rowProbability[i] = uniform(0.1f, 1.0f);
            snapshot.repeatProbability[i] = uniform(0.0f, 1.0f);
        }
        const auto perCycle = static_cast<std::uint8_t>(pick(0, 1));
        {
            ScopedSequenceWrite write(slot.snapshotCounter);
            copyToShared(&slot.randomizer, &snapshot, sizeof(snapshot));
            linkStore(slot.perCycleRows, perCycle);
            linkStore(slot.perCycleGates, perCycle);
            linkStore(slot.perCycleVolumes, perCycle);
        }

        StepValuesBlock values;
        initStepValuesBlock(values);
        for (int i = 0; i < kMaxSteps; ++i)
        {
            values.rowValue[i] = pick(0, 2);
            values.gateLength[i] = std::array { 0.0f, 1.0f, uniform(0.0f, 1.0f) }[pick(0, 2)];
            values.volume[i] = uniform(0.0f, 1.0f);
        }
        {
            ScopedSequenceWrite write(slot.valuesCounter);
            copyToShared(&slot.stepValues, &values, sizeof(values));
        }

        EnvelopeShape shape {};
        shape.enabled = pick(0, 2) == 0 ? 1 : 0;
        if (pick(0, 1) == 1)
        {
            // A shape of its own: a plateau between two slopes, or none.
            shape.pointCount = 5;
            const float x[] = { 0.0f, uniform(0.0f, 0.3f), 0.5f, uniform(0.5f, 0.9f), 1.0f };
            const float y[] = { 0.0f, uniform(0.5f, 1.0f), uniform(0.5f, 1.0f), uniform(0.5f, 1.0f), 0.0f };
            for (int i = 0; i < 5; ++i)
            {
                shape.x[i] = x[i];
                shape.y[i] = y[i];
                shape.curve[i] = uniform(0.0f, 1.0f);
            }
        }
        normaliseEnvelopeShape(shape);
        {
            ScopedSequenceWrite write(slot.shapeCounter);
            copyToShared(&slot.envelopeShape, &shape, sizeof(shape));
        }

        auto filled = std::make_unique<GateEnvelopeState>();
        auto evaluated = std::make_unique<GateEnvelopeState>();
        auto filledCache = std::make_unique<SlotSnapshotCache>();
        auto evaluatedCache = std::make_unique<SlotSnapshotCache>();

        const double bpm = uniform(60.0f, 200.0f);
        const int target = pick(1, 2);
        const int minFade = std::array { 0, 1, 64, 300 }[pick(0, 3)];
        double ppq = uniform(-2.0f, 4.0f);
        std::vector<float> a(1500), b(1500);
        for (int call = 0; call < 40; ++call)
        {
            const int count = pick(1, 1500);
            if (pick(0, 30) == 0)
                ppq = uniform(-1.0f, 8.0f);
            else if (pick(0, 6) == 0)
                ppq -= uniform(0.0f, 0.3f);
            const GateTransport transport { ppq, bpm, true };
            const bool oneValue =
                renderGateGain(a.data(), count, transport, 48000.0, &slot, target, minFade, *filled, *filledCache);
            renderGateGainEachSample(b.data(), count, transport, 48000.0, &slot, target, minFade, *evaluated,
                                     *evaluatedCache);
            ASSERT_TRUE(std::equal(a.begin(), a.begin() + count, b.begin())) << "call " << call;
            // A call that reports one value wrote one value, to the bit.
            if (oneValue)
            {
                ++oneValueCalls;
                for (int i = 1; i < count; ++i)
                    ASSERT_EQ(0, std::memcmp(&a[static_cast<std::size_t>(i)], &a[0], sizeof(float))) << "call " << call;
            }
            ppq += count * bpm / 60.0 / 48000.0;
        }
    }
    EXPECT_GT(oneValueCalls, 1000);
}
