#include "ProcessorTestSupport.h"
#include "support/ModelSettings.h"
#include "support/SequencerChangeProbe.h"

#include <algorithm>
#include <thread>

namespace
{
using Assignment = ProcessorTest;

std::vector<std::int32_t> rowsOf(const CorvaneMainProcessor& p) { return p.getModel().fields().rowList; }

// A sequencer whose ticks the test makes itself.
std::unique_ptr<CorvaneMainProcessor> makeSequencer()
{
    auto p = std::make_unique<CorvaneMainProcessor>();
    p->stopTimer();
    return p;
}

void tick(CorvaneMainProcessor& p, int times = 1)
{
    for (int i = 0; i < times; ++i)
        internals(p).timerTick();
}

TEST_F(Assignment, ANewSequencerTakesWaitingGatesOntoItsThreeRows)
{
    const int gates[] { addGate("Kick", 11), addGate("Snare", 12), addGate("Hats", 13), addGate("Bass", 14) };

    auto p = makeSequencer();
    p->prepareToPlay(48000.0, 512);
    tick(*p); // claims them
    tick(*p); // and its row list follows

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(gateSlot(gates[i]), 0);
        EXPECT_EQ(gateRow(gates[i]), i);
        EXPECT_EQ(linkLoad(block().slots[0].rows[i].hasGate), 1);
    }
    EXPECT_EQ(gateSlot(gates[3]), -1);
    EXPECT_EQ(rowsOf(*p), (std::vector<std::int32_t> { 0, 1, 2, 3 }));

    // Later gates wait while another sequencer is the preferred target.
    unassignGate(context, gates[1]);
    auto newer = makeSequencer();
    linkStore(block().slots[1].rowCapacity, 0); // keep the newer one from taking gates itself
    const auto ticksLeft = internals(*p).claimTicksLeft();
    tick(*p, 3);
    EXPECT_EQ(gateSlot(gates[1]), -1);
    EXPECT_EQ(gateSlot(gates[3]), -1);
    EXPECT_EQ(internals(*p).claimTicksLeft(), ticksLeft);
}

// Automatic claiming lasts the sequencer's first ten ticks: a gate that comes
// later stays unassigned, even with rows free.
TEST_F(Assignment, AutomaticClaimingEndsAfterTenTicks)
{
    auto p = makeSequencer();
    p->prepareToPlay(48000.0, 512);
    tick(*p, 9);
    EXPECT_EQ(internals(*p).claimTicksLeft(), 1);
    tick(*p);
    EXPECT_EQ(internals(*p).claimTicksLeft(), 0);

    const int late = addGate("Late", 41);
    tick(*p, 5);
    EXPECT_EQ(gateSlot(late), -1);
}

// A host hands a project's state over before it starts the plug-in, but may
// take its time over it: until the host starts the sequencer, and while a
// state handed over waits for the message thread, its ticks claim no gate
// (a reopened sequencer would take its gates under its fresh id first).
TEST_F(Assignment, ASequencerClaimsNoGateBeforeTheHostStartsItOrWhileAStateIsOnItsWay)
{
    auto original = std::make_unique<CorvaneMainProcessor>();
    const auto state = saveState(*original);
    original.reset();

    const int gate = addGate("Kick", 51);
    auto p = makeSequencer();
    tick(*p, 5);
    EXPECT_EQ(gateSlot(gate), -1) << "claimed before the host started the sequencer";
    EXPECT_EQ(internals(*p).claimTicksLeft(), 10);

    // The state handed over on a host thread waits for the message thread,
    // which first runs a tick of the started sequencer.
    std::thread([&] { p->setStateInformation(state.getData(), static_cast<int>(state.getSize())); }).join();
    p->prepareToPlay(48000.0, 512);
    tick(*p);
    EXPECT_EQ(gateSlot(gate), -1) << "claimed while a state was on its way";
    pumpMessages(10); // the state arrives
    tick(*p, 5);
    EXPECT_EQ(gateSlot(gate), -1);

    // A new sequencer, started, takes the waiting gate.
    p.reset();
    auto fresh = makeSequencer();
    fresh->prepareToPlay(48000.0, 512);
    tick(*fresh);
    EXPECT_GE(gateSlot(gate), 0);
}

TEST_F(Assignment, ARestoredSequencerAssignsNoWaitingGatesOnItsOwn)
{
    auto original = std::make_unique<CorvaneMainProcessor>();
    const auto state = saveState(*original);
    original.reset();

    auto p = makeSequencer();
    p->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    p->prepareToPlay(48000.0, 512);
    const int gate = addGate("Kick", 21);
    tick(*p, 12);
    EXPECT_EQ(gateSlot(gate), -1);

    // The editor's claim button still does.
    p->getGateRoster().claimUnassignedGates();
    EXPECT_EQ(gateSlot(gate), 0);
}

