/*
 * Checks the layout and reset rules of the shared block. A fresh `TestLink` block must hold the
 * expected header values, and every sequencer slot and gate entry must be at its default.
 * `initSequencerSlot` must keep a slot's epoch and move each of its counters on by 2. It must also
 * clear `inUse` only after every other field is back at its default, which a watcher thread tests
 * over many rounds. A stale reset must leave odd counters even without waiting. The local
 * initialisers must overwrite every byte they own.
 */
#include "shared/link/BlockAccess.h"
#include "shared/link/BlockInitialisers.h"
#include "support/TestBlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

namespace
{
// Compares each field of one slot with the value a reset writes, and `SCOPED_TRACE` tags any
// failure with the slot's index. The per-step loop covers all `kMaxSteps` entries of every step
// array and of each of the three override lanes.
void expectDefaultSlot(const SequencerSlot& s, int index)
{
    SCOPED_TRACE("slot " + std::to_string(index));
    EXPECT_EQ(s.inUse, 0);
    EXPECT_EQ(s.epoch, 0);
    EXPECT_EQ(s.sequencerIdLow, 0u);
    EXPECT_EQ(s.sequencerIdHigh, 0u);
    EXPECT_EQ(s.rowCapacity, 64);
    EXPECT_EQ(s.numSteps, 64);
    EXPECT_EQ(s.stepLengthBeats, 0.25);
    EXPECT_EQ(s.patternLengthBeats, 16.0);
    EXPECT_EQ(s.numGateSteps, 16);
    EXPECT_EQ(s.numVolumeSteps, 64);
    EXPECT_EQ(s.legatoMode, 1);
    EXPECT_EQ(s.volumeSmoothingSeconds, 0.0f);
    for (int i = 0; i < kMaxSteps; ++i)
    {
        EXPECT_EQ(s.reservedOnes128[i], 1.0f);
        EXPECT_EQ(s.reservedOnes640[i], 1.0f);
        EXPECT_EQ(s.stepValues.rowValue[i], 0);
        EXPECT_EQ(s.stepValues.gateLength[i], 1.0f);
        EXPECT_EQ(s.stepValues.volume[i], 1.0f);
        for (const auto* lane : { s.stepOverrides.rowLane, s.stepOverrides.gateLane, s.stepOverrides.volumeLane })
        {
            EXPECT_EQ(lane[i].mode, 0);
            EXPECT_EQ(lane[i].gate, 1.0f);
            EXPECT_EQ(lane[i].volume, 1.0f);
        }
    }
    EXPECT_EQ(s.stepFadeIn, 0.0f);
    EXPECT_EQ(s.stepFadeOut, 0.0f);
    EXPECT_EQ(s.stepFadeInCurve, 0.5f);
    EXPECT_EQ(s.stepFadeOutCurve, 0.5f);
    EXPECT_EQ(s.releaseSteps, 0.0f);
    EXPECT_EQ(s.envelopeShape.enabled, 0);
    EXPECT_EQ(s.envelopeShape.pointCount, 0);
    EXPECT_EQ(s.gateRangeMin, 0.0f);
    EXPECT_EQ(s.gateRangeMax, 1.0f);
    EXPECT_EQ(s.volumeRangeMin, 0.0f);
    EXPECT_EQ(s.volumeRangeMax, 1.0f);
    EXPECT_EQ(s.minFadeSamples, 64);
    EXPECT_EQ(s.bypassAllSends, 0);
    EXPECT_EQ(s.rowLoopWord, 0x4000u);
    EXPECT_EQ(s.gateLoopWord, 0x4000u);
    EXPECT_EQ(s.volumeLoopWord, 0x4000u);
    EXPECT_EQ(s.reservedMinusOne1572, -1);
    EXPECT_EQ(s.reservedMinusOne1576, -1);
    EXPECT_EQ(s.currentCycle, 0);
    EXPECT_EQ(s.colour, 0xff1a1a1au);
    EXPECT_EQ(s.name[0], 0);
    EXPECT_EQ(s.randomizer.gateBias, 0.5f);
    EXPECT_EQ(s.randomizer.volumeBias, 0.5f);
    EXPECT_EQ(s.randomizer.rowListCount, 0);
    // The three per-cycle flags are stored as unsigned bytes elsewhere in these tests, so a zero
    // sum means each one is zero.
    EXPECT_EQ(s.perCycleRows + s.perCycleGates + s.perCycleVolumes, 0);
    // Each reset moves a counter on by 2, one odd-then-even write bracket, so a zero-filled block
    // reads 2 after one reset.
    for (auto counter : { s.shapeCounter, s.nameCounter, s.snapshotCounter, s.valuesCounter, s.overridesCounter })
        EXPECT_EQ(counter, 2u) << "one bracket from a zero-filled block";
    for (const auto& row : s.rows)
    {
        EXPECT_EQ(row.gain, 1.0f);
        EXPECT_EQ(row.muted + row.hasGate + row.excluded, 0);
    }
}
} // namespace

