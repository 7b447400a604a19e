/*
 * Tests how a SequencerModel sizes and reads its row, gate and volume lanes: what a resize keeps
 * or copies into new steps, how the three counts are clamped and linked, how loops follow a resize
 * and are packed into words, how a loop range fits a lane, and how long a step is in beats. Each
 * lane is checked against the store behind it, which keeps entries past the lane's end across a
 * shrink. Tests write model fields directly through internals() to set up loops and values no
 * setter reaches. Each test builds its own model, so no state passes between them.
 */
#include "sequencer/engine/SequencerModel.h"
#include "shared/pattern/TransportSteps.h"
#include "support/ModelSettings.h"
#include "support/SequencerModelTestAccess.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace
{
// The 32-bit extremes, for counts and loop bounds whose sums would overflow.
constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();

// Each lane entry must equal the store entry at the same index, checked only up to the lane's
// length; store entries past it are left alone.
void expectLanesMatchStores(const SequencerModel& model)
{
    for (std::size_t i = 0; i < model.fields().rowLane.size(); ++i)
    {
        EXPECT_EQ(model.fields().rowLane[i].activeRow, model.fields().rowSteps[i].activeRow) << "row step " << i;
        EXPECT_EQ(model.fields().rowLane[i].wasTouched, model.fields().rowSteps[i].wasTouched) << "row step " << i;
    }
    for (std::size_t i = 0; i < model.fields().gateLane.size(); ++i)
        EXPECT_EQ(model.fields().gateLane[i].gateLength, model.fields().gateSteps[i].gateLength) << "gate step " << i;
    for (std::size_t i = 0; i < model.fields().volumeLane.size(); ++i)
        EXPECT_EQ(model.fields().volumeLane[i].volume, model.fields().volumeSteps[i].volume) << "volume step " << i;
}

// Checks each count together with the size of its lane, so a count that changed without a resize,
// or the reverse, fails.
void expectCounts(const SequencerModel& model, std::int32_t rows, std::int32_t gates, std::int32_t volumes)
{
    EXPECT_EQ(model.fields().numSteps, rows);
    EXPECT_EQ(model.fields().numGateSteps, gates);
    EXPECT_EQ(model.fields().numVolumeSteps, volumes);
    EXPECT_EQ(model.fields().rowLane.size(), static_cast<std::size_t>(rows));
    EXPECT_EQ(model.fields().gateLane.size(), static_cast<std::size_t>(gates));
    EXPECT_EQ(model.fields().volumeLane.size(), static_cast<std::size_t>(volumes));
}

TEST(LaneLengths, GrowingTheRowLaneInheritsTheLastRowOnlyForUntouchedSteps)
{
    SequencerModel model;
    // Step 15 is the last of the default 16, so the new steps below copy its row.
    model.setStepRow(15, 3);
    model.setNumSteps(20);
    for (std::size_t i = 16; i < 20; ++i)
    {
        EXPECT_EQ(model.fields().rowLane[i].activeRow, 3);
        // Copied steps count as touched, which is what keeps them fixed on the next grow below.
        EXPECT_TRUE(model.fields().rowLane[i].wasTouched);
    }

    model.setNumSteps(16);
    // Index 19 is past the 16-step lane but still in the store, so a later grow finds it there.
    EXPECT_EQ(model.fields().rowSteps[19].activeRow, 3) << "shrinking keeps the store";
    model.setStepRow(15, 1);
    // Growing to 24: steps 16 to 19 are touched and keep row 3, while 20 to 23 were never reached
    // and copy step 15's new row 1.
    model.setNumSteps(24);
    for (std::size_t i = 16; i < 20; ++i)
        EXPECT_EQ(model.fields().rowLane[i].activeRow, 3) << "step " << i << " was touched and keeps its row";
    for (std::size_t i = 20; i < 24; ++i)
        EXPECT_EQ(model.fields().rowLane[i].activeRow, 1) << "step " << i;

    // The counts are linked by default, so the row resize also grew the gate and volume lanes to
    // 24.
    expectCounts(model, 24, 24, 24);
    expectLanesMatchStores(model);
}

// The gate and volume lanes share one resize; run the same story on both.
struct ValueLane
{
    const char* name;
    std::function<void(SequencerModel&, std::int32_t)> setCount;
    // Writes both the lane and the store, since a test that set only one would fail
    // expectLanesMatchStores.
    std::function<void(SequencerModel&, std::size_t, float)> setValue; // lane and store, as an edit does
    std::function<float(const SequencerModel&, std::size_t)> laneValue;
};

const std::vector<ValueLane> kValueLanes {
    { "gate", [](SequencerModel& m, std::int32_t n) { m.setNumGateSteps(n); },
      [](SequencerModel& m, std::size_t i, float v) {
          internals(m).fields().gateLane[i].gateLength = v;
          internals(m).fields().gateSteps[i].gateLength = v;
      },
      [](const SequencerModel& m, std::size_t i) { return m.fields().gateLane[i].gateLength.load(); } },
    { "volume", [](SequencerModel& m, std::int32_t n) { m.setNumVolumeSteps(n); },
      [](SequencerModel& m, std::size_t i, float v) {
          internals(m).fields().volumeLane[i].volume = v;
          internals(m).fields().volumeSteps[i].volume = v;
      },
      [](const SequencerModel& m, std::size_t i) { return m.fields().volumeLane[i].volume.load(); } },
};

TEST(LaneLengths, GrowingAValueLaneInheritsTheLastValueOnlyForStepsAtOne)
{
    for (const auto& lane : kValueLanes)
    {
        SCOPED_TRACE(lane.name);
        SequencerModel model;
        // Unlinked, so resizing one value lane leaves the others at their default 16.
        model.setLinkNumStepsFlag(false);

        lane.setCount(model, 8);
        lane.setValue(model, 6, 0.7f);
        lane.setCount(model, 4);
        lane.setValue(model, 3, 0.4f);
        // Growing back from 4 to 8: steps 4, 5 and 7 copy step 3's 0.4, while step 6, which kept
        // 0.7 in the store through the shrink, keeps it.
        lane.setCount(model, 8);

        EXPECT_EQ(lane.laneValue(model, 4), 0.4f);
        EXPECT_EQ(lane.laneValue(model, 5), 0.4f);
        EXPECT_EQ(lane.laneValue(model, 6), 0.7f);
        EXPECT_EQ(lane.laneValue(model, 7), 0.4f);
        EXPECT_EQ(model.fields().numSteps, 16) << "the row lane is not linked";
        expectLanesMatchStores(model);
    }
}

// Readers take steps modulo the counts, so no count may reach 0, and none may
// pass the 128-step stores.
TEST(LaneLengths, CountsStayWithinOneTo128)
{
    struct Case
    {
        std::int32_t requested;
        std::int32_t expected;
    };
    // Each request with its clamped result: 0, negatives and kIntMin become 1; 129 and kIntMax
    // become 128; 32 stays as asked.
    const Case cases[] { { 0, 1 }, { -5, 1 }, { kIntMin, 1 }, { 129, 128 }, { kIntMax, 128 }, { 32, 32 } };

    for (const bool linked : { false, true })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE(::testing::Message() << "linked " << linked << ", count " << c.requested);
            SequencerModel model;
            model.setLinkNumStepsFlag(linked);

            model.setNumSteps(c.requested);
            EXPECT_EQ(model.fields().numSteps, c.expected);
            model.setNumGateSteps(c.requested);
            EXPECT_EQ(model.fields().numGateSteps, c.expected);
            model.setNumVolumeSteps(c.requested);
            EXPECT_EQ(model.fields().numVolumeSteps, c.expected);
            // When linked, the last call has set all three lanes to the clamped count.
            if (linked)
                expectCounts(model, c.expected, c.expected, c.expected);
            expectLanesMatchStores(model);
        }
    }
}

