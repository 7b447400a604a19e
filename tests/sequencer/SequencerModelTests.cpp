/*
 * Unit tests of SequencerModel with no processor around it: the defaults of a new model, how
 * setStepRow clamps values and bounds steps, the locked-row snapshot, the fade sum rule, the
 * row-list mirror, which operations move the publish revision, freezeRows and cell-lock toggling.
 * Each test, and each table case, builds its own model, so no state carries over between checks.
 * internals() is used to set fields such as row locks directly, without going through a setter.
 */
#include "sequencer/engine/SequencerModel.h"
#include "support/ModelSettings.h"
#include "support/SequencerModelTestAccess.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <limits>
#include <numeric>

namespace
{
// Fed to the fade setters to show that a NaN request ends up as an effective fade of 0.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Lanes start at 16 steps, while the stores run to kMaxSteps. Every stored step and every lane
// step starts at row 0 with gate length and volume 1.0.
TEST(SequencerModel, NewModelHoldsTheDefaults)
{
    SequencerModel model;

    EXPECT_EQ(model.fields().rowLane.size(), 16u);
    EXPECT_EQ(model.fields().gateLane.size(), 16u);
    EXPECT_EQ(model.fields().volumeLane.size(), 16u);
    EXPECT_EQ(model.fields().numSteps, 16);
    EXPECT_EQ(model.fields().numGateSteps, 16);
    EXPECT_EQ(model.fields().numVolumeSteps, 16);

    for (std::size_t i = 0; i < kMaxSteps; ++i)
    {
        EXPECT_EQ(model.fields().rowSteps[i].activeRow, 0);
        EXPECT_FALSE(model.fields().rowSteps[i].wasTouched);
        EXPECT_EQ(model.fields().gateSteps[i].gateLength, 1.0f);
        EXPECT_EQ(model.fields().volumeSteps[i].volume, 1.0f);
    }
    for (std::size_t i = 0; i < 16; ++i)
    {
        EXPECT_EQ(model.fields().rowLane[i].activeRow, 0);
        EXPECT_EQ(model.fields().gateLane[i].gateLength, 1.0f);
        EXPECT_EQ(model.fields().volumeLane[i].volume, 1.0f);
    }

    EXPECT_EQ(model.getStepLengthBeats(), 0.25);
    EXPECT_EQ(model.fields().packedRowLoop, 0x1000u);
    EXPECT_EQ(model.fields().packedGateLoop, 0x1000u);
    EXPECT_EQ(model.fields().packedVolumeLoop, 0x1000u);
    EXPECT_EQ(model.fields().fadeInNorm, 0.05f);
    EXPECT_EQ(model.fields().fadeOutNorm, 0.1f);
    EXPECT_EQ(model.fields().requestedFadeIn, 0.0f);
    EXPECT_EQ(model.fields().requestedFadeOut, 0.0f);

    // The seeds are only bounded here, not compared with fixed values.
    EXPECT_LT(model.fields().rowSeed, 10000u);
    EXPECT_LT(model.fields().gateSeed, 10000u);
    EXPECT_LT(model.fields().volumeSeed, 10000u);

    EXPECT_EQ(model.fields().rowList, std::vector<std::int32_t> { 0 });
    EXPECT_EQ(model.fields().rowListMirrorCount, 1);
    EXPECT_EQ(model.fields().rowListMirror[0], 0);
    EXPECT_EQ(model.fields().rowProbabilities[64], 1.0f);
    EXPECT_EQ(model.fields().repeatProbabilities[0], 0.7f);
    EXPECT_EQ(model.fields().rowVolumes[63], 1.0f);
    EXPECT_EQ(model.fields().rowGains[0], 0.0f);
    EXPECT_EQ(model.fields().soloRow, -1);

    EXPECT_EQ(model.fields().envelopeShape.pointCount, 4);
    EXPECT_EQ(model.fields().envelopeShape.enabled, 0);
    EXPECT_EQ(model.fields().envelopeShape.x[1], 0.1f);
    EXPECT_EQ(model.fields().envelopeRevision, 1);

    const MiniLoop loop = model.fields().rowLoop;
    EXPECT_EQ(loop.start, 0);
    EXPECT_EQ(loop.length, 16);
    EXPECT_FALSE(loop.active);
    EXPECT_TRUE(loop.tracksFullPattern);
    EXPECT_FALSE(loop.overflow);
    EXPECT_EQ(loop.linkMask, 0);
}

// Values clamp into 0..64, so 70 becomes 64 and −2 becomes 0. Steps outside the 16-step lane, here
// −1, 16 and 127, are ignored even though 127 lies inside the store.
TEST(SequencerModel, SetStepRowClampsAndIgnoresStepsOutsideTheLane)
{
    SequencerModel model;

    model.setStepRow(3, 70);
    EXPECT_EQ(model.fields().rowLane[3].activeRow, 64);
    EXPECT_EQ(model.fields().rowSteps[3].activeRow, 64);
    EXPECT_TRUE(model.fields().rowSteps[3].wasTouched);

    model.setStepRow(4, -2);
    EXPECT_EQ(model.fields().rowSteps[4].activeRow, 0);

    model.setStepRow(-1, 5);
    model.setStepRow(16, 5);
    model.setStepRow(127, 5);
    EXPECT_EQ(model.fields().rowSteps[16].activeRow, 0);
    EXPECT_FALSE(model.fields().rowSteps[16].wasTouched);
    EXPECT_EQ(model.fields().rowSteps[127].activeRow, 0);
}

// The snapshot keeps a step's row only while that row is locked. Row 5 is locked and is recorded;
// moving the step to 2 or to 0 clears the entry back to 0.
TEST(SequencerModel, SetStepRowKeepsLockedRowsInTheSnapshot)
{
    SequencerModel model;
    internals(model).fields().rowLocks[5] = true;

    model.setStepRow(7, 5);
    EXPECT_EQ(model.fields().lockedStepSnapshot[7], 5);

    model.setStepRow(7, 2);
    EXPECT_EQ(model.fields().lockedStepSnapshot[7], 0);

    model.setStepRow(7, 5);
    model.setStepRow(7, 0);
    EXPECT_EQ(model.fields().lockedStepSnapshot[7], 0);
}

// Each sequence starts from a new model; every row is one setter call and the
// effective fades after it.
TEST(SequencerModel, FadeSettersKeepTheSumRule)
{
    enum Fade
    {
        In,
        Out
    };
    struct Call
    {
        Fade fade;
        float value;
        float expectedIn;
        float expectedOut;
    };
    // Trace of the first sequence: fade-in 0.7 leaves the fade-out at its requested 0. A fade-out
    // of 0.6 would make the sum 1.3, so the effective fade-in drops to 0.4. A fade-out of 0.2 lets
    // the requested 0.7 come back, so the requested values are kept and the effective ones are
    // recomputed.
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
            EXPECT_FLOAT_EQ(model.fields().fadeInNorm, call.expectedIn);
            EXPECT_FLOAT_EQ(model.fields().fadeOutNorm, call.expectedOut);
            EXPECT_LE(model.fields().fadeInNorm + model.fields().fadeOutNorm, 1.0f);
        }
    }
}

