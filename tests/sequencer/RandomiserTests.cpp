/*
 * Checks that the model's row, gate and volume randomisers store exactly what the PatternMath
 * functions compute from the same seed, cycle and settings. It also checks that lane locks, cell
 * locks, the locked-step snapshot and excluded rows hold through randomising, filling and
 * clearing. The helpers copy whole step stores into vectors, so a pattern can be compared in one
 * expectation, and check that each lane agrees with its store. The fixture puts a five-entry row
 * list, fixed seeds and non-default probabilities, bias and spread in place, so a wrong source for
 * any of them changes the result. Separate tests cover the clamping of the gate and volume range
 * ends and the row seed's advance.
 */
#include "sequencer/engine/SequencerModel.h"
#include "shared/pattern/PatternMath.h"
#include "support/ModelSettings.h"
#include "support/SequencerModelTestAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
// Takes every entry of the row store, all kMaxSteps of them, not just the lane's steps, so steps
// past the lane are compared too.
std::vector<std::int32_t> storedRows(const SequencerModel& model)
{
    std::vector<std::int32_t> rows;
    for (const auto& step : model.fields().rowSteps)
        rows.push_back(step.activeRow);
    return rows;
}

std::vector<float> storedGates(const SequencerModel& model)
{
    std::vector<float> values;
    for (const auto& step : model.fields().gateSteps)
        values.push_back(step.gateLength);
    return values;
}

std::vector<float> storedVolumes(const SequencerModel& model)
{
    std::vector<float> values;
    for (const auto& step : model.fields().volumeSteps)
        values.push_back(step.volume);
    return values;
}

// Only indices inside each lane are checked, because the stores run to kMaxSteps while the lanes
// can be shorter.
void expectLanesMatchStores(const SequencerModel& model)
{
    for (std::size_t i = 0; i < model.fields().rowLane.size(); ++i)
        EXPECT_EQ(model.fields().rowLane[i].activeRow, model.fields().rowSteps[i].activeRow) << "row step " << i;
    for (std::size_t i = 0; i < model.fields().gateLane.size(); ++i)
        EXPECT_EQ(model.fields().gateLane[i].gateLength, model.fields().gateSteps[i].gateLength) << "gate step " << i;
    for (std::size_t i = 0; i < model.fields().volumeLane.size(); ++i)
        EXPECT_EQ(model.fields().volumeLane[i].volume, model.fields().volumeSteps[i].volume) << "volume step " << i;
}

// A model with four rows in play and settings away from the defaults.
struct RandomiserFixture : ::testing::Test
{
    SequencerModel model;

    // The seeds 4242, 77 and 9001 and the bias and spread values set here reappear as literals in
    // the expected inputs, so both places must change together.
    RandomiserFixture()
    {
        model.setRowList({ 0, 1, 2, 3, 4 });
        setModelSetting(model, "rowSeed", 4242);
        setModelSetting(model, "gateSeed", 77);
        setModelSetting(model, "volumeSeed", 9001);
        // internals() writes the field directly, with no setter involved; the same probabilities
        // are mirrored into the hand-built RowRandomizerInput below.
        internals(model).fields().rowProbabilities[2] = 0.5f;
        internals(model).fields().repeatProbabilities[3] = 1.0f;
        setModelSetting(model, "randomizeGateBias", 0.3f);
        setModelSetting(model, "randomizeGateSpread", 0.6f);
        setModelSetting(model, "randomizeVolumeBias", 0.8f);
        setModelSetting(model, "randomizeVolumeSpread", 0.2f);
    }
};

// The expected rows come from randomizeRowSteps fed with a hand-built input that mirrors the
// model: probability 1.0 and repeat probability 0.7 everywhere, with the fixture's overrides for
// rows 2 and 3, the lock on row 4, the exclusion and the snapshot step.
TEST_F(RandomiserFixture, RowsAreThePatternMathsRowsForSeedAndCycle)
{
    internals(model).fields().rowLocks[4] = true;
    // The model maps this argument to row value 1, which is why the expected input marks
    // rowExcluded[1] rather than index 0.
    model.setRowExcluded(0, true); // row value 1
    internals(model).fields().lockedStepSnapshot[9] = 4;

    // Both flags are true here, matching allowRepeats and includeSilence set to 1 in the expected
    // input.
    model.randomizeRows(true, true, 17);

    RowRandomizerInput input;
    input.rowSeed = 4242;
    input.allowRepeats = 1;
    input.includeSilence = 1;
    std::fill(std::begin(input.rowProbability), std::end(input.rowProbability), 1.0f);
    std::fill(std::begin(input.repeatProbability), std::end(input.repeatProbability), 0.7f);
    input.rowProbability[2] = 0.5f;
    input.repeatProbability[3] = 1.0f;
    input.rowLocked[4] = 1;
    input.rowExcluded[1] = 1;
    input.rowList = { 0, 1, 2, 3, 4 };
    // The snapshot's step 9 holding row 4 becomes a fixed row for that step.
    input.fixedRows[9] = 4;
    std::int32_t expected[kMaxSteps] {};
    randomizeRowSteps(input, 17, expected);

    // The comparison covers every stored step, so randomizeRows must write the whole store and not
    // only the 16-step lane.
    EXPECT_EQ(storedRows(model), std::vector<std::int32_t>(std::begin(expected), std::end(expected)));
    for (const auto& step : model.fields().rowSteps)
        EXPECT_TRUE(step.wasTouched);
    expectLanesMatchStores(model);

    // The same seed, cycle and settings give the same rows again; another
    // cycle gives another pattern.
    const auto first = storedRows(model);
    model.randomizeRows(true, true, 17);
    EXPECT_EQ(storedRows(model), first);
    // Only the cycle changes here, so a differing pattern shows that the cycle feeds the draw.
    model.randomizeRows(true, true, 18);
    EXPECT_NE(storedRows(model), first);
}

