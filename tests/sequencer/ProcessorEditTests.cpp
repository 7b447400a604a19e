/*
 * Drives CorvaneMainProcessor's edit entry points (pattern edits, gate roster, step, row, name and
 * colour edits) and checks their effects in three places. These are the model's fields, the
 * processor's slot in the shared block (step values, overrides, row flags, counters) and the host
 * notices counted by a listener. The Edits fixture builds a fresh processor per test, turns
 * automatic gate claiming off and registers the HostNotices listener. Its helpers read a step's
 * row-lane value and override from the slot and its active row from the model. Gates come from
 * addGate and are placed either with assignGate/unassignGate or by storing slot and row indices
 * straight into the block.
 */
#include "ProcessorTestSupport.h"
#include "support/ModelSettings.h"
#include "support/SequencerChangeProbe.h"
#include "support/SequencerModelTestAccess.h"

#include "shared/pattern/PatternMath.h"

namespace
{
struct Edits : ProcessorTest
{
    // Owned by the fixture, created in SetUp and destroyed in TearDown.
    std::unique_ptr<CorvaneMainProcessor> p;
    // Counts stateChanges and records changedParameters; tests reset the counter before each
    // gesture they measure.
    HostNotices notices;

    void SetUp() override
    {
        ProcessorTest::SetUp();
        p = std::make_unique<CorvaneMainProcessor>();
        // A preferred target of -1 keeps waiting gates unassigned, so each test places its gates
        // itself.
        linkStore(block().preferredTargetSlot, -1); // no automatic claiming
        p->addListener(&notices);
    }

    void TearDown() override
    {
        // Done here rather than left to member destruction: notices is declared after p, so it
        // would be destroyed first while still registered.
        p->removeListener(&notices);
        p.reset();
        ProcessorTest::TearDown();
    }

    SequencerSlot& slot() { return slotOf(*p); }
    // The value the slot publishes for a step's row lane. 0 is silence, otherwise a row value.
    std::int32_t stepValue(int step) { return linkLoad(slot().stepValues.rowValue[step]); }
    const StepOverride& rowOverride(int step) { return slot().stepOverrides.rowLane[step]; }
    StepOverrideMode modeOf(int step) { return static_cast<StepOverrideMode>(linkLoad(rowOverride(step).mode)); }
    std::int32_t rowAt(int step)
    {
        // The model's row for the step, which tests compare with what reached the slot.
        return internals(*p).model().fields().rowSteps[static_cast<std::size_t>(step)].activeRow;
    }

