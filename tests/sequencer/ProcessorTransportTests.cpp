#include "ProcessorTestSupport.h"
#include "support/SequencerModelTestAccess.h"

#include "gate/GateEngine.h"

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <sstream>

namespace
{
using Transport = ProcessorTest;

struct TransportCase
{
    std::uint32_t rowLoopWord; // bits 0-7 start, 8-15 length, 16 on
    double ppq;
    std::int32_t step;
    std::uint32_t cycle;
    std::int32_t numSteps = 16;
};

// Steps of a quarter beat each, 16 unless a case says otherwise.
TEST_F(Transport, StepAndCycleFollowTheHostPosition)
{
    const TransportCase cases[] {
        { 0x01000, 4.0, 0, 1 },
        { 0x01000, 3.99, 15, 0 },
        { 0x01000, -0.25, 15, 0 },
        { 0x01000, -0.1, 15, 0 }, // before the song's start: the floor, not the step truncated toward 0
        { 0x01000, 0.1, 0, 0 },
        { 0x01000, 1.0e12, 0, 4294967295u },
        { 0x10402, 0.0, 2, 0 },
        { 0x10402, 1.25, 3, 1 },     // absolute step 5; cycles count passes of the 1-beat loop
        { 0x1040e, 0.75, 1, 0 },     // absolute step 3: 17 wraps to 1
        { 0x10002, 1.25, 5, 0 },     // a loop of length 0 is ignored
        { 0x11000, 1.25, 5, 0 },     // so is one as long as the lane
        { 0x01000, 5.0, 20, 0, 32 }, // a loop switched off: a lane longer than it plays all its steps
        { 0x11000, 5.0, 4, 1, 32 },  // and the same loop switched on
    };

    TestPlayHead playHead;
    auto p = makePlayingProcessor(playHead);
    auto& slot = slotOf(*p);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.numSteps << " steps, loop word 0x" << std::hex << c.rowLoopWord << std::dec
                                        << ", ppq " << c.ppq);
        internals(*p).model().setNumSteps(c.numSteps);
        internals(internals(*p).model()).fields().packedRowLoop = c.rowLoopWord;

        playHead.ppq = c.ppq;
        EXPECT_EQ(render(*p), 0.0f);
        EXPECT_EQ(internals(*p).model().fields().currentStep.load(), c.step);
        EXPECT_EQ(internals(*p).model().fields().patternCycle.load(), c.cycle);
        EXPECT_EQ(static_cast<std::uint32_t>(linkLoad(slot.currentCycle)), c.cycle);
        EXPECT_TRUE(internals(*p).model().fields().playing);
    }
}