// Every unlocked step must equal randomStepValue(seed, cycle, step, bias, spread) with the
// fixture's values. Locked gate step 5 keeps the 0.25 written here, and locked volume step 100
// keeps the default 1.0.
TEST_F(RandomiserFixture, GateLengthsAndVolumesAreThePatternMathsValues)
{
    internals(model).fields().gateStepLocks[5] = true;
    internals(model).fields().gateSteps[5] = GateStepData { 0.25f };
    internals(model).fields().volumeStepLocks[100] = true;

    model.randomizeGates(3);
    model.randomizeVolumes(3);

    for (std::int32_t i = 0; i < kMaxSteps; ++i)
    {
        const auto s = static_cast<std::size_t>(i);
        if (i != 5)
            EXPECT_EQ(model.fields().gateSteps[s].gateLength, randomStepValue(77, 3, i, 0.3f, 0.6f)) << "step " << i;
        if (i != 100)
            EXPECT_EQ(model.fields().volumeSteps[s].volume, randomStepValue(9001, 3, i, 0.8f, 0.2f)) << "step " << i;
    }
    EXPECT_EQ(model.fields().gateSteps[5].gateLength, 0.25f);
    EXPECT_EQ(model.fields().volumeSteps[100].volume, 1.0f);
    expectLanesMatchStores(model);
}

// With all three lane locks on, none of the randomisers change a stored value, and row step 0 is
// not marked touched.
TEST_F(RandomiserFixture, LaneLocksMakeEachRandomiserANoOp)
{
    setModelSetting(model, "lockRows", true);
    setModelSetting(model, "lockGates", true);
    setModelSetting(model, "lockVolumes", true);
    const auto rows = storedRows(model);
    const auto gates = storedGates(model);
    const auto volumes = storedVolumes(model);

    model.randomizeRows(true, false, 1);
    model.randomizeGates(1);
    model.randomizeVolumes(1);

    EXPECT_EQ(storedRows(model), rows);
    EXPECT_FALSE(model.fields().rowSteps[0].wasTouched);
    EXPECT_EQ(storedGates(model), gates);
    EXPECT_EQ(storedVolumes(model), volumes);
}

// Step 2 is cell-locked at row 3 while the snapshot names 4, and the cell lock must win. Step 6
// has only the snapshot entry and must hold 4. Cell-locked step 120 must keep its default 0 and
// stay untouched through all 20 cycles.
TEST_F(RandomiserFixture, CellLocksAndTheSnapshotAreRespected)
{
    model.setStepRow(2, 3);
    internals(model).fields().cellLocks[2] = true;
    internals(model).fields().lockedStepSnapshot[2] = 4; // the cell lock wins over the snapshot
    internals(model).fields().lockedStepSnapshot[6] = 4;
    internals(model).fields().cellLocks[120] = true;

    for (std::uint32_t cycle = 0; cycle < 20; ++cycle)
    {
        model.randomizeRows(false, false, cycle);
        EXPECT_EQ(model.fields().rowSteps[2].activeRow, 3);
        EXPECT_EQ(model.fields().rowSteps[6].activeRow, 4);
        EXPECT_EQ(model.fields().rowSteps[120].activeRow, 0);
        EXPECT_FALSE(model.fields().rowSteps[120].wasTouched);
    }
}

// With row value 2 excluded, every step draws from 1, 3 and 4, and row 0 never appears. The
// snapshot's step 30 is the one exception and keeps 2.
TEST_F(RandomiserFixture, ExcludedRowsAndSilenceAreNeverDrawn)
{
    model.setRowExcluded(1, true); // row value 2
    internals(model).fields().lockedStepSnapshot[30] = 2;

    for (std::uint32_t cycle = 0; cycle < 50; ++cycle)
    {
        model.randomizeRows(false, true, cycle);
        for (std::size_t i = 0; i < kMaxSteps; ++i)
        {
            const std::int32_t row = model.fields().rowSteps[i].activeRow;
            if (i == 30)
                EXPECT_EQ(row, 2) << "only a kept step may hold the excluded row";
            else
                EXPECT_TRUE(row == 1 || row == 3 || row == 4) << "cycle " << cycle << ", step " << i << ": " << row;
        }
    }
}

