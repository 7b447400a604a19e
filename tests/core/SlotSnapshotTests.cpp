#include "shared/link/BlockAccess.h"
#include "shared/link/BlockInitialisers.h"
#include "shared/link/SlotSnapshot.h"
#include "shared/pattern/PatternMath.h"
#include "support/TestBlock.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A sequencer's side of one slot, written through the counters as the
// sequencer's publishing does.
class SlotWriter
{
public:
    explicit SlotWriter(SequencerSlot& s) : slot(s)
    {
        initRandomizerSnapshot(snapshot);
        initStepValuesBlock(values);
        initStepOverrides(overrides);
    }

    void publishSnapshot(std::uint8_t rows, std::uint8_t gates, std::uint8_t volumes)
    {
        ScopedSequenceWrite write(slot.snapshotCounter);
        copyToShared(&slot.randomizer, &snapshot, sizeof(snapshot));
        linkStore(slot.perCycleRows, rows);
        linkStore(slot.perCycleGates, gates);
        linkStore(slot.perCycleVolumes, volumes);
    }

    void publishValues()
    {
        ScopedSequenceWrite write(slot.valuesCounter);
        ++values.changeCount;
        copyToShared(&slot.stepValues, &values, sizeof(values));
    }

    void publishOverrides()
    {
        ScopedSequenceWrite write(slot.overridesCounter);
        ++overrides.changeCount;
        copyToShared(&slot.stepOverrides, &overrides, sizeof(overrides));
    }

    SequencerSlot& slot;
    RandomizerSnapshot snapshot;
    StepValuesBlock values;
    StepOverrideBlock overrides;
};

// Rows 1..4 with equal weight, row 3 excluded.
void useFourRows(RandomizerSnapshot& s, std::uint32_t seed)
{
    s.rowSeed = seed;
    s.rowListCount = 4;
    for (int r = 1; r <= 4; ++r)
    {
        s.rowList[r - 1] = r;
        s.rowProbability[r] = 1.0f;
    }
    s.rowExcluded[3] = 1;
}

// A row override that plays `row` in `cycle` only.
void fixRowForCycle(StepOverride& o, std::int32_t cycle, std::int32_t row)
{
    o.mode = static_cast<std::uint8_t>(StepOverrideMode::FixedForCycle);
    o.cycle = cycle;
    o.row = row;
}

struct SlotSnapshotTest : testing::Test
{
    TestLink link;
    SequencerSlot& slot = link.block().slots[0];
    SlotWriter writer { slot };
    SlotSnapshotCache cache;

    void expectRowsOf(std::int32_t cycle)
    {
        std::int32_t rows[kMaxSteps];
        generateRowPattern(cache.snapshot, cycle, rows);
        EXPECT_EQ(std::vector<int>(cache.generatedRows, cache.generatedRows + kMaxSteps),
                  std::vector<int>(rows, rows + kMaxSteps));
    }
};
} // namespace

TEST_F(SlotSnapshotTest, FreshCacheAndFreshSlotAnswerTheDefaults)
{
    for (int step : { 0, 5, 127, 128, -1 })
    {
        EXPECT_EQ(activeRowAtStep(cache, step), 0);
        EXPECT_EQ(gateLengthAtStep(cache, step, 0), 1.0f);
        EXPECT_EQ(volumeAtStep(cache, step, 0), 1.0f);
    }

    refreshSlotSnapshot(slot, cache, 0);
    EXPECT_TRUE(cache.snapshotValid && cache.valuesValid && cache.overridesValid);
    EXPECT_EQ(cache.patternSteps, 0) << "rows are not drawn per cycle: nothing reads the patterns";
    EXPECT_EQ(activeRowAtStep(cache, 3), 0);
    EXPECT_EQ(gateLengthAtStep(cache, 3, 9), 1.0f);
    EXPECT_EQ(volumeAtStep(cache, 3, 9), 1.0f);
}

TEST_F(SlotSnapshotTest, FixedValuesIgnoreTheLaneCycle)
{
    writer.values.rowValue[3] = 7;
    writer.values.gateLength[3] = 0.25f;
    writer.values.volume[3] = 0.75f;
    writer.publishValues();
    writer.snapshot.gateSeed = 11;
    writer.publishSnapshot(0, 0, 0);

    refreshSlotSnapshot(slot, cache, 2);
    EXPECT_EQ(activeRowAtStep(cache, 3), 7);
    for (int cycle : { 0, 1, 50 })
    {
        EXPECT_EQ(gateLengthAtStep(cache, 3, cycle), 0.25f);
        EXPECT_EQ(volumeAtStep(cache, 3, cycle), 0.75f);
    }
    EXPECT_EQ(gateLengthAtStep(cache, 128, 0), 1.0f);
    EXPECT_EQ(activeRowAtStep(cache, -1), 0);
}