    void setRows(std::initializer_list<int> rows)
    {
        // Rows go to consecutive steps from 0. For example, setRows({ 1, 2, 3 }) puts rows 1, 2
        // and 3 on steps 0 to 2 and leaves the rest alone.
        int step = 0;
        for (int row : rows)
            internals(*p).model().setStepRow(step++, row);
    }
};

// Every edit gesture tells the host exactly once; an empty reason, or an
// edit that changes nothing, not at all.
TEST_F(Edits, EachEditSendsOneHostNotice)
{
    const int gate = addGate("Kick", 71);
    // A gate on row 0 gives renameTrack(0) and releaseAllTracks something to act on.
    ASSERT_TRUE(assignGate(context, gate, 0, 0));

    // Run in this order, since later entries build on earlier ones. releaseAllTracks frees the
    // gate that claimTracks then takes back, and setSequencerName({}) is a change because the name
    // was "Drums".
    const std::pair<const char*, std::function<void()>> withNotice[] {
        { "setRowExcluded", [&] { p->getPatternEdits().setRowExcluded(1, true); } },
        { "renameTrack", [&] { p->getGateRoster().renameTrack(0, "Bass drum"); } },
        { "loopSequenceFrom", [&] { p->loopSequenceFrom(3); } },
        { "randomizePattern", [&] { p->randomizePattern(); } },
        { "clearStepLocks", [&] { p->clearStepLocks("Clear locks"); } },
        { "toggleStepLock", [&] { p->getPatternEdits().toggleStepLock(2, "Lock"); } },
        { "clearPattern", [&] { p->clearPattern("Clear"); } },
        { "clearUnlockedRows", [&] { p->clearUnlockedRows("Clear unlocked"); } },
        { "clearRowSteps", [&] { p->clearRowSteps(1, "Clear row"); } },
        { "fillRow", [&] { p->fillRow(2, "Fill"); } },
        { "clearStep", [&] { p->clearStep(4, "Clear step"); } },
        { "toggleStepRow", [&] { p->toggleStepRow(5, 2, "Toggle"); } },
        { "setStepRow", [&] { p->setStepRow(6, 3, "Set"); } },
        { "releaseAllTracks", [&] { p->getGateRoster().releaseAllTracks(); } },
        { "claimTracks", [&] { p->getGateRoster().claimTracks(); } },
        { "setSequencerName", [&] { p->setSequencerName("Drums"); } },
        { "setSequencerName to nothing", [&] { p->setSequencerName({}); } },
        { "setSequencerColour", [&] { p->setSequencerColour(0xff123456u); } },
    };
    for (const auto& [name, edit] : withNotice)
    {
        notices.stateChanges = 0;
        edit();
        EXPECT_EQ(notices.stateChanges, 1) << name;
    }

    // The silent list relies on the state left above. An empty reason suppresses the notice.
    // claimTracks finds no gate waiting, and " Bass drum " trims to the current name. After
    // setSequencerName({}), the name compares equal to "Sequencer", and the colour is the one just
    // set.
    const std::pair<const char*, std::function<void()>> silent[] {
        { "clearStepLocks", [&] { p->clearStepLocks({}); } },
        { "toggleStepLock", [&] { p->getPatternEdits().toggleStepLock(2, {}); } },
        { "clearPattern", [&] { p->clearPattern({}); } },
        { "fillRow", [&] { p->fillRow(2, {}); } },
        { "setStepRow", [&] { p->setStepRow(6, 1, {}); } },
        { "claimTracks with no gate waiting", [&] { p->getGateRoster().claimTracks(); } },
        { "renameTrack to the same name", [&] { p->getGateRoster().renameTrack(0, " Bass drum "); } },
        { "renameTrack to blanks", [&] { p->getGateRoster().renameTrack(0, "   "); } },
        { "setAntiClickFadeSamples", [&] { p->setAntiClickFadeSamples(32); } },
        { "setSequencerName to the name it has", [&] { p->setSequencerName("Sequencer"); } },
        { "setSequencerColour to the colour it has", [&] { p->setSequencerColour(0xff123456u); } },
    };
    for (const auto& [name, edit] : silent)
    {
        notices.stateChanges = 0;
        edit();
        EXPECT_EQ(notices.stateChanges, 0) << name;
    }

    // With rows locked, randomizing leaves rowSeed unchanged and sends no notice.
    setModelSetting(internals(*p).model(), "lockRows", true);
    notices.stateChanges = 0;
    const auto seed = internals(*p).model().fields().rowSeed.load();
    p->randomizePattern();
    EXPECT_EQ(notices.stateChanges, 0);
    EXPECT_EQ(internals(*p).model().fields().rowSeed.load(), seed);
}

TEST_F(Edits, StepsOutsideTheStoreChangeNothing)
{
    setRows({ 1, 2, 3 });
    // Published first so that the counters taken next include the rows just set. Any later bump
    // would then come from the out-of-range edits.
    internals(*p).publishRowLane();
    const auto values = linkLoad(slot().valuesCounter);
    const auto overrides = linkLoad(slot().overridesCounter);
    const auto locks = internals(*p).model().fields().cellLocks;

    // Negative steps and 128 or more lie outside the step store. Every gesture, and a direct
    // publish, must ignore them without notices or counter bumps.
    for (const int step : { -1, -5, 128, 1000 })
    {
        p->clearStep(step, "Clear step");
        p->toggleStepRow(step, 2, "Toggle");
        p->setStepRow(step, 2, "Set");
        p->getPatternEdits().toggleStepLock(step, "Lock");
        internals(*p).publishEditedStep(step);
    }

    EXPECT_EQ(notices.stateChanges, 0);
    EXPECT_EQ(linkLoad(slot().valuesCounter), values);
    EXPECT_EQ(linkLoad(slot().overridesCounter), overrides);
    EXPECT_EQ(internals(*p).model().fields().cellLocks, locks);
    EXPECT_EQ(rowAt(0), 1);
    EXPECT_EQ(rowAt(2), 3);
}

TEST_F(Edits, StepEditsReachTheSlotByTheRuleOfLocks)
{
    setRows({ 0, 0, 0, 0, 0, 2 });
    // Step 5 already holds row 2, so toggling row 2 empties it to 0. After setting row 1, the same
    // toggle puts row 2 back.
    p->toggleStepRow(5, 2, "Toggle");
    EXPECT_EQ(rowAt(5), 0);
    p->setStepRow(5, 1, "Set");
    p->toggleStepRow(5, 2, "Toggle");
    EXPECT_EQ(rowAt(5), 2);
    EXPECT_EQ(stepValue(5), 2);

    // Locking writes a Fixed override; unlocking goes back to the generated row.
    p->getPatternEdits().toggleStepLock(5, "Lock");
    // The lock records the step's current row in the override, so the slot keeps row 2 whatever
    // the generator picks.
    EXPECT_EQ(modeOf(5), StepOverrideMode::Fixed);
    EXPECT_EQ(linkLoad(rowOverride(5).row), 2);
    p->getPatternEdits().toggleStepLock(5, "Unlock");
    EXPECT_EQ(modeOf(5), StepOverrideMode::Generated);

    // With auto rows on, the unlocked step keeps its row for the current cycle.
    internals(*p).model().setAutoRandomize(true);
    // The slot's cycle number, which an unlock made with auto rows on records as the cycle the
    // step's row is kept for.
    linkStore(slot().currentCycle, 7);
    p->getPatternEdits().toggleStepLock(5, "Lock");
    p->getPatternEdits().toggleStepLock(5, "Unlock");
    EXPECT_EQ(modeOf(5), StepOverrideMode::FixedForCycle);
    EXPECT_EQ(linkLoad(rowOverride(5).cycle), 7);

    // Clearing a locked step fixes silence in both records.
    p->getPatternEdits().toggleStepLock(5, "Lock");
    // Clearing a locked step writes 0 to both the step value and the Fixed override.
    p->clearStep(5, "Clear step");
    EXPECT_EQ(stepValue(5), 0);
    EXPECT_EQ(modeOf(5), StepOverrideMode::Fixed);
    EXPECT_EQ(linkLoad(rowOverride(5).row), 0);

    // Clearing the locks lets the steps follow the pattern again.
    p->clearStepLocks("Clear locks");
    // clearStepLocks drops the cell lock. With auto rows still on, the step falls back to
    // FixedForCycle rather than Generated.
    EXPECT_FALSE(internals(*p).model().fields().cellLocks[5]);
    EXPECT_EQ(modeOf(5), StepOverrideMode::FixedForCycle);
}

TEST_F(Edits, LoopingFromAStepRepeatsTheStepsUpToIt)
{
    setRows({ 1, 2, 3, 0 });
    // Writing the model's fields directly locks step 9 without an edit gesture or notice.
    internals(internals(*p).model()).fields().cellLocks[9] = true;
    internals(internals(*p).model()).fields().rowSteps[9].activeRow = 3;

    // Steps 0 to 3 hold rows 1, 2, 3, 0 and repeat from step 4, so step i gets (i % 4 + 1) % 4.
    // For example, step 13 gets row 2. The locked step 9 keeps its row 3 instead of 2.
    p->loopSequenceFrom(3);
    for (int i = 4; i < kMaxSteps; ++i)
        if (i != 9)
            EXPECT_EQ(rowAt(i), (i % 4 + 1) % 4) << i;
    EXPECT_EQ(rowAt(9), 3);
    EXPECT_EQ(stepValue(13), 2);
}

TEST_F(Edits, RandomizingMovesTheSeedAndTellsTheHost)
{
    p->prepareToPlay(kSampleRate, kBlockSize);
    setModelSetting(internals(*p).model(), "rowSeed", 0);
    notices.changedParameters.clear();

    p->randomizePattern();
    // From a seed of 0 the expected new seed is triple32(1) % 10000. The host is told through
    // rowSeed, and the parameter's value matches the model.
    EXPECT_EQ(internals(*p).model().fields().rowSeed.load(), triple32(1) % 10000);
    EXPECT_TRUE(notices.changedParameters.contains(ParameterIndex::rowSeed));
    EXPECT_EQ(static_cast<std::uint32_t>(parameterValue(*p, "rowSeed")), internals(*p).model().fields().rowSeed.load());
}

TEST_F(Edits, TrackEditsReachTheGateEntries)
{
    const int kick = addGate("Kick", 81);
    const int stale = addGate("Stale", 82);
    ASSERT_TRUE(assignGate(context, kick, 0, 0));
    // Row 5 claims a gate that no entry lists. releaseAllTracks must still clear its flag.
    linkStore(slot().rows[5].hasGate, 1); // a row whose gate left without telling

    // Surrounding blanks are trimmed before the name is written to the gate's entry.
    p->getGateRoster().renameTrack(0, "  Bass drum ");
    EXPECT_EQ(readSharedName(block().gates[kick]), "Bass drum");
    // Row 1 has no gate, so the unassigned gate "Stale" keeps its name.
    p->getGateRoster().renameTrack(1, "Nobody");
    EXPECT_EQ(readSharedName(block().gates[stale]), "Stale");

    // The row index goes to both the slot's row flags and the model's exclusion list.
    p->getPatternEdits().setRowExcluded(1, true);
    EXPECT_EQ(linkLoad(slot().rows[1].excluded), 1);
    EXPECT_TRUE(internals(*p).model().fields().rowExcluded[1]);

    p->getGateRoster().releaseAllTracks();
    EXPECT_EQ(gateSlot(kick), -1);
    for (int r = 0; r < kMaxRows; ++r)
        EXPECT_EQ(linkLoad(slot().rows[r].hasGate), 0) << r;
    // With no gate left, the row list holds only its leading 0.
    EXPECT_EQ(internals(*p).model().fields().rowList, (std::vector<std::int32_t> { 0 }));
}

// The toolbar's bypass and the release of one row write the block and tell
// the host nothing.
TEST_F(Edits, BypassAndTheReleaseOfOneRowReachTheBlock)
{
    const int kick = addGate("Kick", 91);
    const int snare = addGate("Snare", 92);
    ASSERT_TRUE(assignGate(context, kick, 0, 0));
    ASSERT_TRUE(assignGate(context, snare, 0, 1));
    notices.stateChanges = 0;

    p->getPatternEdits().setBypassAllSends(true);
    EXPECT_TRUE(p->getModel().fields().bypassAllSends);
    EXPECT_EQ(linkLoad(slot().bypassAllSends), 1);
    p->getPatternEdits().setBypassAllSends(false);
    EXPECT_FALSE(p->getModel().fields().bypassAllSends);
    EXPECT_EQ(linkLoad(slot().bypassAllSends), 0);

    // Each click of Bypass counts one notice, so two clicks give 2.
    EXPECT_EQ(notices.stateChanges, 2) << "each click of Bypass";

    p->getGateRoster().releaseTrack(1);
    EXPECT_EQ(notices.stateChanges, 3) << "the release of a gate";
    EXPECT_EQ(gateSlot(snare), -1);
    EXPECT_EQ(linkLoad(slot().rows[1].hasGate), 0);
    EXPECT_EQ(gateSlot(kick), 0);
    EXPECT_EQ(linkLoad(slot().rows[0].hasGate), 1);
    // Kick stays on row 0, and the list holds 0 followed by each assigned row index plus one, so {
    // 0, 1 }.
    EXPECT_EQ(p->getModel().fields().rowList, (std::vector<std::int32_t> { 0, 1 }));

    // Row 1 is empty now, row 2 never had a gate, and -1 and kMaxRows are no rows. None of these
    // moves kick or sends a notice.
    for (const int row : { 1, 2, -1, kMaxRows }) // no gate there any more, or no such row
        p->getGateRoster().releaseTrack(row);
    EXPECT_EQ(gateRow(kick), 0);
    EXPECT_EQ(notices.stateChanges, 3) << "releasing no gate changes nothing";
}

TEST_F(Edits, ClearingKeepsLockedRowsAndCells)
{
    setRows({ 1, 2, 3, 2 });
    // rowLocks[2] keeps the steps on row 2 (steps 1 and 3), and cellLocks[2] keeps step 2 on row
    // 3. Only step 0 is cleared.
    internals(internals(*p).model()).fields().rowLocks[2] = true;
    internals(internals(*p).model()).fields().cellLocks[2] = true;

    p->clearUnlockedRows("Clear unlocked");
    EXPECT_EQ(rowAt(0), 0);
    EXPECT_EQ(rowAt(1), 2);
    EXPECT_EQ(rowAt(2), 3);
    EXPECT_EQ(rowAt(3), 2);

    // After filling and clearing row 1, the unlocked step 0 ends empty, while the locked step 2
    // stays on row 3.
    p->fillRow(1, "Fill");
    p->clearRowSteps(1, "Clear row");
    EXPECT_EQ(rowAt(0), 0);
    EXPECT_EQ(rowAt(2), 3);
    EXPECT_EQ(stepValue(0), 0);
}
} // namespace