TEST_F(Assignment, TheRowListFollowsTheAssignedGates)
{
    auto p = makeSequencer();
    linkStore(block().preferredTargetSlot, -1); // no automatic claiming in this test
    int patternChanges = 0;
    SequencerChangeProbe probe(*p, [&](auto what) { patternChanges += what == SequencerChangeProbe::Change::pattern; });

    const int first = addGate("Kick", 31);
    const int third = addGate("Hats", 33);
    const int elsewhere = addGate("Pad", 34);
    ASSERT_TRUE(assignGate(context, first, 0, 0));
    ASSERT_TRUE(assignGate(context, third, 0, 2));
    linkStore(block().gates[elsewhere].slotIndex, 5); // another sequencer's, whatever its row
    linkStore(block().gates[elsewhere].rowIndex, 1);

    tick(*p);
    EXPECT_EQ(rowsOf(*p), (std::vector<std::int32_t> { 0, 1, 3 }));
    EXPECT_EQ(patternChanges, 1);

    unassignGate(context, first);
    tick(*p);
    EXPECT_EQ(rowsOf(*p), (std::vector<std::int32_t> { 0, 3 }));
    tick(*p, 3);
    EXPECT_EQ(patternChanges, 2);
}

// The timer's check reads no names: whatever the entries hold, its list is
// the one the listed gates give, and it changes (and tells the editor) only
// when that list differs.
TEST_F(Assignment, TheRowListIsTheListedGatesRowsForAnyTableOfEntries)
{
    auto p = std::make_unique<CorvaneMainProcessor>();
    const int own = p->getSlotIndex();
    int patternChanges = 0;
    SequencerChangeProbe probe(*p, [&](auto what) { patternChanges += what == SequencerChangeProbe::Change::pattern; });

    const std::int32_t slots[] { -1, own, own, own, (own + 1) % kNumSequencerSlots, kNumSequencerSlots, -9 };
    const std::int32_t rows[] { -1, 0, 1, 2, 3, kMaxRows - 1, kMaxRows, -7 };
    juce::Random random(16);
    for (int round = 0; round < 400; ++round)
    {
        // A few entries change each round, so that many rounds leave the list as it was.
        for (int k = random.nextInt(4); k > 0; --k)
        {
            auto& entry = block().gates[random.nextInt(kNumGateEntries)];
            linkStore(entry.inUse, random.nextInt(3) == 0 ? 0 : 1);
            linkStore(entry.slotIndex, slots[random.nextInt(std::size(slots))]);
            linkStore(entry.rowIndex, rows[random.nextInt(std::size(rows))]);
        }

        std::vector<std::int32_t> expected;
        for (const auto& gate : listAssignedGates(context))
            if (gate.slotIndex == own && gate.rowIndex < CorvaneMainProcessor::kRowCapacity)
                expected.push_back(gate.rowIndex + 1);
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        expected.insert(expected.begin(), 0);

        const auto before = rowsOf(*p);
        const int changesBefore = patternChanges;
        internals(*p).rebuildRowList();
        ASSERT_EQ(rowsOf(*p), expected) << "round " << round;
        EXPECT_EQ(patternChanges - changesBefore, expected != before ? 1 : 0) << "round " << round;
    }
}

// An open editor polls the rows itself; while a gate row exists it asks for
// the re-randomisation of every lane whose switch is on and lock off.
TEST_F(Assignment, TheEditorsRowPollRaisesPendingRandomisationWhileAGateRowExists)
{
    auto p = std::make_unique<CorvaneMainProcessor>();
    linkStore(block().preferredTargetSlot, -1); // no automatic claiming in this test
    auto& model = internals(*p).model();
    model.setAutoRandomize(true);
    model.setAutoRandomizeGate(true);
    setModelSetting(model, "lockGates", true);
    setModelSetting(model, "autoRandomizeVolume", true);

    p->getGateRoster().pollAssignedRows();
    EXPECT_EQ(rowsOf(*p), (std::vector<std::int32_t> { 0 }));
    EXPECT_FALSE(internals(*p).pendingAutoRandomizeRows());
    EXPECT_FALSE(internals(*p).pendingAutoRandomizeVolumes());

    // Rows 0 and 2 twice over, a row this edition does not drive, another sequencer's gate.
    const int gates[] { addGate("Kick", 51), addGate("Hats", 52), addGate("Pad", 53), addGate("Echo", 54),
                        addGate("Other", 55) };
    const std::pair<int, int> placed[] { { 0, 0 }, { 0, 2 }, { 0, 5 }, { 0, 2 }, { 3, 1 } };
    for (int i = 0; i < 5; ++i)
    {
        linkStore(block().gates[gates[i]].slotIndex, placed[i].first);
        linkStore(block().gates[gates[i]].rowIndex, placed[i].second);
    }

    p->getGateRoster().pollAssignedRows();
    EXPECT_EQ(rowsOf(*p), (std::vector<std::int32_t> { 0, 1, 3 }));
    EXPECT_EQ(p->getModel().fields().rowListMirrorCount.load(), 3);
    EXPECT_TRUE(internals(*p).pendingAutoRandomizeRows());
    EXPECT_FALSE(internals(*p).pendingAutoRandomizeGates()) << "gates are locked";
    EXPECT_TRUE(internals(*p).pendingAutoRandomizeVolumes());

    // Taken by the next application, and not raised again while the rows are locked.
    internals(*p).applyPendingAutoRandomize();
    setModelSetting(model, "lockRows", true);
    p->getGateRoster().pollAssignedRows();
    EXPECT_FALSE(internals(*p).pendingAutoRandomizeRows());
    EXPECT_TRUE(internals(*p).pendingAutoRandomizeVolumes());
}