TEST_F(SlotSnapshotTest, OddCountersKeepThePreviousCopies)
{
    writer.values.rowValue[3] = 5;
    writer.publishValues();
    useFourRows(writer.snapshot, 1);
    writer.publishSnapshot(0, 0, 0);
    refreshSlotSnapshot(slot, cache, 0);
    ASSERT_EQ(activeRowAtStep(cache, 3), 5);

    // Writers that stay inside their brackets across two refreshes.
    const auto valuesCounter = linkLoad(slot.valuesCounter);
    const auto snapshotCounter = linkLoad(slot.snapshotCounter);
    linkStore(slot.valuesCounter, valuesCounter + 1);
    linkStore(slot.snapshotCounter, snapshotCounter + 1);
    linkStore(slot.stepValues.rowValue[3], 9);
    linkStore(slot.perCycleRows, std::uint8_t { 1 });
    linkStore(slot.randomizer.rowSeed, 99u);

    for (int i = 0; i < 2; ++i)
    {
        refreshSlotSnapshot(slot, cache, 0);
        EXPECT_EQ(activeRowAtStep(cache, 3), 5);
        EXPECT_EQ(cache.snapshot.rowSeed, 1u);
        EXPECT_EQ(cache.perCycleRows, 0);
    }

    linkStore(slot.valuesCounter, valuesCounter + 2);
    linkStore(slot.snapshotCounter, snapshotCounter + 2);
    refreshSlotSnapshot(slot, cache, 0);
    EXPECT_EQ(cache.values.rowValue[3], 9);
    EXPECT_EQ(cache.snapshot.rowSeed, 99u);
    EXPECT_EQ(cache.perCycleRows, 1);
    expectRowsOf(0);
}

TEST_F(SlotSnapshotTest, PatternsAreRebuiltOnlyForNewSettingsOrANewCycle)
{
    useFourRows(writer.snapshot, 5);
    writer.publishSnapshot(1, 0, 0);
    refreshSlotSnapshot(slot, cache, 3);
    expectRowsOf(3);

    // A marker in the cached pattern shows whether a refresh regenerated it.
    cache.generatedRows[0] = -7;
    writer.values.rowValue[0] = 2;
    writer.publishValues();
    writer.overrides.gateLane[0].mode = static_cast<std::uint8_t>(StepOverrideMode::Fixed);
    writer.publishOverrides();
    refreshSlotSnapshot(slot, cache, 3);
    EXPECT_EQ(cache.values.rowValue[0], 2);
    EXPECT_EQ(cache.overrides.gateLane[0].mode, 1);
    EXPECT_EQ(cache.generatedRows[0], -7) << "values and overrides alone do not rebuild";

    refreshSlotSnapshot(slot, cache, 4);
    expectRowsOf(4);

    cache.generatedRows[0] = -7;
    writer.snapshot.rowSeed = 6;
    writer.publishSnapshot(1, 0, 0);
    refreshSlotSnapshot(slot, cache, 4);
    expectRowsOf(4);
}

// A look at the next cycle's steps before that cycle begins: its patterns are
// built once, beside the current ones, answer as that cycle's refresh would
// (its own cycle's overrides included), and are taken over by that refresh
// without building them again.
TEST_F(SlotSnapshotTest, TheNextCyclesRowsAreBuiltAheadOnceAndTakenOver)
{
    useFourRows(writer.snapshot, 5);
    writer.publishSnapshot(1, 0, 0);
    auto& lane = writer.overrides.rowLane;
    fixRowForCycle(lane[2], 4, 9);
    writer.publishOverrides();

    refreshSlotSnapshot(slot, cache, 3, 16);
    std::vector<int> cycle3;
    for (int step = 0; step < 16; ++step)
        cycle3.push_back(activeRowAtStep(cache, step));

    prepareRowsOfCycle(slot, cache, 4, 16);
    auto reference = std::make_unique<SlotSnapshotCache>();
    refreshSlotSnapshot(slot, *reference, 4, 16);
    EXPECT_EQ(activeRowAtStep(*reference, 2), 9);
    for (int step = 0; step < 16; ++step)
    {
        EXPECT_EQ(activeRowAtStep(cache, step, 4), activeRowAtStep(*reference, step)) << "step " << step;
        EXPECT_EQ(activeRowAtStep(cache, step, 3), cycle3[static_cast<std::size_t>(step)]) << "step " << step;
    }
    EXPECT_EQ(activeRowAtStep(cache, 0, 9), 0) << "a cycle the cache does not hold";

    // A marker shows whether the patterns were built again.
    cache.otherGeneratedRows[0] = -7;
    prepareRowsOfCycle(slot, cache, 4, 16);
    refreshSlotSnapshot(slot, cache, 4, 16);
    EXPECT_EQ(cache.cycle, 4);
    EXPECT_EQ(cache.generatedRows[0], -7) << "taken over, not built again";
}

