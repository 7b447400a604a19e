#include "sequencer/engine/SequencerModel.h"

#include <gtest/gtest.h>

#include <limits>
#include <numeric>

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(SequencerModel, NewModelHoldsTheDefaults)
{
    SequencerModel model;

    EXPECT_EQ(model.rowLane.size(), 16u);
    EXPECT_EQ(model.gateLane.size(), 16u);
    EXPECT_EQ(model.volumeLane.size(), 16u);
    EXPECT_EQ(model.numSteps, 16);
    EXPECT_EQ(model.numGateSteps, 16);
    EXPECT_EQ(model.numVolumeSteps, 16);

    for (std::size_t i = 0; i < kMaxSteps; ++i)
    {
        EXPECT_EQ(model.rowSteps[i].activeRow, 0);
        EXPECT_FALSE(model.rowSteps[i].wasTouched);
        EXPECT_EQ(model.gateSteps[i].gateLength, 1.0f);
        EXPECT_EQ(model.volumeSteps[i].volume, 1.0f);
    }
    for (std::size_t i = 0; i < 16; ++i)
    {
        EXPECT_EQ(model.rowLane[i].activeRow, 0);
        EXPECT_EQ(model.gateLane[i].gateLength, 1.0f);
        EXPECT_EQ(model.volumeLane[i].volume, 1.0f);
    }

    EXPECT_EQ(model.getStepLengthBeats(), 0.25);
    EXPECT_EQ(model.packedRowLoop, 0x1000u);
    EXPECT_EQ(model.packedGateLoop, 0x1000u);
    EXPECT_EQ(model.packedVolumeLoop, 0x1000u);
    EXPECT_EQ(model.fadeInNorm, 0.05f);
    EXPECT_EQ(model.fadeOutNorm, 0.1f);
    EXPECT_EQ(model.requestedFadeIn, 0.0f);
    EXPECT_EQ(model.requestedFadeOut, 0.0f);

    EXPECT_LT(model.rowSeed, 10000u);
    EXPECT_LT(model.gateSeed, 10000u);
    EXPECT_LT(model.volumeSeed, 10000u);

    EXPECT_EQ(model.rowList, std::vector<std::int32_t> { 0 });
    EXPECT_EQ(model.rowListMirrorCount, 1);
    EXPECT_EQ(model.rowListMirror[0], 0);
    EXPECT_EQ(model.rowProbabilities[64], 1.0f);
    EXPECT_EQ(model.repeatProbabilities[0], 0.7f);
    EXPECT_EQ(model.rowVolumes[63], 1.0f);
    EXPECT_EQ(model.rowGains[0], 0.0f);
    EXPECT_EQ(model.soloRow, -1);

    EXPECT_EQ(model.envelopeShape.pointCount, 4);
    EXPECT_EQ(model.envelopeShape.enabled, 0);
    EXPECT_EQ(model.envelopeShape.x[1], 0.1f);
    EXPECT_EQ(model.envelopeRevision, 1);

    const MiniLoop loop = model.rowLoop;
    EXPECT_EQ(loop.start, 0);
    EXPECT_EQ(loop.length, 16);
    EXPECT_FALSE(loop.active);
    EXPECT_TRUE(loop.tracksFullPattern);
    EXPECT_FALSE(loop.overflow);
    EXPECT_EQ(loop.linkMask, 0);
}

TEST(SequencerModel, SetStepRowClampsAndIgnoresStepsOutsideTheLane)
{
    SequencerModel model;

    model.setStepRow(3, 70);
    EXPECT_EQ(model.rowLane[3].activeRow, 64);
    EXPECT_EQ(model.rowSteps[3].activeRow, 64);
    EXPECT_TRUE(model.rowSteps[3].wasTouched);

    model.setStepRow(4, -2);
    EXPECT_EQ(model.rowSteps[4].activeRow, 0);

    model.setStepRow(-1, 5);
    model.setStepRow(16, 5);
    model.setStepRow(127, 5);
    EXPECT_EQ(model.rowSteps[16].activeRow, 0);
    EXPECT_FALSE(model.rowSteps[16].wasTouched);
    EXPECT_EQ(model.rowSteps[127].activeRow, 0);
}

TEST(SequencerModel, SetStepRowKeepsLockedRowsInTheSnapshot)
{
    SequencerModel model;
    model.rowLocks[5] = true;

    model.setStepRow(7, 5);
    EXPECT_EQ(model.lockedStepSnapshot[7], 5);

    model.setStepRow(7, 2);
    EXPECT_EQ(model.lockedStepSnapshot[7], 0);

    model.setStepRow(7, 5);
    model.setStepRow(7, 0);
    EXPECT_EQ(model.lockedStepSnapshot[7], 0);
}

// Each sequence starts from a new model; every row is one setter call and the
// effective fades after it.
TEST(SequencerModel, FadeSettersKeepTheSumRule)
{
    enum Fade { In, Out };
    struct Call
    {
        Fade fade;
        float value;
        float expectedIn;
        float expectedOut;
    };
    const std::vector<std::vector<Call>> sequences {
        // The requested fade-out starts at 0, not at the initial effective 0.1.
        { { In, 0.7f, 0.7f, 0.0f }, { Out, 0.6f, 1.0f - 0.6f, 0.6f }, { Out, 0.2f, 0.7f, 0.2f } },
        { { Out, 0.6f, 0.0f, 0.6f }, { In, 0.7f, 0.7f, 1.0f - 0.7f }, { In, 0.2f, 0.2f, 0.6f } },
        { { In, 1.5f, 1.0f, 0.0f }, { Out, -0.5f, 1.0f, 0.0f }, { Out, 0.25f, 0.75f, 0.25f } },
        { { In, 0.4f, 0.4f, 0.0f }, { In, kNaN, 0.0f, 0.0f }, { Out, kNaN, 0.0f, 0.0f } },
    };

    for (std::size_t s = 0; s < sequences.size(); ++s)
    {
        SequencerModel model;
        for (std::size_t c = 0; c < sequences[s].size(); ++c)
        {
            const auto& call = sequences[s][c];
            if (call.fade == In)
                model.setFadeIn(call.value);
            else
                model.setFadeOut(call.value);

            SCOPED_TRACE("sequence " + std::to_string(s) + ", call " + std::to_string(c));
            EXPECT_FLOAT_EQ(model.fadeInNorm, call.expectedIn);
            EXPECT_FLOAT_EQ(model.fadeOutNorm, call.expectedOut);
            EXPECT_LE(model.fadeInNorm + model.fadeOutNorm, 1.0f);
        }
    }
}

TEST(SequencerModel, RowListMirrorHoldsTheFirst65Entries)
{
    SequencerModel model;

    std::vector<std::int32_t> rows(70);
    std::iota(rows.begin(), rows.end(), 0);
    model.setRowList(rows);

    EXPECT_EQ(model.rowList, rows);
    EXPECT_EQ(model.rowListMirrorCount, 65);
    for (std::size_t i = 0; i < 65; ++i)
        EXPECT_EQ(model.rowListMirror[i], rows[i]);

    model.setRowList({ 0, 2, 3 });
    EXPECT_EQ(model.rowListMirrorCount, 3);
    EXPECT_EQ(model.rowListMirror[2], 3);
}
} // namespace