struct PendingCase
{
    const char* what;
    const char* savedName;
    std::uint64_t savedIdLow;
    bool applied;
};

// A saved assignment finds its gate by id, and by exact name only when it was saved without an id.
TEST_F(Assignment, SavedAssignmentsFindTheirGatesByIdOrByExactName)
{
    const PendingCase cases[] {
        { "same id", "Anything", 41, true },
        { "no id, same name", "Kick 1", 0, true },
        { "no id, name differs in case", "kick 1", 0, false },
        { "no id, name with a blank", "Kick 1 ", 0, false },
        { "other id, same name", "Kick 1", 99, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        resetBlock();
        auto p = std::make_unique<CorvaneMainProcessor>();
        linkStore(block().preferredTargetSlot, -1);
        const int gate = addGate("Kick 1", 41);

        juce::ValueTree sends { "SendAssignments" };
        juce::ValueTree assignment { "Assignment" };
        assignment.setProperty("sendName", c.savedName, nullptr);
        assignment.setProperty("rowIndex", 2, nullptr);
        assignment.setProperty("instanceIdLow", static_cast<juce::int64>(c.savedIdLow), nullptr);
        assignment.setProperty("instanceIdHigh", 0, nullptr);
        sends.appendChild(assignment, nullptr);
        internals(*p).parseSendAssignments(sends);
        ASSERT_EQ(internals(*p).pendingSendAssignments().size(), 1);

        internals(*p).applyPendingSendAssignments();
        EXPECT_EQ(gateSlot(gate), c.applied ? 0 : -1);
        EXPECT_EQ(gateRow(gate), c.applied ? 2 : -1);
        EXPECT_EQ(internals(*p).pendingSendAssignments().size(), c.applied ? 0 : 1);
    }
}

TEST_F(Assignment, SavedAssignmentsLeaveLiveSequencersGatesAndGiveUpAfter300Ticks)
{
    auto other = std::make_unique<CorvaneMainProcessor>();
    auto p = std::make_unique<CorvaneMainProcessor>();
    linkStore(block().preferredTargetSlot, -1);

    const int taken = addGate("Kick", 51);
    const int fromFreedSlot = addGate("Snare", 52);
    ASSERT_TRUE(assignGate(context, taken, 0, 1));
    linkStore(block().gates[fromFreedSlot].slotIndex, 7); // slot 7 is not in use
    linkStore(block().gates[fromFreedSlot].rowIndex, 0);

    juce::ValueTree sends { "SendAssignments" };
    const std::tuple<const char*, int, juce::int64> saved[] {
        { "Kick", 0, 51 }, { "Snare", 1, 52 }, { "Gone", 2, 53 }, { "Row five", 5, 54 }, { "", 1, 55 }
    };
    for (const auto& [name, row, id] : saved)
    {
        juce::ValueTree assignment { "Assignment" };
        assignment.setProperty("sendName", name, nullptr);
        assignment.setProperty("rowIndex", row, nullptr);
        assignment.setProperty("instanceIdLow", id, nullptr);
        sends.appendChild(assignment, nullptr);
    }
    internals(*p).parseSendAssignments(sends);
    ASSERT_EQ(internals(*p).pendingSendAssignments().size(), 3); // row 5 and the empty name are dropped
    EXPECT_EQ(p->getTimerInterval(), 100);

    internals(*p).applyPendingSendAssignments();
    EXPECT_EQ(gateSlot(taken), 0); // left with the live sequencer
    EXPECT_EQ(gateRow(taken), 1);
    EXPECT_EQ(gateSlot(fromFreedSlot), 1);
    EXPECT_EQ(gateRow(fromFreedSlot), 1);
    ASSERT_EQ(internals(*p).pendingSendAssignments().size(), 1);
    EXPECT_EQ(internals(*p).pendingSendAssignments()[0].sendName, "Gone");

    for (int tick = 1; tick < 299; ++tick)
        internals(*p).applyPendingSendAssignments();
    EXPECT_EQ(internals(*p).pendingSendAssignments().size(), 1);
    internals(*p).applyPendingSendAssignments();
    EXPECT_TRUE(internals(*p).pendingSendAssignments().isEmpty());
}
} // namespace