TEST_F(SlotSnapshotTest, RowOverridesAndExcludedRows)
{
    useFourRows(writer.snapshot, 21);
    writer.publishSnapshot(1, 0, 0);
    auto& lane = writer.overrides.rowLane;
    fixRowForCycle(lane[2], 4, 9);
    lane[6].mode = static_cast<std::uint8_t>(StepOverrideMode::Fixed);
    lane[6].row = 11;
    writer.publishOverrides();

    for (std::int32_t cycle = 0; cycle < 40; ++cycle)
    {
        refreshSlotSnapshot(slot, cache, cycle);
        EXPECT_EQ(activeRowAtStep(cache, 6), 11);
        for (int step = 0; step < kMaxSteps; ++step)
        {
            if (step == 6 || (step == 2 && cycle == 4))
                continue;
            const int a = cache.generatedRows[step];
            const int expected = a == 3 ? cache.generatedRowsWithoutExcluded[step] : a;
            ASSERT_EQ(activeRowAtStep(cache, step), expected) << cycle << " " << step;
            ASSERT_NE(expected, 3);
        }
        if (cycle == 4)
            EXPECT_EQ(activeRowAtStep(cache, 2), 9);
    }
}

TEST_F(SlotSnapshotTest, AvoidRowNeverPlaysTheAvoidedRow)
{
    useFourRows(writer.snapshot, 33);
    writer.snapshot.includeSilence = 1;
    writer.snapshot.rowListCount = 5;
    writer.snapshot.rowList[4] = 0;
    writer.snapshot.rowProbability[0] = 0.5f;
    writer.publishSnapshot(1, 0, 0);

    // Every even step avoids row 2; every odd step avoids silence.
    for (int step = 0; step < kMaxSteps; ++step)
    {
        writer.overrides.rowLane[step].mode = static_cast<std::uint8_t>(StepOverrideMode::AvoidRow);
        writer.overrides.rowLane[step].avoidedRow = step % 2 == 0 ? 2 : 0;
        writer.overrides.rowLane[step].row = step % 2 == 0 ? 2 : 0; // unused stored value
    }
    writer.publishOverrides();

    int firstGaveAvoided = 0;
    int bothGaveAvoided = 0;
    int excludedThenAvoided = 0;
    for (std::int32_t cycle = 0; cycle < 300; ++cycle)
    {
        refreshSlotSnapshot(slot, cache, cycle);
        for (int step = 0; step < kMaxSteps; ++step)
        {
            const int avoided = step % 2 == 0 ? 2 : 0;
            const int a = cache.generatedRows[step];
            const int b = cache.generatedRowsWithoutExcluded[step];
            const int row = activeRowAtStep(cache, step);
            ASSERT_NE(row, avoided) << cycle << " " << step;
            ASSERT_NE(row, 3) << "excluded";

            if (a == avoided && b != avoided)
            {
                ++firstGaveAvoided;
                ASSERT_EQ(row, b);
            }
            else if (a == avoided || (a == 3 && b == avoided))
            {
                (a == avoided ? bothGaveAvoided : excludedThenAvoided)++;
                ASSERT_EQ(row, pickOtherRow(cache.snapshot, cycle, step, avoided));
            }
            else
                ASSERT_EQ(row, a == 3 ? b : a);
        }
    }
    EXPECT_GT(firstGaveAvoided, 0);
    EXPECT_GT(bothGaveAvoided, 0);
    EXPECT_GT(excludedThenAvoided, 0);

    // With only the avoided row left, silence is all that can play.
    writer.snapshot.rowListCount = 2;
    writer.snapshot.rowList[0] = 2;
    writer.snapshot.rowList[1] = 3;
    writer.publishSnapshot(1, 0, 0);
    refreshSlotSnapshot(slot, cache, 0);
    for (int step = 0; step < kMaxSteps; step += 2)
        ASSERT_EQ(activeRowAtStep(cache, step), 0) << step;
}