namespace
{
// What the grid's gestures do, without a window: the Alt-click and the cell
// menu's lock item on each kind of cell, and the exclusion of a row.
TEST_F(Edits, CellLockGesturesFollowTheCellAndTheRow)
{
    // Index 2 is row value 3, which the gestures below must refuse.
    internals(*p).model().setRowExcluded(2, true); // row value 3
    p->setStepRow(4, 1, {});
    p->getPatternEdits().lockStepToRow(5, 1); // a locked cell showing row 1
    p->setStepRow(6, 2, {});

    struct Case
    {
        const char* what;
        std::function<void()> gesture;
        int step, row;
        bool locked;
        int notices;
    };
    // The cases run in order on shared state. Case three relocks step 4, which case one locked to
    // row 2, onto row 0. The last case unlocks step 6, which the case before it locked, even
    // though it names the excluded row 3.
    const Case cases[] {
        { "Alt-click on an unlocked cell", [&] { p->getPatternEdits().lockStepToRow(4, 2); }, 4, 2, true, 1 },
        { "Alt-click on a locked cell of its row", [&] { p->getPatternEdits().lockStepToRow(5, 1); }, 5, 1, false, 1 },
        { "Alt-click on a locked cell of another row", [&] { p->getPatternEdits().lockStepToRow(4, 0); }, 4, 0, true,
          1 },
        { "Alt-click on an excluded row", [&] { p->getPatternEdits().lockStepToRow(6, 3); }, 6, 2, false, 0 },
        { "menu lock on an excluded row", [&] { p->getPatternEdits().toggleStepLockOnRow(6, 3); }, 6, 2, false, 0 },
        { "menu lock on an unlocked cell", [&] { p->getPatternEdits().toggleStepLockOnRow(6, 1); }, 6, 1, true, 1 },
        { "menu lock on a locked cell, any row", [&] { p->getPatternEdits().toggleStepLockOnRow(6, 3); }, 6, 1, false,
          1 },
    };
    for (const auto& c : cases)
    {
        notices.stateChanges = 0;
        c.gesture();
        EXPECT_EQ(rowAt(c.step), c.row) << c.what;
        EXPECT_EQ(stepValue(c.step), c.row) << c.what;
        EXPECT_EQ(internals(*p).model().fields().cellLocks[static_cast<std::size_t>(c.step)], c.locked) << c.what;
        // A locked cell must carry a Fixed override with the same row, and an unlocked one falls
        // back to Generated.
        EXPECT_EQ(modeOf(c.step), c.locked ? StepOverrideMode::Fixed : StepOverrideMode::Generated) << c.what;
        if (c.locked)
            EXPECT_EQ(linkLoad(rowOverride(c.step).row), c.row) << c.what;
        EXPECT_EQ(notices.stateChanges, c.notices) << c.what;
    }

    // Steps outside the lane and values that are no row form no index.
    const auto locks = internals(*p).model().fields().cellLocks;
    notices.stateChanges = 0;
    // Step 16 is the first step past the lane, 127 and 200 lie further out, and -1 and 65 are no
    // row value. None of these may touch a lock, a row or the notice count.
    for (const auto& [step, row] : { std::pair { -1, 1 }, { 16, 1 }, { 127, 1 }, { 200, 1 }, { 7, -1 }, { 7, 65 } })
    {
        p->getPatternEdits().lockStepToRow(step, row);
        p->getPatternEdits().toggleStepLockOnRow(step, row);
    }
    EXPECT_EQ(internals(*p).model().fields().cellLocks, locks);
    EXPECT_EQ(rowAt(7), 0);
    EXPECT_EQ(notices.stateChanges, 0);
}

TEST_F(Edits, ExcludingARowByItsValue)
{
    p->getPatternEdits().toggleRowExcluded(2);
    EXPECT_TRUE(p->getModel().isRowExcluded(2));
    // Row value 2 lives at slot row index 1, one below the value.
    EXPECT_EQ(linkLoad(slot().rows[1].excluded), 1);
    p->getPatternEdits().toggleRowExcluded(2);
    EXPECT_FALSE(p->getModel().isRowExcluded(2));
    EXPECT_EQ(linkLoad(slot().rows[1].excluded), 0);
    EXPECT_EQ(notices.stateChanges, 2);

    // 0 is silence, and -1, 65 and 1000 are no row value, so none is excluded and no notice is
    // sent.
    for (const int row : { 0, -1, 65, 1000 })
        p->getPatternEdits().toggleRowExcluded(row);
    EXPECT_EQ(notices.stateChanges, 2);
    for (int v = 1; v <= kMaxRows; ++v)
        EXPECT_FALSE(p->getModel().isRowExcluded(v)) << v;
}

// A rename or release begun on one gate lands only while that gate still
// holds the row; whatever took the row meanwhile is left alone.
TEST_F(Edits, TrackEditsLandOnlyOnTheGateTheyBeganOn)
{
    const int kick = addGate("Kick", 101);
    const int snare = addGate("Snare", 102);
    ASSERT_TRUE(assignGate(context, kick, 0, 0));

    // A snapshot of the gate on row 0, holding its entry index and name. Later rename and release
    // calls check this snapshot against the block.
    const auto found = p->getGateRoster().findTrackOnRow(0);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->gateIndex, kick);
    EXPECT_EQ(found->name, "Kick");
    EXPECT_FALSE(p->getGateRoster().findTrackOnRow(1).has_value());
    EXPECT_FALSE(p->getGateRoster().findTrackOnRow(-1).has_value());
    EXPECT_FALSE(p->getGateRoster().findTrackOnRow(kMaxRows).has_value());