TEST(LaneLengths, LinkedLanesShareOneLength)
{
    SequencerModel model;
    // Linked by default: setting the volume count sets all three.
    model.setNumVolumeSteps(12);
    expectCounts(model, 12, 12, 12);

    model.setNumGateSteps(5);
    expectCounts(model, 5, 5, 5);

    model.setLinkNumStepsFlag(false);
    model.setNumSteps(9);
    model.setNumVolumeSteps(3);
    expectCounts(model, 9, 5, 3);

    // Relinking with a count of 3 resizes every lane to it, here dropping rows from 9 and gates
    // from 5.
    model.setLinkNumSteps(true, 3);
    expectCounts(model, 3, 3, 3);

    // Unlinking with 20 resizes nothing: after the row count goes to 7, gates and volumes are
    // still 3.
    model.setLinkNumSteps(false, 20);
    model.setNumSteps(7);
    expectCounts(model, 7, 3, 3);
    model.setLinkNumSteps(true, 0); // no count: the row lane's length
    expectCounts(model, 7, 7, 7);
}

TEST(LaneLengths, LoopsTrackingTheFullPatternFollowEveryResize)
{
    SequencerModel model;
    // A row loop that no longer tracks the pattern must survive a resize untouched.
    internals(model).fields().rowLoop.tracksFullPattern = false;
    internals(model).fields().rowLoop.start = 2;
    internals(model).fields().rowLoop.length = 4;
    internals(model).fields().rowLoop.active = true;

    model.setNumSteps(10);

    EXPECT_EQ(model.fields().rowLoop.start, 2);
    EXPECT_EQ(model.fields().rowLoop.length, 4);
    EXPECT_EQ(model.fields().gateLoop.start, 0);
    EXPECT_EQ(model.fields().gateLoop.length, 10);
    EXPECT_EQ(model.fields().volumeLoop.length, 10);
    // The packed word is the start in the low byte, the length in the next and the active flag in
    // bit 16: 2 + (4 << 8) + (1 << 16) = 0x10402. The gate loop, inactive, packs start 0 and
    // length 10 as 0x0a00.
    EXPECT_EQ(model.fields().packedRowLoop, 0x10402u);
    EXPECT_EQ(model.fields().packedGateLoop, 0x0a00u);
}