TEST_F(SlotSnapshotTest, GeneratedAndOverriddenGateAndVolume)
{
    writer.snapshot.gateSeed = 7;
    writer.snapshot.gateBias = 0.3f;
    writer.snapshot.gateSpread = 0.6f;
    writer.snapshot.volumeSeed = 8;
    writer.snapshot.volumeBias = 0.8f;
    writer.publishSnapshot(0, 1, 1);
    writer.overrides.gateLane[4].mode = static_cast<std::uint8_t>(StepOverrideMode::FixedForCycle);
    writer.overrides.gateLane[4].cycle = 2;
    writer.overrides.gateLane[4].gate = 0.125f;
    writer.overrides.volumeLane[4].mode = static_cast<std::uint8_t>(StepOverrideMode::Fixed);
    writer.overrides.volumeLane[4].volume = 0.5f;
    writer.publishOverrides();

    refreshSlotSnapshot(slot, cache, 0);
    EXPECT_EQ(gateLengthAtStep(cache, 4, 2), 0.125f);
    EXPECT_EQ(gateLengthAtStep(cache, 4, 3), randomStepValue(7, 3, 4, 0.3f, 0.6f));
    EXPECT_EQ(gateLengthAtStep(cache, 9, 2), randomStepValue(7, 2, 9, 0.3f, 0.6f));
    EXPECT_EQ(volumeAtStep(cache, 4, 1), 0.5f);
    EXPECT_EQ(volumeAtStep(cache, 9, 1), randomStepValue(8, 1, 9, 0.8f, 0.0f));
    EXPECT_EQ(volumeAtStep(cache, 128, 1), 1.0f);
}

// Whatever another module left in the block, the reader indexes nothing out
// of range and hands on no value that is not a number.
TEST_F(SlotSnapshotTest, HostileBlockContentsAreMadeSafe)
{
    for (std::int32_t count : { 1000, -5, 66 })
    {
        SlotSnapshotCache fresh;
        useFourRows(writer.snapshot, 3);
        writer.snapshot.rowListCount = count;
        writer.publishSnapshot(1, 1, 1);
        refreshSlotSnapshot(slot, fresh, 0);
        EXPECT_EQ(fresh.snapshot.rowListCount, count < 0 ? 0 : kNumRowValues) << count;
    }

    useFourRows(writer.snapshot, 3);
    writer.snapshot.rowList[0] = 1000;
    writer.snapshot.rowList[1] = -2;
    writer.snapshot.gateBias = kNaN;
    writer.snapshot.gateSpread = std::numeric_limits<float>::infinity();
    writer.snapshot.volumeBias = kNaN;
    writer.snapshot.rowProbability[4] = kNaN;
    writer.snapshot.repeatProbability[4] = kNaN;
    writer.snapshot.rowExcluded[0] = 1;
    writer.publishSnapshot(1, 1, 1);

    auto& rowLane = writer.overrides.rowLane;
    rowLane[0].mode = 9; // unknown: generated
    rowLane[0].row = 4;
    rowLane[1].mode = static_cast<std::uint8_t>(StepOverrideMode::Fixed);
    rowLane[1].row = 1000;
    rowLane[2].mode = static_cast<std::uint8_t>(StepOverrideMode::AvoidRow);
    rowLane[2].avoidedRow = -3; // avoids nothing: generated
    writer.overrides.gateLane[0].mode = static_cast<std::uint8_t>(StepOverrideMode::Fixed);
    writer.overrides.gateLane[0].gate = kNaN;
    writer.overrides.volumeLane[0].mode = static_cast<std::uint8_t>(StepOverrideMode::Fixed);
    writer.overrides.volumeLane[0].volume = 7.0f;
    writer.overrides.gateLane[1].mode = 200;
    writer.overrides.gateLane[1].gate = 0.0f;
    writer.publishOverrides();

    refreshSlotSnapshot(slot, cache, 1);
    const auto& s = cache.snapshot;
    EXPECT_EQ(s.gateBias, 0.5f);
    EXPECT_EQ(s.gateSpread, 0.0f);
    EXPECT_EQ(s.volumeBias, 0.5f);
    EXPECT_EQ(s.rowProbability[4], 0.0f);
    EXPECT_EQ(s.repeatProbability[4], 0.0f);

    for (int step = 0; step < kMaxSteps; ++step)
    {
        const int a = cache.generatedRows[step];
        ASSERT_TRUE(a == 1 || a == 2 || a == 3 || a == 0) << step; // 1000, -2 and row 4 never chosen
    }
    EXPECT_EQ(activeRowAtStep(cache, 0),
              cache.generatedRows[0] == 3 ? cache.generatedRowsWithoutExcluded[0] : cache.generatedRows[0]);
    EXPECT_EQ(activeRowAtStep(cache, 1), 0);
    EXPECT_EQ(activeRowAtStep(cache, 2),
              cache.generatedRows[2] == 3 ? cache.generatedRowsWithoutExcluded[2] : cache.generatedRows[2]);
    EXPECT_EQ(gateLengthAtStep(cache, 0, 5), 1.0f);
    EXPECT_EQ(volumeAtStep(cache, 0, 5), 1.0f);
    EXPECT_EQ(gateLengthAtStep(cache, 1, 5), randomStepValue(0, 5, 1, 0.5f, 0.0f));
    EXPECT_EQ(volumeAtStep(cache, 9, 5), randomStepValue(0, 5, 9, 0.5f, 0.0f));

    writer.values.rowValue[0] = 1000;
    writer.values.rowValue[1] = -1;
    writer.values.gateLength[0] = kNaN;
    writer.values.volume[0] = -std::numeric_limits<float>::infinity();
    writer.values.gateLength[1] = 3.0f;
    writer.publishValues();
    writer.publishSnapshot(0, 0, 0);
    refreshSlotSnapshot(slot, cache, 1);
    EXPECT_EQ(activeRowAtStep(cache, 0), 0);
    EXPECT_EQ(activeRowAtStep(cache, 1), 0);
    EXPECT_EQ(gateLengthAtStep(cache, 0, 0), 1.0f);
    EXPECT_EQ(volumeAtStep(cache, 0, 0), 1.0f);
    EXPECT_EQ(gateLengthAtStep(cache, 1, 0), 1.0f);
}