// fillAllSteps writes and touches every stored step except cell-locked step 1. clearAllSteps
// zeroes the stores and lanes but leaves the cell-locked value and the snapshot entry in place.
TEST_F(RandomiserFixture, FillAndClearLeaveLockedCellsAndTheSnapshot)
{
    model.setStepRow(1, 3);
    internals(model).fields().cellLocks[1] = true;
    internals(model).fields().lockedStepSnapshot[4] = 3;

    model.fillAllSteps(2);
    for (std::size_t i = 0; i < kMaxSteps; ++i)
    {
        EXPECT_EQ(model.fields().rowSteps[i].activeRow, i == 1 ? 3 : 2) << "step " << i;
        EXPECT_TRUE(model.fields().rowSteps[i].wasTouched);
    }
    expectLanesMatchStores(model);

    model.fillAllSteps(99);
    // 99 is above the top row value, so the fill clamps it to 64.
    EXPECT_EQ(model.fields().rowSteps[0].activeRow, 64) << "row values stay within 0..64";

    model.clearAllSteps();
    EXPECT_EQ(model.fields().rowSteps[127].activeRow, 0);
    EXPECT_EQ(model.fields().rowLane[0].activeRow, 0);
    EXPECT_EQ(model.fields().rowSteps[1].activeRow, 3);
    EXPECT_EQ(model.fields().lockedStepSnapshot[4], 3);
}

// Setting one end holds it against the other end's current value and within
// 0..1; setting both (a load of the parameters) raises the maximum to the minimum.
TEST(RandomiserRanges, EndsAreHeldAgainstEachOther)
{
    // The member pointers let one loop run the same sequence against both the gate and the volume
    // range fields.
    struct Range
    {
        const char* minimumId;
        const char* maximumId;
        const std::atomic<float> SequencerModel::Fields::*min;
        const std::atomic<float> SequencerModel::Fields::*max;
    };
    const Range ranges[] {
        { "gateRangeMin", "gateRangeMax", &SequencerModel::Fields::gateRangeMin,
          &SequencerModel::Fields::gateRangeMax },
        { "volumeRangeMin", "volumeRangeMax", &SequencerModel::Fields::volumeRangeMin,
          &SequencerModel::Fields::volumeRangeMax },
    };

    for (const auto& r : ranges)
    {
        SCOPED_TRACE(r.minimumId);
        SequencerModel model;
        const auto min = [&] { return (model.fields().*r.min).load(); };
        const auto max = [&] { return (model.fields().*r.max).load(); };
        const auto setMin = [&](float v) { setModelSetting(model, r.minimumId, v); };
        const auto setMax = [&](float v) { setModelSetting(model, r.maximumId, v); };

        // Trace: max 0.5, then min 0.8 is held down to 0.5. Max 0.3 is then held up to the current
        // min of 0.5. Min −1 clamps to 0, max 2 clamps to 1, and min 0.25 is inside the range and
        // kept.
        setMax(0.5f);
        setMin(0.8f);
        EXPECT_EQ(min(), 0.5f);
        setMax(0.3f);
        EXPECT_EQ(max(), 0.5f);
        setMin(-1.0f);
        EXPECT_EQ(min(), 0.0f);
        setMax(2.0f);
        EXPECT_EQ(max(), 1.0f);
        setMin(0.25f);
        EXPECT_EQ(min(), 0.25f);

        // When both ends are set together with min 0.6 and max 0.4, the maximum is raised to 0.6
        // and the minimum is not lowered.
        setModelRange(model, r.minimumId, 0.6f, 0.4f);
        EXPECT_EQ(min(), 0.6f);
        EXPECT_EQ(max(), 0.6f);
        setModelRange(model, r.minimumId, 0.1f, 0.9f);
        EXPECT_EQ(min(), 0.1f);
        EXPECT_EQ(max(), 0.9f);
    }
}

// advanceRowSeed must both store and return triple32(seed + 1) % kSeedModulus. Including
// kSeedModulus − 1 covers the case where seed + 1 equals the modulus.
TEST(RandomiserSeeds, AdvanceRowSeedStoresAndReturnsTheNextSeed)
{
    SequencerModel model;
    for (const std::uint32_t seed : { 0u, 41u, kSeedModulus - 1 })
    {
        setModelSetting(model, "rowSeed", seed);
        const auto next = model.advanceRowSeed();
        EXPECT_EQ(next, triple32(seed + 1u) % kSeedModulus) << seed;
        EXPECT_EQ(model.fields().rowSeed, next) << seed;
    }
}
} // namespace