// The full 70-entry list is stored, but the mirror holds at most 65 entries. Its count follows a
// shorter list back down to 3.
TEST(SequencerModel, RowListMirrorHoldsTheFirst65Entries)
{
    SequencerModel model;

    std::vector<std::int32_t> rows(70);
    std::iota(rows.begin(), rows.end(), 0);
    model.setRowList(rows);

    EXPECT_EQ(model.fields().rowList, rows);
    EXPECT_EQ(model.fields().rowListMirrorCount, 65);
    for (std::size_t i = 0; i < 65; ++i)
        EXPECT_EQ(model.fields().rowListMirror[i], rows[i]);

    model.setRowList({ 0, 2, 3 });
    EXPECT_EQ(model.fields().rowListMirrorCount, 3);
    EXPECT_EQ(model.fields().rowListMirror[2], 3);
}

// Every operation that writes a member the slot publish copies moves the
// revision itself; the transport, which the audio callback writes every
// block, never does.
TEST(SequencerModel, OperationsOnPublishedMembersMarkTheRevision)
{
    // Each case pairs one operation with whether it must change currentPublishRevision, and each
    // runs on a fresh model so that one case's change cannot mask another's.
    struct Case
    {
        const char* name;
        std::function<void(SequencerModel&)> write;
        bool marks;
    };
    const Case cases[] {
        { "gateRangeMin", [](auto& m) { setModelSetting(m, "gateRangeMin", 0.2f); }, true },
        { "gateRangeMax", [](auto& m) { setModelSetting(m, "gateRangeMax", 0.8f); }, true },
        { "volumeRangeMin", [](auto& m) { setModelSetting(m, "volumeRangeMin", 0.2f); }, true },
        { "volumeRangeMax", [](auto& m) { setModelSetting(m, "volumeRangeMax", 0.8f); }, true },
        { "gateRange both ends", [](auto& m) { setModelRange(m, "gateRangeMin", 0.2f, 0.8f); }, true },
        { "volumeRange both ends", [](auto& m) { setModelRange(m, "volumeRangeMin", 0.2f, 0.8f); }, true },
        { "randomizeGateBias", [](auto& m) { setModelSetting(m, "randomizeGateBias", 0.2f); }, true },
        { "randomizeGateSpread", [](auto& m) { setModelSetting(m, "randomizeGateSpread", 0.2f); }, true },
        { "randomizeVolumeBias", [](auto& m) { setModelSetting(m, "randomizeVolumeBias", 0.2f); }, true },
        { "randomizeVolumeSpread", [](auto& m) { setModelSetting(m, "randomizeVolumeSpread", 0.2f); }, true },
        { "rowSeed", [](auto& m) { setModelSetting(m, "rowSeed", 5u); }, true },
        { "gateSeed", [](auto& m) { setModelSetting(m, "gateSeed", 5u); }, true },
        { "volumeSeed", [](auto& m) { setModelSetting(m, "volumeSeed", 5u); }, true },
        { "advanceRowSeed", [](auto& m) { m.advanceRowSeed(); }, true },
        { "setAutoRandomize", [](auto& m) { m.setAutoRandomize(true); }, true },
        { "setAutoRandomizeGate", [](auto& m) { m.setAutoRandomizeGate(true); }, true },
        { "autoRandomizeVolume", [](auto& m) { setModelSetting(m, "autoRandomizeVolume", true); }, true },
        { "lockRows", [](auto& m) { setModelSetting(m, "lockRows", true); }, true },
        { "lockGates", [](auto& m) { setModelSetting(m, "lockGates", true); }, true },
        { "lockVolumes", [](auto& m) { setModelSetting(m, "lockVolumes", true); }, true },
        { "setAllowRepeats", [](auto& m) { m.setAllowRepeats(true); }, true },
        { "setIncludeSilence", [](auto& m) { m.setIncludeSilence(false); }, true },
        { "setBypassAllSends", [](auto& m) { m.setBypassAllSends(true); }, true },
        { "setLinkNumStepsFlag", [](auto& m) { m.setLinkNumStepsFlag(false); }, true },
        { "stepFadeInCurve", [](auto& m) { setModelSetting(m, "stepFadeInCurve", 0.2f); }, true },
        { "stepFadeOutCurve", [](auto& m) { setModelSetting(m, "stepFadeOutCurve", 0.2f); }, true },
        { "gridResolution", [](auto& m) { setModelSetting(m, "gridResolution", 4); }, true },
        { "gridModifier", [](auto& m) { setModelSetting(m, "gridModifier", 1); }, true },
        { "setRowExcluded", [](auto& m) { m.setRowExcluded(3, true); }, true },
        { "resetRepeatProbabilities", [](auto& m) { m.resetRepeatProbabilities(); }, true },
        { "setPlaying", [](auto& m) { m.setPlaying(true); }, false },
        { "stopTransport", [](auto& m) { m.stopTransport(); }, false },
        { "setPatternCycle", [](auto& m) { m.setPatternCycle(9u); }, false },
        { "setCurrentStep", [](auto& m) { m.setCurrentStep(3); }, false },
    };

    for (const auto& c : cases)
    {
        SequencerModel model;
        const auto before = model.currentPublishRevision();
        c.write(model);
        EXPECT_EQ(model.currentPublishRevision() != before, c.marks) << c.name;
    }
}