TEST(LaneLengths, ComputeLoopRange)
{
    struct Case
    {
        std::int32_t start, length;
        bool overflow;
        std::int32_t laneLength;
        std::int32_t expectedStart, expectedLength;
    };
    // Without overflow a range is clamped into the lane: {20, 4} starts at 15 with length 1, and
    // {-3, 5} starts at 0 and ends at 2, leaving length 2. With overflow the start wraps modulo
    // the lane (-1 becomes 15) and the length is capped at the lane length. Lanes of 0 or fewer
    // steps give an empty range. Lengths are at least 1 otherwise.
    const Case cases[] {
        { 0, 16, false, 16, 0, 16 },
        { 20, 4, false, 16, 15, 1 },
        { -3, 5, false, 16, 0, 2 },
        { 4, 0, false, 16, 4, 1 },
        { 14, 4, true, 16, 14, 4 },
        { -1, 0, true, 16, 15, 1 },
        { 3, 40, true, 16, 3, 16 },
        { 5, 4, false, 0, 0, 0 },
        { 5, 4, true, -3, 0, 0 },
        // start + length would overflow 32 bits
        { kIntMax, kIntMax, false, 16, 15, 1 },
        { 10, kIntMax, false, 16, 10, 6 },
        { kIntMin, kIntMax, false, 16, 0, 1 },
        { kIntMin, 5, true, 16, 0, 5 },
        { kIntMax, kIntMin, true, 16, 15, 1 },
    };

    for (const auto& c : cases)
    {
        MiniLoop loop;
        loop.start = c.start;
        loop.length = c.length;
        loop.overflow = c.overflow;
        const auto r = loop.computeLoopRange(c.laneLength);
        EXPECT_EQ(r.start, c.expectedStart) << c.start << "+" << c.length << " in " << c.laneLength;
        EXPECT_EQ(r.length, c.expectedLength) << c.start << "+" << c.length << " in " << c.laneLength;
    }
}

