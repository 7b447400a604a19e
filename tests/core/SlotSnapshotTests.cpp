#include "shared/link/BlockAccess.h"
#include "shared/link/BlockInitialisers.h"
#include "shared/link/SlotSnapshot.h"
#include "shared/pattern/PatternMath.h"
#include "support/TestBlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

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
    EXPECT_TRUE(cache.snapshotValid && cache.valuesValid && cache.overridesValid && cache.patternsBuilt);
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

TEST_F(SlotSnapshotTest, RowOverridesAndExcludedRows)
{
    useFourRows(writer.snapshot, 21);
    writer.publishSnapshot(1, 0, 0);
    auto& lane = writer.overrides.rowLane;
    lane[2].mode = static_cast<std::uint8_t>(StepOverrideMode::FixedForCycle);
    lane[2].cycle = 4;
    lane[2].row = 9;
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
    EXPECT_EQ(activeRowAtStep(cache, 0), cache.generatedRows[0] == 3 ? cache.generatedRowsWithoutExcluded[0]
                                                                      : cache.generatedRows[0]);
    EXPECT_EQ(activeRowAtStep(cache, 1), 0);
    EXPECT_EQ(activeRowAtStep(cache, 2), cache.generatedRows[2] == 3 ? cache.generatedRowsWithoutExcluded[2]
                                                                      : cache.generatedRows[2]);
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
            for (std::uint32_t spin = (i * 2654435761u) >> 22; spin > 0 && ! stop.load(std::memory_order_relaxed); --spin)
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