// Trace with the lane at 8 steps: −2 and −1 clamp to 0, 99 clamps to 64, and 4, 2 and 5 pass
// unchanged. Because row 4 is locked, only steps 3 and 6, which hold 4, get a snapshot entry.
TEST(SequencerModel, FreezeRowsStoresTheShownRowsAsTouchedWithinTheLane)
{
    SequencerModel model;
    internals(model).fields().rowLocks[4] = true;
    model.setNumSteps(8);

    std::array<std::int32_t, kMaxSteps> shown {};
    std::iota(shown.begin(), shown.end(), -2); // -2, -1, 0, 1, ... clamped to 0..64
    shown[3] = 4;
    shown[5] = 99;
    model.freezeRows(shown);

    const auto& f = model.fields();
    const std::int32_t expected[] { 0, 0, 0, 4, 2, 64, 4, 5 };
    for (std::size_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ(f.rowLane[i].activeRow, expected[i]) << i;
        EXPECT_EQ(f.rowSteps[i].activeRow, expected[i]) << i;
        EXPECT_TRUE(f.rowSteps[i].wasTouched) << i;
        EXPECT_EQ(f.lockedStepSnapshot[i], expected[i] == 4 ? 4 : 0) << i;
    }
    EXPECT_EQ(f.rowSteps[8].activeRow, 0) << "steps past the lane are left alone";
    EXPECT_FALSE(f.rowSteps[8].wasTouched);
}

// toggleCellLock returns the lock's new state and returns false for steps outside 0..kMaxSteps−1.
// Step 127 is accepted because the bound is the store, not the lane. clearCellLocks returns the
// locks as they were before it cleared them.
TEST(SequencerModel, CellLocksToggleAndClearReturningWhatWasLocked)
{
    SequencerModel model;

    EXPECT_TRUE(model.toggleCellLock(3));
    EXPECT_TRUE(model.toggleCellLock(127));
    EXPECT_TRUE(model.toggleCellLock(9));
    EXPECT_FALSE(model.toggleCellLock(9));
    EXPECT_FALSE(model.toggleCellLock(-1));
    EXPECT_FALSE(model.toggleCellLock(kMaxSteps));

    const auto wasLocked = model.clearCellLocks();
    for (std::size_t i = 0; i < kMaxSteps; ++i)
    {
        EXPECT_EQ(wasLocked[i], i == 3 || i == 127) << i;
        EXPECT_FALSE(model.fields().cellLocks[i]) << i;
    }
}
} // namespace