TEST(LaneLengths, PackedLoopWord)
{
    MiniLoop loop;
    loop.start = 2;
    loop.length = 6;
    loop.active = true;
    EXPECT_EQ(packLoopWord(loop, 16), 0x10602u);

    loop.active = false;
    // An inactive loop's word does not depend on the lane length: 16 and 128 give the same word.
    EXPECT_EQ(packLoopWord(loop, 16), 0x0602u);
    EXPECT_EQ(packLoopWord(loop, 128), 0x0602u);

    SequencerModel model;
    internals(model).fields().gateLoop = loop;
    internals(model).fields().gateLoop.active = true;
    internals(model).fields().gateLoop.tracksFullPattern = false;
    model.updatePackedLoopRanges();
    EXPECT_EQ(model.fields().packedGateLoop, 0x10602u);
    // The row loop still tracks the default 16-step pattern, so it packs start 0, length 16,
    // inactive: 16 << 8 = 0x1000.
    EXPECT_EQ(model.fields().packedRowLoop, 0x1000u);
}

TEST(LaneLengths, StepLengthForEveryResolutionAndModifier)
{
    // Resolution r gives a straight step of 2^(r − 4) beats, from 1/16 at 0 to 128 at 11; modifier
    // 1 multiplies it by 4/3 and modifier 2 by 1.5.
    const double expected[12][3] {
        { 0.0625, 0.08333333333333333, 0.09375 },
        { 0.125, 0.16666666666666666, 0.1875 },
        { 0.25, 0.3333333333333333, 0.375 },
        { 0.5, 0.6666666666666666, 0.75 },
        { 1, 1.3333333333333333, 1.5 },
        { 2, 2.6666666666666665, 3 },
        { 4, 5.333333333333333, 6 },
        { 8, 10.666666666666666, 12 },
        { 16, 21.333333333333332, 24 },
        { 32, 42.666666666666664, 48 },
        { 64, 85.33333333333333, 96 },
        { 128, 170.66666666666666, 192 },
    };

    SequencerModel model;
    for (int resolution = 0; resolution < 12; ++resolution)
    {
        for (int modifier = 0; modifier < 3; ++modifier)
        {
            setModelSetting(model, "gridResolution", resolution);
            setModelSetting(model, "gridModifier", modifier);
            EXPECT_EQ(model.getStepLengthBeats(), expected[resolution][modifier])
                << "resolution " << resolution << ", modifier " << modifier;
        }
    }

    // Values outside the tables count as a base of one beat, straight.
    setModelSetting(model, "gridResolution", 12);
    // Resolution 12 falls back to one beat, but modifier 1 is in range and still scales it: 1 ×
    // 4/3.
    setModelSetting(model, "gridModifier", 1);
    EXPECT_EQ(model.getStepLengthBeats(), 1.3333333333333333);
    setModelSetting(model, "gridResolution", -1);
    // With both values out of range the step is one plain beat.
    setModelSetting(model, "gridModifier", 3);
    EXPECT_EQ(model.getStepLengthBeats(), 1.0);

    // The shortest and the longest step are what a gate holds any other length within.
    EXPECT_EQ(expected[0][0], kShortestStepBeats);
    // The longest step is resolution 11 with modifier 2: 128 × 1.5 = 192 beats.
    EXPECT_EQ(expected[11][2], kLongestStepBeats);
}
} // namespace