// A writer republishing the randomiser with per-cycle bytes that belong to it:
// every copy the reader takes must pair the bytes with their own settings.
TEST_F(SlotSnapshotTest, PerCycleBytesAreCopiedWithTheirSettings)
{
    std::atomic<bool> stop { false };
    std::thread publisher([&] {
        RandomizerSnapshot local;
        initRandomizerSnapshot(local);
        for (std::uint32_t i = 0; ! stop.load(); ++i)
        {
            {
                // The bytes first, so a reader that takes them after the bracket
                // has a chance to catch the next write's.
                ScopedSequenceWrite write(slot.snapshotCounter);
                linkStore(slot.perCycleGates, static_cast<std::uint8_t>(i & 1u));
                linkStore(slot.perCycleVolumes, static_cast<std::uint8_t>((i >> 1) & 1u));
                local.gateSeed = i;
                copyToShared(&slot.randomizer, &local, sizeof(local));
            }
            // Gaps of varying length let whole copies through.
            for (std::uint32_t spin = (i * 2654435761u) >> 22; spin > 0 && ! stop.load(std::memory_order_relaxed);
                 --spin)
                ;
        }
    });

    int copies = 0;
    int mismatched = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    for (int i = 0; i < 200000 && std::chrono::steady_clock::now() < end; ++i)
    {
        const auto before = cache.copiedSnapshotCounter;
        refreshSlotSnapshot(slot, cache, 0);
        if (cache.copiedSnapshotCounter == before)
            continue;
        ++copies;
        if (cache.perCycleGates != (cache.snapshot.gateSeed & 1u)
            || cache.perCycleVolumes != ((cache.snapshot.gateSeed >> 1) & 1u))
            ++mismatched;
    }
    stop = true;
    publisher.join();
    EXPECT_GT(copies, 0);
    EXPECT_EQ(mismatched, 0) << "of " << copies << " copies";
}

// Nothing reads the row patterns unless the rows are drawn anew every cycle:
// they are built only then, and again whenever that switch comes on.
TEST_F(SlotSnapshotTest, PatternsAreBuiltOnlyWhileRowsAreDrawnPerCycle)
{
    useFourRows(writer.snapshot, 5);
    writer.publishSnapshot(0, 1, 1);
    cache.generatedRows[0] = -7;
    for (std::int32_t cycle : { 3, 4 })
    {
        refreshSlotSnapshot(slot, cache, cycle);
        EXPECT_EQ(cache.patternSteps, 0);
        EXPECT_EQ(cache.generatedRows[0], -7) << "not built in cycle " << cycle;
    }

    writer.publishSnapshot(1, 1, 1);
    refreshSlotSnapshot(slot, cache, 4);
    EXPECT_EQ(cache.patternSteps, kMaxSteps);
    expectRowsOf(4);

    // Off and on again within one cycle: built for the settings that came with the switch.
    writer.publishSnapshot(0, 1, 1);
    refreshSlotSnapshot(slot, cache, 4);
    EXPECT_EQ(cache.patternSteps, 0);
    writer.snapshot.rowSeed = 6;
    writer.publishSnapshot(1, 1, 1);
    refreshSlotSnapshot(slot, cache, 4);
    expectRowsOf(4);
}