// What the sequencer shows is what its gates play: exactly on the step
// boundaries of every step length (and a rounding either side of them), with
// and without a row loop, with rows fixed or regenerated every cycle, and
// before the song's start, a gate that starts at that position plays the step, the
// row and the pattern cycle that the sequencer shows and publishes there.
TEST_F(Transport, GatesPlayTheStepAndCycleTheSequencerShowsAtEveryBoundary)
{
    TestPlayHead playHead;
    auto p = makePlayingProcessor(playHead);
    auto& slot = slotOf(*p);
    for (int i = 0; i < 16; ++i)
        internals(*p).model().setStepRow(i, i + 1);
    internals(*p).model().setRowList({ 0, 1, 2, 3 });

    struct Scenario
    {
        const char* name;
        std::uint32_t rowLoopWord;
        bool rowsEveryCycle;
    };
    const Scenario scenarios[] = {
        { "fixed rows", 0x01000, false },
        { "fixed rows, a loop of 5 steps from step 3", 0x10503, false },
        { "rows regenerated every cycle, a loop of 5 steps from step 13", 0x1050d, true },
    };

    // Which boundaries past the lane's first passes each step length checks.
    std::mt19937 sample { 0x5eed };

    int positions = 0;
    std::ostringstream mismatches;
    int mismatchCount = 0;
    for (const auto& scenario : scenarios)
    {
        setParameter(*p, "autoRandomize", scenario.rowsEveryCycle ? 1.0f : 0.0f);
        ASSERT_EQ(internals(*p).model().fields().autoRandomize.load(), scenario.rowsEveryCycle);
        internals(internals(*p).model()).fields().packedRowLoop = scenario.rowLoopWord;
        internals(*p).publishRowLane();

        for (int resolution = 0; resolution <= 11; ++resolution)
            for (int modifier = 0; modifier <= 2; ++modifier)
            {
                setParameter(*p, "gridResolution", static_cast<float>(resolution));
                setParameter(*p, "gridModifier", static_cast<float>(modifier));
                const double stepBeats = internals(*p).model().getStepLengthBeats();

                // Every boundary from just before the song's start through
                // the lane's first two passes and the loops' first wraps;
                // beyond, up to 160 steps, where the same arithmetic only
                // rounds other numbers, a quarter drawn anew for each step
                // length, so each is still checked at a quarter of them.
                std::vector<std::int64_t> boundaries;
                for (std::int64_t k = -40; k <= 160; ++k)
                    if ((k >= -2 && k <= 33) || sample() % 4 == 0)
                        boundaries.push_back(k);
                for (const std::int64_t k : { 1000003ll, 123456789ll, 4294967296ll * 5 + 3 })
                    boundaries.push_back(k);

                for (const auto k : boundaries)
                {
                    const double boundary = static_cast<double>(k) * stepBeats;
                    for (const double ppq :
                         { std::nextafter(boundary, -1.0e300), boundary, std::nextafter(boundary, 1.0e300) })
                    {
                        ++positions;
                        playHead.ppq = ppq;
                        render(*p);
                        const int shownStep = internals(*p).model().fields().currentStep;
                        const int shownRow = p->getDisplayedStepRow(shownStep);
                        const auto publishedCycle = linkLoad(slot.currentCycle);

                        auto gate = std::make_unique<GateEnvelopeState>();
                        auto cache = std::make_unique<SlotSnapshotCache>();
                        float gain = 0.0f;
                        const juce::ScopedNoDenormals asInTheGatesCallback;
                        renderGateGain(&gain, 1, GateTransport { ppq, 120.0, true }, kSampleRate, &slot, 1, 0, *gate,
                                       *cache);

                        if (gate->currentRow != shownRow || cache->cycle != publishedCycle
                            || (! scenario.rowsEveryCycle && shownRow != shownStep + 1))
                        {
                            if (++mismatchCount <= 10)
                                mismatches << scenario.name << ", resolution " << resolution << " modifier " << modifier
                                           << ", ppq " << ppq << " (step " << k << "): the sequencer shows step "
                                           << shownStep << " row " << shownRow << " cycle " << publishedCycle
                                           << ", the gate plays row " << gate->currentRow << " cycle " << cache->cycle
                                           << "\n";
                        }
                    }
                }
            }
    }
    EXPECT_EQ(mismatchCount, 0) << "of " << positions << " positions\n" << mismatches.str();
}

TEST_F(Transport, PositionsWithoutTempoOrANumberLeaveStepAndCycleAlone)
{
    TestPlayHead playHead;
    playHead.ppq = 1.3;
    auto p = makePlayingProcessor(playHead);
    render(*p);
    ASSERT_EQ(internals(*p).model().fields().currentStep.load(), 5);

    playHead.ppq = 3.0;
    playHead.bpm.reset();
    render(*p);
    EXPECT_EQ(internals(*p).model().fields().currentStep.load(), 5);

    playHead.bpm = 120.0;
    for (const double hostile : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        playHead.ppq = hostile;
        EXPECT_EQ(render(*p), 0.0f);
        EXPECT_EQ(internals(*p).model().fields().currentStep.load(), 5);
    }

    // A stopped transport still publishes, and the model counts as playing after it.
    playHead.playing = false;
    const int published = internals(*p).publishCount();
    render(*p);
    EXPECT_EQ(internals(*p).publishCount(), published + 1);
    EXPECT_EQ(internals(*p).model().fields().currentStep.load(), 0);
    EXPECT_TRUE(internals(*p).model().fields().playing);
}