    // Trimmed, and unique among the gates as a gate names itself.
    p->getGateRoster().renameTrack(*found, " Snare ");
    // " Snare " trims to a name the other gate holds, so the entry gets "Snare 2".
    EXPECT_EQ(readSharedName(block().gates[kick]), "Snare 2");
    p->getGateRoster().renameTrack(*found, " Bass drum ");
    EXPECT_EQ(readSharedName(block().gates[kick]), "Bass drum");

    // Another sequencer, whose rows are other rows.
    const auto other = std::make_unique<CorvaneMainProcessor>();
    // Stored again once the second processor exists, as SetUp does after building the first.
    linkStore(block().preferredTargetSlot, -1);
    ASSERT_EQ(other->getSlotIndex(), 1);

    struct Change
    {
        const char* what;
        std::function<void()> apply;
    };
    const Change changes[] {
        { "the gate took another row", [&] { ASSERT_TRUE(assignGate(context, kick, 0, 2)); } },
        { "the gate took the same row of another sequencer", [&] { ASSERT_TRUE(assignGate(context, kick, 1, 0)); } },
        { "another gate took the row", [&] { ASSERT_TRUE(assignGate(context, snare, 0, 0)); } },
        { "the gate went and a new one took its entry and row",
          [&] {
              unassignGate(context, kick);
              // Same entry index and same row, but a different instance id, so the snapshot no
              // longer matches.
              linkStore(block().gates[kick].instanceIdLow, std::uint64_t { 999 });
              ASSERT_TRUE(assignGate(context, kick, 0, 0));
          } },
        { "the gate was released", [&] { unassignGate(context, kick); } },
    };
    for (const auto& change : changes)
    {
        // Each round restores kick to id 101 on row 0 of slot 0 with snare unassigned, takes a
        // fresh snapshot, then applies one change.
        unassignGate(context, snare);
        linkStore(block().gates[kick].instanceIdLow, std::uint64_t { 101 });
        ASSERT_TRUE(assignGate(context, kick, 0, 0));
        const auto track = p->getGateRoster().findTrackOnRow(0);
        ASSERT_TRUE(track.has_value());

        change.apply();
        const auto kickSlot = gateSlot(kick), kickRow = gateRow(kick);
        const auto snareSlot = gateSlot(snare), snareRow = gateRow(snare);
        notices.stateChanges = 0;

        // Both calls use the stale snapshot. Names and positions must stay as recorded, and no
        // notice may be sent.
        p->getGateRoster().renameTrack(*track, "Renamed");
        p->getGateRoster().releaseTrack(*track);
        EXPECT_EQ(readSharedName(block().gates[kick]), "Bass drum") << change.what;
        EXPECT_EQ(readSharedName(block().gates[snare]), "Snare") << change.what;
        EXPECT_EQ(gateSlot(kick), kickSlot) << change.what;
        EXPECT_EQ(gateRow(kick), kickRow) << change.what;
        EXPECT_EQ(gateSlot(snare), snareSlot) << change.what;
        EXPECT_EQ(gateRow(snare), snareRow) << change.what;
        EXPECT_EQ(notices.stateChanges, 0) << change.what;
    }

