#include "ProcessorTestSupport.h"

namespace
{
using Assignment = ProcessorTest;

std::vector<std::int32_t> rowsOf(const CorvaneMainProcessor& p)
{
    return p.model.rowList;
}

TEST_F(Assignment, ANewSequencerTakesWaitingGatesOntoItsThreeRows)
{
    const int gates[] { addGate("Kick", 11), addGate("Snare", 12), addGate("Hats", 13), addGate("Bass", 14) };

    auto p = std::make_unique<CorvaneMainProcessor>();
    ASSERT_TRUE(pumpUntil([&] { return gateSlot(gates[2]) == 0; }, 1000));
    pumpMessages(150);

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
    auto newer = std::make_unique<CorvaneMainProcessor>();
    linkStore(block().slots[1].rowCapacity, 0); // keep the newer one from taking gates itself
    const auto ticksLeft = p->getClaimTicksLeft();
    pumpMessages(350);
    EXPECT_EQ(gateSlot(gates[1]), -1);
    EXPECT_EQ(gateSlot(gates[3]), -1);
    EXPECT_EQ(p->getClaimTicksLeft(), ticksLeft);
}

// Automatic claiming lasts the sequencer's first ten ticks: a gate that comes
// later stays unassigned, even with rows free.
TEST_F(Assignment, AutomaticClaimingEndsAfterTenTicks)
{
    auto p = std::make_unique<CorvaneMainProcessor>();
    pumpMessages(1500);
    EXPECT_EQ(p->getClaimTicksLeft(), 0);

    const int late = addGate("Late", 41);
    pumpMessages(500);
    EXPECT_EQ(gateSlot(late), -1);
}

TEST_F(Assignment, ARestoredSequencerAssignsNoWaitingGatesOnItsOwn)
{
    auto original = std::make_unique<CorvaneMainProcessor>();
    const auto state = saveState(*original);
    original.reset();

    auto p = std::make_unique<CorvaneMainProcessor>();
    p->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    const int gate = addGate("Kick", 21);
    pumpMessages(1200);
    EXPECT_EQ(gateSlot(gate), -1);

    // The editor's claim button still does.
    p->claimUnassignedGates();
    EXPECT_EQ(gateSlot(gate), 0);
}

TEST_F(Assignment, TheRowListFollowsTheAssignedGates)
{
    auto p = std::make_unique<CorvaneMainProcessor>();
    linkStore(block().preferredTargetSlot, -1); // no automatic claiming in this test
    int patternChanges = 0;
    p->onPatternChanged = [&] { ++patternChanges; };

    const int first = addGate("Kick", 31);
    const int third = addGate("Hats", 33);
    const int elsewhere = addGate("Pad", 34);
    ASSERT_TRUE(assignGate(context, first, 0, 0));
    ASSERT_TRUE(assignGate(context, third, 0, 2));
    linkStore(block().gates[elsewhere].slotIndex, 5); // another sequencer's, whatever its row
    linkStore(block().gates[elsewhere].rowIndex, 1);

    ASSERT_TRUE(pumpUntil([&] { return rowsOf(*p) == std::vector<std::int32_t> { 0, 1, 3 }; }, 1000));
    EXPECT_EQ(patternChanges, 1);

    unassignGate(context, first);
    ASSERT_TRUE(pumpUntil([&] { return rowsOf(*p) == std::vector<std::int32_t> { 0, 3 }; }, 1000));
    pumpMessages(250);
    EXPECT_EQ(patternChanges, 2);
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
        p->parseSendAssignments(sends);
        ASSERT_EQ(p->getPendingSendAssignments().size(), 1);

        p->applyPendingSendAssignments();
        EXPECT_EQ(gateSlot(gate), c.applied ? 0 : -1);
        EXPECT_EQ(gateRow(gate), c.applied ? 2 : -1);
        EXPECT_EQ(p->getPendingSendAssignments().size(), c.applied ? 0 : 1);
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
    p->parseSendAssignments(sends);
    ASSERT_EQ(p->getPendingSendAssignments().size(), 3); // row 5 and the empty name are dropped
    EXPECT_EQ(p->getTimerInterval(), 100);

    p->applyPendingSendAssignments();
    EXPECT_EQ(gateSlot(taken), 0); // left with the live sequencer
    EXPECT_EQ(gateRow(taken), 1);
    EXPECT_EQ(gateSlot(fromFreedSlot), 1);
    EXPECT_EQ(gateRow(fromFreedSlot), 1);
    ASSERT_EQ(p->getPendingSendAssignments().size(), 1);
    EXPECT_EQ(p->getPendingSendAssignments()[0].sendName, "Gone");

    for (int tick = 1; tick < 299; ++tick)
        p->applyPendingSendAssignments();
    EXPECT_EQ(p->getPendingSendAssignments().size(), 1);
    p->applyPendingSendAssignments();
    EXPECT_TRUE(p->getPendingSendAssignments().isEmpty());
}
} // namespace