// A lookup asks only for steps below the row lane's count, so only those
// are built; more are built on when the count grows, the same steps a whole
// build gives.
TEST_F(SlotSnapshotTest, PatternsAreBuiltAsFarAsTheLaneReaches)
{
    useFourRows(writer.snapshot, 9);
    writer.publishSnapshot(1, 0, 0);

    const auto expectPrefixOf = [&](std::int32_t cycle, int steps) {
        std::int32_t rows[kMaxSteps];
        std::int32_t without[kMaxSteps];
        generateRowPattern(cache.snapshot, cycle, rows);
        generateRowPatternWithoutExcluded(cache.snapshot, cycle, without);
        ASSERT_EQ(cache.patternSteps, steps);
        EXPECT_EQ(std::vector<int>(cache.generatedRows, cache.generatedRows + steps),
                  std::vector<int>(rows, rows + steps));
        EXPECT_EQ(std::vector<int>(cache.generatedRowsWithoutExcluded, cache.generatedRowsWithoutExcluded + steps),
                  std::vector<int>(without, without + steps));
    };

    cache.generatedRows[4] = -7;
    refreshSlotSnapshot(slot, cache, 2, 4);
    expectPrefixOf(2, 4);
    EXPECT_EQ(cache.generatedRows[4], -7) << "step 4 is beyond the lane";
    EXPECT_EQ(activeRowAtStep(cache, 4), 0);

    refreshSlotSnapshot(slot, cache, 2, 16);
    expectPrefixOf(2, 16);
    refreshSlotSnapshot(slot, cache, 2, 8);
    expectPrefixOf(2, 16);
    refreshSlotSnapshot(slot, cache, 3, 4);
    expectPrefixOf(3, 4);
    refreshSlotSnapshot(slot, cache, 3, 0);
    expectPrefixOf(3, 4);
}

// A reader takes the module's patterns only when they were built for its
// slot, from the settings it copied (the same counter value) for the same
// cycle, and reach far enough; otherwise, or while another reader writes
// them, it builds its own and offers those.
TEST_F(SlotSnapshotTest, AReaderTakesTheModulesPatternsOnlyWhenTheyAreItsOwn)
{
    useFourRows(writer.snapshot, 12);
    writer.publishSnapshot(1, 0, 0);
    // Another slot whose other settings stand under the same counter value.
    SequencerSlot& otherSlot = link.block().slots[1];
    SlotWriter otherWriter { otherSlot };
    useFourRows(otherWriter.snapshot, 13);
    otherWriter.publishSnapshot(1, 0, 0);
    ASSERT_EQ(linkLoad(otherSlot.snapshotCounter), linkLoad(slot.snapshotCounter));

    // The first reader of slot 0 in cycle 5 builds 8 steps and offers them;
    // a marker in the entry then shows whether another reader took it.
    constexpr std::int32_t kMarker = -7;
    SharedRowPatterns shared;
    const auto offerFirstBuild = [&] {
        shared = SharedRowPatterns {};
        SlotSnapshotCache first;
        refreshSlotSnapshot(slot, first, 5, 8, &shared);
        EXPECT_EQ(linkLoad(shared.steps), 8);
        EXPECT_EQ(linkLoad(shared.cycle), 5);
        EXPECT_EQ(shared.rows[7], first.generatedRows[7]);
        shared.rows[0] = kMarker;
    };

    offerFirstBuild();
    const auto takes = [&](const SequencerSlot& from, std::int32_t cycle, std::int32_t steps) {
        SlotSnapshotCache reader;
        refreshSlotSnapshot(from, reader, cycle, steps, &shared);
        return reader.generatedRows[0] == kMarker;
    };
    EXPECT_TRUE(takes(slot, 5, 8));
    EXPECT_TRUE(takes(slot, 5, 3)) << "fewer steps than the entry holds";
    EXPECT_EQ(shared.rows[0], kMarker) << "a reader that took the entry leaves it alone";

    struct Case
    {
        const char* what;
        const SequencerSlot& from;
        std::int32_t cycle;
        std::int32_t steps;
    };
    for (const Case& c : { Case { "another slot", otherSlot, 5, 8 }, Case { "another cycle", slot, 6, 8 },
                           Case { "more steps", slot, 5, 16 } })
    {
        offerFirstBuild();
        EXPECT_FALSE(takes(c.from, c.cycle, c.steps)) << c.what;
        EXPECT_EQ(linkLoad(shared.steps), c.steps) << c.what << ": the reader's own build is offered";
        EXPECT_NE(shared.rows[0], kMarker) << c.what;
    }

    // Settings published again, even unchanged: a reader's new copy is not
    // the one the entry was built from.
    offerFirstBuild();
    writer.publishSnapshot(1, 0, 0);
    EXPECT_FALSE(takes(slot, 5, 8)) << "settings published again";

    // Being written: the reader neither waits, nor takes, nor writes.
    offerFirstBuild();
    std::uint32_t odd = 0;
    ASSERT_TRUE(tryBeginSequenceWrite(shared.counter, odd));
    EXPECT_FALSE(takes(slot, 5, 8));
    EXPECT_EQ(shared.rows[0], kMarker);
    endSequenceWrite(shared.counter, odd);
    EXPECT_TRUE(takes(slot, 5, 8));
}