    // Unchanged, the release lands.
    unassignGate(context, snare);
    linkStore(block().gates[kick].instanceIdLow, std::uint64_t { 101 });
    ASSERT_TRUE(assignGate(context, kick, 0, 1));
    const auto onRow1 = p->getGateRoster().findTrackOnRow(1);
    ASSERT_TRUE(onRow1.has_value());
    // The snapshot still matches kick on row 1, so the release goes through.
    p->getGateRoster().releaseTrack(*onRow1);
    EXPECT_EQ(gateSlot(kick), -1);
}
} // namespace

// Whoever hears the change signal may close a window that listens too: the
// window gone is told nothing, the others still are, and each change is
// told once to each listener.
TEST_F(Edits, AListenerRemovedWhileTheSignalRunsIsNotTold)
{
    // Its own processor, separate from the fixture's, so the fixture's listener plays no part
    // here.
    auto p = std::make_unique<CorvaneMainProcessor>();
    using Change = SequencerChangeProbe::Change;
    std::vector<Change> firstHeard, lastHeard;
    std::unique_ptr<SequencerChangeProbe> closed;
    // The first listener destroys the middle probe during every signal. The middle probe fails if
    // it is ever called, and the last listener must still hear each change once.
    SequencerChangeProbe first(*p, [&](Change what) {
        firstHeard.push_back(what);
        closed.reset();
    });
    closed = std::make_unique<SequencerChangeProbe>(*p, [&](Change) { ADD_FAILURE() << "told after it went"; });
    SequencerChangeProbe last(*p, [&](Change what) { lastHeard.push_back(what); });

    p->onPatternChanged();
    // These parameter changes raise their own change kinds, so the list expects one pattern change
    // followed by these two in order.
    internals(*p).applyParameterChange("allowRepeats", 1.0f);
    internals(*p).applyParameterChange("includeSilence", 0.0f);

    const std::vector<Change> expected { Change::pattern, Change::allowRepeats, Change::includeSilence };
    EXPECT_EQ(firstHeard, expected);
    EXPECT_EQ(lastHeard, expected);
}