// A transport that stops, or stands, in the middle of a pattern shows the play
// cursor on step 1 (the model still counts as playing, so the grid draws it),
// while the pattern cycle follows the place where it stands.
TEST_F(Transport, AStoppedTransportShowsStepOneWhereverItStands)
{
    TestPlayHead playHead;
    playHead.ppq = 1.3; // step 6 of 16 quarter-beat steps
    auto p = makePlayingProcessor(playHead);
    const auto& fields = internals(*p).model().fields();
    render(*p);
    ASSERT_EQ(fields.currentStep.load(), 5);

    playHead.playing = false;
    for (const auto& [ppq, cycle] : { std::pair { 1.3, 0u }, { 2.75, 0u }, { 9.5, 2u }, { 0.0, 0u } })
    {
        SCOPED_TRACE(testing::Message() << "stopped at ppq " << ppq);
        playHead.ppq = ppq;
        render(*p);
        EXPECT_EQ(fields.currentStep.load(), 0);
        EXPECT_TRUE(fields.playing);
        EXPECT_EQ(fields.patternCycle.load(), cycle);
    }

    // Started again where it stands: the cursor is there at once.
    playHead.playing = true;
    playHead.ppq = 9.5;
    render(*p);
    EXPECT_EQ(fields.currentStep.load(), 6);
}

TEST_F(Transport, APublishWritesTheModelsSettingsIntoTheSlot)
{
    TestPlayHead playHead;
    auto p = makePlayingProcessor(playHead);
    auto& slot = slotOf(*p);

    setParameter(*p, "stepFadeIn", 0.3f);
    setParameter(*p, "gateRangeMax", 0.8f);
    setParameter(*p, "gridModifier", 2.0f);
    setParameter(*p, "numSteps", 8.0f);
    p->setAntiClickFadeSamples(16);
    auto& model = internals(*p).model();
    auto& fields = internals(model).fields();
    model.setBypassAllSends(true);
    fields.rowVolumes[1] = 0.5f;
    fields.rowMutes[0] = true;
    model.setRowExcluded(4, true);
    for (auto* loop : { &fields.gateLoop, &fields.volumeLoop })
    {
        loop->active = true;
        loop->tracksFullPattern = false;
    }
    fields.gateLoop.start = 1;
    fields.gateLoop.length = 3;
    fields.volumeLoop.start = 2;
    fields.volumeLoop.length = 5;
    internals(*p).model().updatePackedLoopRanges(); // also marks the direct writes above for the next publish

    render(*p);
    EXPECT_EQ(linkLoad(slot.numSteps), 8);
    EXPECT_EQ(linkLoad(slot.numGateSteps), 8);
    EXPECT_EQ(linkLoad(slot.stepLengthBeats), 0.375);
    EXPECT_EQ(linkLoad(slot.patternLengthBeats), 3.0);
    EXPECT_FLOAT_EQ(linkLoad(slot.stepFadeIn), 0.3f);
    EXPECT_FLOAT_EQ(linkLoad(slot.gateRangeMax), 0.8f);
    EXPECT_EQ(linkLoad(slot.minFadeSamples), 16);
    EXPECT_EQ(linkLoad(slot.bypassAllSends), 1);
    EXPECT_EQ(linkLoad(slot.rowLoopWord), 0x0800u);
    EXPECT_EQ(linkLoad(slot.gateLoopWord), 0x10301u);
    EXPECT_EQ(linkLoad(slot.volumeLoopWord), 0x10502u);
    EXPECT_EQ(linkLoad(slot.rows[1].gain), 0.5f);
    EXPECT_EQ(linkLoad(slot.rows[0].muted), 1);
    EXPECT_EQ(linkLoad(slot.rows[4].excluded), 1);

    p->setAntiClickFadeSamples(-20);
    render(*p);
    EXPECT_EQ(linkLoad(slot.minFadeSamples), 0);

    // A solo row mutes every other row, whatever the mutes say.
    internals(internals(*p).model()).fields().soloRow = 3;
    internals(*p).model().markPublishedChange();
    render(*p);
    for (int r = 0; r < kMaxRows; ++r)
        EXPECT_EQ(linkLoad(slot.rows[r].muted), r == 2 ? 0 : 1) << r;
}