// A gate finds its slot's entry by the slot's address in the block it reads.
TEST_F(SlotSnapshotTest, TheModuleHoldsOneEntryPerSlotOfItsBlock)
{
    auto module = std::make_unique<ModuleRowPatterns>();
    auto& block = link.block();
    for (int i = 0; i < kNumSequencerSlots; ++i)
        EXPECT_EQ(module->forSlot(&block, &block.slots[i]), &module->slots[i]) << i;

    TestLink other;
    EXPECT_EQ(module->forSlot(&block, &other.block().slots[0]), nullptr) << "a slot of another block";
    EXPECT_EQ(module->forSlot(nullptr, &block.slots[0]), nullptr);
    EXPECT_EQ(module->forSlot(&block, nullptr), nullptr);
    const auto* inside = reinterpret_cast<const SequencerSlot*>(reinterpret_cast<const char*>(&block.slots[2]) + 8);
    EXPECT_EQ(module->forSlot(&block, inside), nullptr) << "an address inside a slot";
}

// Caches that share one module entry and build only the steps their lane
// reaches answer exactly as a cache that builds all 128 steps for itself, over
// random settings and overrides, cycle and step-count changes, the per-cycle
// switch going off and on, readers moving between two slots, and readers of
// both slots using one entry.
TEST_F(SlotSnapshotTest, SharedAndPartialPatternsAnswerAsAWholePrivateBuild)
{
    SequencerSlot& otherSlot = link.block().slots[1];
    SlotWriter otherWriter { otherSlot };
    std::mt19937 random(4711);
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };

    const auto randomise = [&](SlotWriter& w) {
        auto& s = w.snapshot;
        s.rowSeed = static_cast<std::uint32_t>(pick(0, 9999));
        s.allowRepeats = static_cast<std::uint8_t>(pick(0, 1));
        s.includeSilence = static_cast<std::uint8_t>(pick(0, 1));
        s.rowListCount = pick(1, 6);
        for (int i = 0; i < s.rowListCount; ++i)
        {
            const int row = i == 5 ? 0 : i + 1;
            s.rowList[i] = row;
            s.rowProbability[row] = static_cast<float>(pick(0, 4)) * 0.25f;
            s.repeatProbability[row] = static_cast<float>(pick(0, 4)) * 0.25f;
            s.rowLocked[row] = static_cast<std::uint8_t>(row > 0 && pick(0, 5) == 0);
            s.rowExcluded[row] = static_cast<std::uint8_t>(row > 0 && pick(0, 4) == 0);
        }
        for (auto& o : w.overrides.rowLane)
        {
            o.mode = static_cast<std::uint8_t>(pick(0, 6) < 4 ? 0 : pick(1, 3));
            o.row = pick(0, 5);
            o.avoidedRow = pick(0, 5);
            o.cycle = pick(0, 6);
        }
        w.publishOverrides();
        w.publishSnapshot(static_cast<std::uint8_t>(pick(0, 3) > 0), 0, 0);
    };

    ModuleRowPatterns module;
    struct Reader
    {
        int slotIndex = 0;
        SlotSnapshotCache cache;
    };
    std::vector<Reader> readers(3);
    readers[2].slotIndex = 1;
    SlotSnapshotCache whole[2];

    int comparedSteps = 0;
    for (int round = 0; round < 200; ++round)
    {
        if (round % 25 == 0)
        {
            randomise(writer);
            randomise(otherWriter);
        }
        else if (pick(0, 9) == 0)
            randomise(pick(0, 1) == 0 ? writer : otherWriter);
        if (pick(0, 19) == 0)
        {
            // A reader moves to the other slot and starts a fresh cache there.
            auto& r = readers[static_cast<std::size_t>(pick(0, 2))];
            r.slotIndex = 1 - r.slotIndex;
            r.cache = SlotSnapshotCache {};
        }

        const std::int32_t cycle = round / 3;
        const std::int32_t steps = std::array { 1, 3, 4, 16, 128 }[static_cast<std::size_t>(pick(0, 4))];
        for (int s = 0; s < 2; ++s)
            refreshSlotSnapshot(link.block().slots[s], whole[s], cycle);
        for (auto& r : readers)
        {
            auto& from = link.block().slots[r.slotIndex];
            // For a while every reader offers and looks in one entry, whatever its slot.
            const int entry = (round / 40) % 2 == 0 ? r.slotIndex : 0;
            refreshSlotSnapshot(from, r.cache, cycle, steps, &module.slots[entry]);
            const auto& reference = whole[r.slotIndex];
            for (int step = 0; step < steps; ++step, ++comparedSteps)
                ASSERT_EQ(activeRowAtStep(r.cache, step), activeRowAtStep(reference, step))
                    << "round " << round << ", slot " << r.slotIndex << ", step " << step;
        }
    }
    EXPECT_GT(comparedSteps, 10000);
}

