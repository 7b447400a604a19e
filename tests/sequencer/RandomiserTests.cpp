#include "sequencer/engine/SequencerModel.h"
#include "shared/pattern/PatternMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
std::vector<std::int32_t> storedRows(const SequencerModel& model)
{
    std::vector<std::int32_t> rows;
    for (const auto& step : model.rowSteps)
        rows.push_back(step.activeRow);
    return rows;
}

std::vector<float> storedGates(const SequencerModel& model)
{
    std::vector<float> values;
    for (const auto& step : model.gateSteps)
        values.push_back(step.gateLength);
    return values;
}

std::vector<float> storedVolumes(const SequencerModel& model)
{
    std::vector<float> values;
    for (const auto& step : model.volumeSteps)
        values.push_back(step.volume);
    return values;
}

void expectLanesMatchStores(const SequencerModel& model)
{
    for (std::size_t i = 0; i < model.rowLane.size(); ++i)
        EXPECT_EQ(model.rowLane[i].activeRow, model.rowSteps[i].activeRow) << "row step " << i;
    for (std::size_t i = 0; i < model.gateLane.size(); ++i)
        EXPECT_EQ(model.gateLane[i].gateLength, model.gateSteps[i].gateLength) << "gate step " << i;
    for (std::size_t i = 0; i < model.volumeLane.size(); ++i)
        EXPECT_EQ(model.volumeLane[i].volume, model.volumeSteps[i].volume) << "volume step " << i;
}

// A model with four rows in play and settings away from the defaults.
struct RandomiserFixture : ::testing::Test
{
    SequencerModel model;

    RandomiserFixture()
    {
        model.setRowList({ 0, 1, 2, 3, 4 });
        model.rowSeed = 4242;
        model.gateSeed = 77;
        model.volumeSeed = 9001;
        model.rowProbabilities[2] = 0.5f;
        model.repeatProbabilities[3] = 1.0f;
        model.randomizeGateBias = 0.3f;
        model.randomizeGateSpread = 0.6f;
        model.randomizeVolumeBias = 0.8f;
        model.randomizeVolumeSpread = 0.2f;
    }
};

TEST_F(RandomiserFixture, RowsAreThePatternMathsRowsForSeedAndCycle)
{
    model.rowLocks[4] = true;
    model.rowExcluded[0] = true; // row value 1
    model.lockedStepSnapshot[9] = 4;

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
    input.fixedRows[9] = 4;
    std::int32_t expected[kMaxSteps] {};
    randomizeRowSteps(input, 17, expected);

    EXPECT_EQ(storedRows(model), std::vector<std::int32_t>(std::begin(expected), std::end(expected)));
    for (const auto& step : model.rowSteps)
        EXPECT_TRUE(step.wasTouched);
    expectLanesMatchStores(model);

    // The same seed, cycle and settings give the same rows again; another
    // cycle gives another pattern.
    const auto first = storedRows(model);
    model.randomizeRows(true, true, 17);
    EXPECT_EQ(storedRows(model), first);
    model.randomizeRows(true, true, 18);
    EXPECT_NE(storedRows(model), first);
}

TEST_F(RandomiserFixture, GateLengthsAndVolumesAreThePatternMathsValues)
{
    model.gateStepLocks[5] = true;
    model.gateSteps[5] = GateStepData { 0.25f };
    model.volumeStepLocks[100] = true;

    model.randomizeGates(3);
    model.randomizeVolumes(3);

    for (std::int32_t i = 0; i < kMaxSteps; ++i)
    {
        const auto s = static_cast<std::size_t>(i);
        if (i != 5)
            EXPECT_EQ(model.gateSteps[s].gateLength, randomStepValue(77, 3, i, 0.3f, 0.6f)) << "step " << i;
        if (i != 100)
            EXPECT_EQ(model.volumeSteps[s].volume, randomStepValue(9001, 3, i, 0.8f, 0.2f)) << "step " << i;
    }
    EXPECT_EQ(model.gateSteps[5].gateLength, 0.25f);
    EXPECT_EQ(model.volumeSteps[100].volume, 1.0f);
    expectLanesMatchStores(model);
}

TEST_F(RandomiserFixture, LaneLocksMakeEachRandomiserANoOp)
{
    model.rowsLocked = true;
    model.gatesLocked = true;
    model.volumesLocked = true;
    const auto rows = storedRows(model);
    const auto gates = storedGates(model);
    const auto volumes = storedVolumes(model);

    model.randomizeRows(true, false, 1);
    model.randomizeGates(1);
    model.randomizeVolumes(1);

    EXPECT_EQ(storedRows(model), rows);
    EXPECT_FALSE(model.rowSteps[0].wasTouched);
    EXPECT_EQ(storedGates(model), gates);
    EXPECT_EQ(storedVolumes(model), volumes);
}

TEST_F(RandomiserFixture, CellLocksAndTheSnapshotAreRespected)
{
    model.setStepRow(2, 3);
    model.cellLocks[2] = true;
    model.lockedStepSnapshot[2] = 4; // the cell lock wins over the snapshot
    model.lockedStepSnapshot[6] = 4;
    model.cellLocks[120] = true;

    for (std::uint32_t cycle = 0; cycle < 20; ++cycle)
    {
        model.randomizeRows(false, false, cycle);
        EXPECT_EQ(model.rowSteps[2].activeRow, 3);
        EXPECT_EQ(model.rowSteps[6].activeRow, 4);
        EXPECT_EQ(model.rowSteps[120].activeRow, 0);
        EXPECT_FALSE(model.rowSteps[120].wasTouched);
    }
}

TEST_F(RandomiserFixture, ExcludedRowsAndSilenceAreNeverDrawn)
{
    model.rowExcluded[1] = true; // row value 2
    model.lockedStepSnapshot[30] = 2;

    for (std::uint32_t cycle = 0; cycle < 50; ++cycle)
    {
        model.randomizeRows(false, true, cycle);
        for (std::size_t i = 0; i < kMaxSteps; ++i)
        {
            const std::int32_t row = model.rowSteps[i].activeRow;
            if (i == 30)
                EXPECT_EQ(row, 2) << "only a kept step may hold the excluded row";
            else
                EXPECT_TRUE(row == 1 || row == 3 || row == 4) << "cycle " << cycle << ", step " << i << ": " << row;
        }
    }
}

TEST_F(RandomiserFixture, FillAndClearLeaveLockedCellsAndTheSnapshot)
{
    model.setStepRow(1, 3);
    model.cellLocks[1] = true;
    model.lockedStepSnapshot[4] = 3;

    model.fillAllSteps(2);
    for (std::size_t i = 0; i < kMaxSteps; ++i)
    {
        EXPECT_EQ(model.rowSteps[i].activeRow, i == 1 ? 3 : 2) << "step " << i;
        EXPECT_TRUE(model.rowSteps[i].wasTouched);
    }
    expectLanesMatchStores(model);

    model.fillAllSteps(99);
    EXPECT_EQ(model.rowSteps[0].activeRow, 64) << "row values stay within 0..64";

    model.clearAllSteps();
    EXPECT_EQ(model.rowSteps[127].activeRow, 0);
    EXPECT_EQ(model.rowLane[0].activeRow, 0);
    EXPECT_EQ(model.rowSteps[1].activeRow, 3);
    EXPECT_EQ(model.lockedStepSnapshot[4], 3);
}
} // namespace