TEST_F(Transport, TheRandomiserSnapshotIsWrittenOnlyWhenItChanges)
{
    TestPlayHead playHead;
    auto p = makePlayingProcessor(playHead);
    auto& slot = slotOf(*p);

    render(*p);
    const auto counter = linkLoad(slot.snapshotCounter);
    EXPECT_EQ(linkLoad(slot.randomizer.rowSeed), internals(*p).model().fields().rowSeed.load());

    render(*p);
    render(*p);
    EXPECT_EQ(linkLoad(slot.snapshotCounter), counter);

    internals(internals(*p).model()).fields().rowProbabilities[2] = 0.5f;
    internals(*p).model().markPublishedChange();
    render(*p);
    EXPECT_EQ(linkLoad(slot.snapshotCounter), counter + 2);
    EXPECT_EQ(linkLoad(slot.randomizer.rowProbability[2]), 0.5f);

    internals(*p).model().setRowList({ 0, 1, 3 });
    render(*p);
    EXPECT_EQ(linkLoad(slot.snapshotCounter), counter + 4);
    EXPECT_EQ(linkLoad(slot.randomizer.rowListCount), 3);

    setParameter(*p, "autoRandomizeGate", 1.0f);
    render(*p);
    EXPECT_EQ(linkLoad(slot.snapshotCounter), counter + 6);
    EXPECT_EQ(linkLoad(slot.perCycleGates), 1);

    // Rows regenerated every cycle: "Auto Randomize" on, or the rows lock off, alone.
    setParameter(*p, "autoRandomize", 1.0f);
    render(*p);
    EXPECT_EQ(linkLoad(slot.snapshotCounter), counter + 8);
    EXPECT_EQ(linkLoad(slot.perCycleRows), 1);
    setParameter(*p, "lockRows", 1.0f);
    render(*p);
    EXPECT_EQ(linkLoad(slot.snapshotCounter), counter + 10);
    EXPECT_EQ(linkLoad(slot.perCycleRows), 0);
    setParameter(*p, "lockRows", 0.0f);
    render(*p);
    EXPECT_EQ(linkLoad(slot.perCycleRows), 1);
    setParameter(*p, "autoRandomize", 0.0f);
    render(*p);
    EXPECT_EQ(linkLoad(slot.snapshotCounter), counter + 14);
    EXPECT_EQ(linkLoad(slot.perCycleRows), 0);

    // A counter held by another writer: skipped without waiting, made up later.
    internals(internals(*p).model()).fields().rowProbabilities[3] = 0.25f;
    internals(*p).model().markPublishedChange();
    linkStore(slot.snapshotCounter, counter + 15);
    render(*p);
    EXPECT_EQ(linkLoad(slot.snapshotCounter), counter + 15);
    linkStore(slot.snapshotCounter, counter + 16);
    render(*p);
    EXPECT_EQ(linkLoad(slot.snapshotCounter), counter + 18);
    EXPECT_EQ(linkLoad(slot.randomizer.rowProbability[3]), 0.25f);
}

TEST_F(Transport, TheTimerKeepsTheSlotCurrentWhileNoAudioRuns)
{
    auto p = std::make_unique<CorvaneMainProcessor>();
    auto& slot = slotOf(*p);
    ASSERT_EQ(linkLoad(slot.numSteps), 64); // the slot's default until the first publish

    ASSERT_TRUE(pumpUntil([&] { return linkLoad(slot.numSteps) == 16; }, 1000));

    // The envelope shape goes in once per revision of the model's shape.
    const auto shapeCounter = linkLoad(slot.shapeCounter);
    EXPECT_EQ(linkLoad(slot.shapeRevision), internals(*p).model().fields().envelopeRevision.load());
    EXPECT_EQ(linkLoad(slot.envelopeShape.pointCount), internals(*p).model().fields().envelopeShape.pointCount);
    pumpMessages(250);
    EXPECT_EQ(linkLoad(slot.shapeCounter), shapeCounter);

    internals(internals(*p).model()).fields().envelopeShape.enabled = 1;
    internals(internals(*p).model()).fields().envelopeRevision += 1;
    ASSERT_TRUE(pumpUntil([&] { return linkLoad(slot.envelopeShape.enabled) == 1; }, 1000));
    pumpMessages(250);
    EXPECT_EQ(linkLoad(slot.shapeCounter), shapeCounter + 2);
}
} // namespace