// Gates on several audio threads share one entry while the sequencer
// republishes its settings: whatever a reader takes or builds is exactly the
// pattern of the settings and cycle it holds, and nobody waits.
TEST_F(SlotSnapshotTest, ReadersOnSeveralThreadsShareOnlyWholePatternsOfTheirOwnSettings)
{
    useFourRows(writer.snapshot, 1);
    writer.publishSnapshot(1, 0, 0);

    std::atomic<bool> stop { false };
    std::thread publisher([&] {
        RandomizerSnapshot local = writer.snapshot;
        for (std::uint32_t seed = 2; ! stop.load(); ++seed)
        {
            local.rowSeed = seed % 7; // settings come back, so entries from earlier ones match again
            {
                ScopedSequenceWrite write(slot.snapshotCounter);
                copyToShared(&slot.randomizer, &local, sizeof(local));
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });

    SharedRowPatterns shared;
    constexpr int kThreads = 4;
    constexpr int kGatesPerThread = 3;
    std::atomic<int> wrong { 0 };
    std::atomic<int> checked { 0 };
    std::vector<std::thread> audioThreads;
    for (int t = 0; t < kThreads; ++t)
        audioThreads.emplace_back([&, t] {
            std::vector<SlotSnapshotCache> gates(kGatesPerThread);
            // A third of a second, and however long a busy machine takes for
            // a hundred checked patterns.
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
            int checkedHere = 0;
            for (std::int32_t block = 0; block < 3000 && (std::chrono::steady_clock::now() < end || checkedHere < 100);
                 ++block)
            {
                const std::int32_t cycle = block / 4;
                const std::int32_t steps = (block / 16 + t) % 2 == 0 ? 4 : 16;
                for (auto& gate : gates)
                {
                    refreshSlotSnapshot(slot, gate, cycle, steps, &shared);
                    if (! gate.snapshotValid)
                        continue; // no whole copy of the settings yet: nothing to build from
                    std::int32_t rows[kMaxSteps];
                    std::int32_t without[kMaxSteps];
                    continueRowPattern(gate.snapshot, gate.cycle, rows, 0, gate.patternSteps);
                    continueRowPatternWithoutExcluded(gate.snapshot, gate.cycle, without, 0, gate.patternSteps);
                    if (gate.patternSteps < steps || ! std::equal(rows, rows + gate.patternSteps, gate.generatedRows)
                        || ! std::equal(without, without + gate.patternSteps, gate.generatedRowsWithoutExcluded))
                        ++wrong;
                    ++checked;
                    ++checkedHere;
                }
            }
        });
    for (auto& thread : audioThreads)
        thread.join();
    stop = true;
    publisher.join();

    EXPECT_GT(checked.load(), 0);
    EXPECT_EQ(wrong.load(), 0) << "of " << checked.load();
}