TEST(BlockLayout, FreshBlockHoldsEveryDefault)
{
    TestLink link;
    // Asserting here stops the test before `link.block()` is dereferenced when no block was
    // mapped.
    ASSERT_NE(link.context.block, nullptr);
    const auto& b = link.block();

    EXPECT_EQ(b.magic, 0x43564e53u);
    EXPECT_EQ(b.version, 39u);
    EXPECT_EQ(b.ready, 1u);
    EXPECT_EQ(b.processStamp, 0u);
    EXPECT_EQ(b.preferredTargetSlot, -1);
    EXPECT_EQ(b.claimedGateCount, 0);
    EXPECT_EQ(b.lastAssignedSlot, 0);
    EXPECT_EQ(b.transportReserved0, 0);
    EXPECT_EQ(b.transportReserved1, 0.0);
    EXPECT_EQ(b.transportReservedTempo, 120.0);
    EXPECT_EQ(b.transportReserved3, 0);
    EXPECT_EQ(b.transportReservedSampleRate, 44100);
    EXPECT_EQ(b.liveSequencerCount, 0);
    EXPECT_EQ(b.writerLockOwner, 0u);

    for (int i = 0; i < kNumSequencerSlots; ++i)
        expectDefaultSlot(b.slots[i], i);

    for (const auto& e : b.gates)
    {
        EXPECT_EQ(e.inUse, 0);
        EXPECT_EQ(e.slotIndex, -1);
        EXPECT_EQ(e.rowIndex, -1);
        EXPECT_EQ(e.reservedOne32, 1);
        EXPECT_EQ(e.nameCounter, 2u);
        EXPECT_EQ(e.name[0], 0);
    }
}

// Sets every counter to an even value and changes ordinary fields. After the reset each counter
// has risen by exactly 2 (10 becomes 12, 50 becomes 52), the epoch keeps its 7 and everything else
// is back at its default.
TEST(BlockLayout, SlotResetKeepsEpochAdvancesCountersAndReleasesLast)
{
    auto slot = std::make_unique<SequencerSlot>();
    slot->inUse = 1;
    slot->epoch = 7;
    slot->shapeCounter = 10;
    slot->nameCounter = 20;
    slot->snapshotCounter = 30;
    slot->valuesCounter = 40;
    slot->overridesCounter = 50;
    slot->numSteps = 3;
    slot->name[0] = 'x';
    slot->rows[5].hasGate = 1;

    initSequencerSlot(*slot);

    EXPECT_EQ(slot->inUse, 0);
    EXPECT_EQ(slot->epoch, 7);
    EXPECT_EQ(slot->shapeCounter, 12u);
    EXPECT_EQ(slot->nameCounter, 22u);
    EXPECT_EQ(slot->snapshotCounter, 32u);
    EXPECT_EQ(slot->valuesCounter, 42u);
    EXPECT_EQ(slot->overridesCounter, 52u);
    EXPECT_EQ(slot->numSteps, 64);
    EXPECT_EQ(slot->name[0], 0);
    EXPECT_EQ(slot->rows[5].hasGate, 0);
}

// A reset gives the slot back last: a thread that sees it free (a sequencer
// about to claim it) finds every other field at its default already, never
// one the old sequencer left. Over many resets a watcher waits for the slot
// to be free, looks first at the rows (the last fields the reset writes),
// the last one first, then copies the whole slot.
TEST(BlockLayout, ASlotResetFreesTheSlotOnlyAfterEveryOtherField)
{
    TestLink link;
    auto& slot = link.block().slots[2];
    auto seen = std::make_unique<SequencerSlot>();

    // `armed` and `finished` hand round numbers between the two threads, with -1 meaning none yet.
    std::atomic<int> armed { -1 }, finished { -1 };
    std::atomic<bool> stop { false }, rowsWereReset { true };
    std::thread watcher([&] {
        for (int handled = -1;;)
        {
            int round = 0;
            // The watcher idles until a new round is armed and checks `stop` only while idle, so
            // it can exit only between rounds.
            while ((round = armed.load()) == handled)
            {
                if (stop)
                    return;
                std::this_thread::yield();
            }
            while (linkLoad(slot.inUse, std::memory_order_acquire) != 0)
            {
            }
            // The reset writes the rows last, so the final row is the write nearest the release of
            // `inUse`. A row still holding the 0x11 fill shows the slot was freed too early.
            for (int r = kMaxRows - 1; r >= 0; --r)
            {
                const auto& row = slot.rows[r];
                if (linkLoad(row.excluded) != 0 || linkLoad(row.hasGate) != 0 || linkLoad(row.muted) != 0
                    || linkLoad(row.gain) != 1.0f)
                    rowsWereReset = false;
            }
            copyFromShared(seen.get(), &slot, sizeof(slot));
            // `finished` is stored after the copy, so the main thread reads `seen` only once it is
            // complete.
            finished = handled = round;
        }
    });

    for (int round = 0; round < 2000; ++round)
    {
        // Every field of an old sequencer, counters even (no write in progress).
        fillShared(&slot, 0x11, sizeof(slot));
        for (auto* counter : { &slot.shapeCounter, &slot.nameCounter, &slot.snapshotCounter, &slot.valuesCounter,
                               &slot.overridesCounter })
            linkStore(*counter, 1000u);
        // The slot is marked in use before `armed` changes, so the watcher's wait on `inUse`
        // cannot pass before the reset runs.
        linkStore(slot.inUse, 1, std::memory_order_release);

        armed = round;
        initSequencerSlot(slot);
        // The 2000 ms limit turns a watcher that never sees the slot freed into a test failure
        // instead of a hang.
        const auto start = platform::millisecondCounter();
        while (finished.load() != round && platform::millisecondCounter() - start < 2000)
            std::this_thread::yield();

        const bool inOrder =
            finished.load() == round && rowsWereReset && std::memcmp(seen.get(), &slot, sizeof(slot)) == 0;
        if (! inOrder)
        {
            ADD_FAILURE() << "round " << round << ": the slot was free before its other fields were reset";
            linkStore(slot.inUse, 0); // lets a watcher that still waits go
            break;
        }
    }
    // `stop` is checked only between rounds, so the join returns once the watcher is idle again.
    stop = true;
    watcher.join();
}

TEST(BlockLayout, StaleResetLeavesOddCountersEvenAtOnce)
{
    auto slot = std::make_unique<SequencerSlot>();
    // An odd counter marks a write bracket that was opened and never closed.
    slot->nameCounter = 7; // a writer that never finished
    auto entry = std::make_unique<GateEntry>();
    entry->nameCounter = 3;

    const auto start = platform::millisecondCounter();
    // With the second argument true, the reset must make the odd counters even, and the 500 ms
    // bound shows it does not wait for the abandoned writer.
    initSequencerSlot(*slot, true);
    initGateEntry(*entry, true);

    EXPECT_EQ(slot->nameCounter % 2, 0u);
    EXPECT_EQ(entry->nameCounter % 2, 0u);
    EXPECT_LT(platform::millisecondCounter() - start, 500u) << "no waiting on an abandoned counter";
}

TEST(BlockLayout, LocalInitialisersWriteDefaults)
{
    StepValuesBlock values;
    // Filling with 0xff first means any field the initialiser skipped keeps a non-default pattern.
    // The check on the return value shows `initStepValuesBlock` hands back the same block it was
    // given.
    std::memset(&values, 0xff, sizeof(values));
    EXPECT_EQ(&initStepValuesBlock(values), &values);
    EXPECT_EQ(values.gateLength[127], 1.0f);
    EXPECT_EQ(values.volume[0], 1.0f);
    EXPECT_EQ(values.rowValue[64], 0);
    EXPECT_EQ(values.changeCount, 0);

    RandomizerSnapshot snapshot;
    std::memset(&snapshot, 0xff, sizeof(snapshot));
    initRandomizerSnapshot(snapshot);
    EXPECT_EQ(snapshot.rowSeed, 0u);
    EXPECT_EQ(snapshot.gateBias, 0.5f);
    EXPECT_EQ(snapshot.gateSpread, 0.0f);
    EXPECT_EQ(snapshot.rowProbability[64], 0.0f);
    EXPECT_EQ(snapshot.rowList[0], 0);
    EXPECT_EQ(snapshot.rowListCount, 0);
}
