#include "GateTestSupport.h"

#include <array>
#include <vector>

namespace
{
const juce::String kEAcute = juce::String::fromUTF8("\xc3\xa9"); // 2 bytes of UTF-8

// A claimed entry of some other gate, written as its own module would.
void claimOtherGate(SharedLinkBlock& block, int index, const juce::String& name)
{
    block.gates[index].inUse = 1;
    writeEntryId(block.gates[index], { 900u + static_cast<std::uint64_t>(index), 1 });
    writeSharedName(block.gates[index], name);
}
} // namespace

TEST_F(GateTest, FirstTickNamesTheGateTrackWithTheSmallestFreeNumber)
{
    context.autoAssignNewSends = false;
    claimSequencer(0, sequencerId(1));

    auto first = makeGate();
    auto second = makeGate();
    EXPECT_EQ(first->gateLink().gateName(), "") << "unnamed until its first tick";
    tick(*first);
    tick(*second);
    EXPECT_EQ(first->gateLink().gateName(), "Track 1");
    EXPECT_EQ(second->gateLink().gateName(), "Track 2");
    EXPECT_EQ(entryName(second->gateLink().gateEntryIndex()), "Track 2");
    EXPECT_FALSE(first->gateLink().isLinked()) << "no automatic assignment while it is off";
    EXPECT_EQ(block.gates[first->gateLink().gateEntryIndex()].slotIndex, -1);

    // Only "Track " and digits count, and a mid-write name counts for nothing.
    first.reset();
    claimOtherGate(block, 10, "Track 3");
    claimOtherGate(block, 11, "Track 1a");
    claimOtherGate(block, 12, "track 1");
    claimOtherGate(block, 13, "Track 4");
    block.gates[13].nameCounter += 1;
    auto third = makeGate();
    tick(*third);
    EXPECT_EQ(third->gateLink().gateName(), "Track 1");
    EXPECT_EQ(makeDefaultGateName(context, third->gateLink().gateEntryIndex()), "Track 1") << "own name ignored";
    EXPECT_EQ(makeDefaultGateName(context, -1), "Track 4");
}

TEST_F(GateTest, RenamingKeepsNamesUniqueInTheirStoredForm)
{
    claimOtherGate(block, 40, "Bass");
    claimOtherGate(block, 41, "Kick 007");
    claimOtherGate(block, 42, repeatedText("a", 63));
    claimOtherGate(block, 43, repeatedText(kEAcute, 31));

    struct Case
    {
        juce::String name, expected;
    };
    const std::vector<Case> cases {
        { "Bass", "Bass 2" },
        { "Kick 007", "Kick 8" },
        { "Drums ", "Drums" },
        { repeatedText("b", 70), repeatedText("b", 63) },
        { repeatedText("a", 80), repeatedText("a", 61) + " 2" },
        { repeatedText(kEAcute, 32), repeatedText(kEAcute, 30) + " 2" },
        { repeatedText("c", 62) + " d", repeatedText("c", 62) },
    };

    auto gate = makeGate();
    HostNoticeCounter host;
    gate->addListener(&host);
    for (const auto& c : cases)
    {
        gate->gateLink().setGateName(c.name);
        EXPECT_EQ(gate->gateLink().gateName(), c.expected) << c.name;
        EXPECT_EQ(entryName(gate->gateLink().gateEntryIndex()), c.expected) << c.name;
    }
    EXPECT_EQ(host.notices, static_cast<int>(cases.size()));

    // The name it has, given again: nothing changes, and the host hears nothing.
    gate->gateLink().setGateName(gate->gateLink().gateName());
    EXPECT_EQ(host.notices, static_cast<int>(cases.size()));

    // A third gate asking for a name the second just took moves on.
    gate->gateLink().setGateName("Bass");
    auto other = makeGate();
    other->gateLink().setGateName("Bass 2");
    EXPECT_EQ(other->gateLink().gateName(), "Bass 3");

    other->gateLink().setGateName("   ");
    EXPECT_EQ(other->gateLink().gateName(), "Bass 3") << "a blank name changes nothing";
    gate->removeListener(&host);
}

TEST_F(GateTest, SequencerLookupsAnswerForClaimedSlots)
{
    claimSequencer(1, sequencerId(1), 3);
    claimSequencer(2, sequencerId(2), 100);
    claimSequencer(3, sequencerId(3), 0);
    writeSharedName(block.slots[1], "Drums");

    struct Case
    {
        int slot, rows;
    };
    for (const auto& c : std::vector<Case> { { 0, 64 }, { 1, 3 }, { 2, 64 }, { 3, 1 }, { -1, 64 }, { 16, 64 } })
        EXPECT_EQ(sequencerRowCount(context, c.slot), c.rows) << c.slot;

    EXPECT_EQ(listActiveSequencers(context), juce::Array<int>({ 1, 2, 3 }));
    EXPECT_EQ(sequencerDisplayName(context, 1), "Drums");
    EXPECT_EQ(sequencerDisplayName(context, 2), "Sequencer 3");
    EXPECT_EQ(findSequencerById(context, sequencerId(2).low, sequencerId(2).high), 2);
    EXPECT_EQ(findSequencerById(context, 0, 0), -1);

    block.slots[1].rows[0].hasGate = 1;
    EXPECT_EQ(firstFreeRow(context, 1), 1);
    block.slots[1].rows[1].hasGate = block.slots[1].rows[2].hasGate = 1;
    EXPECT_EQ(firstFreeRow(context, 1), -1) << "rows above the capacity do not count";
    EXPECT_EQ(firstFreeRow(context, 3), -1);
    EXPECT_EQ(firstFreeRow(context, 0), -1) << "free slot";

    // What the editor reads: rows holding gates, over all 64 rows of a
    // claimed slot, and a slot's colour, claimed or not.
    block.slots[1].rows[63].hasGate = 1;
    EXPECT_EQ(rowsHoldingGates(context, 1), juce::Array<int>({ 0, 1, 2, 63 }));
    for (const int slot : { 0, -1, 16 })
        EXPECT_TRUE(rowsHoldingGates(context, slot).isEmpty()) << slot;
    block.slots[0].colour = 0xff0d2b4au;
    EXPECT_EQ(sequencerColourWord(context, 0), 0xff0d2b4au);
    EXPECT_EQ(sequencerColourWord(context, 16), std::nullopt);
    EXPECT_EQ(sequencerColourWord(context, -1), std::nullopt);

    // The auto-assign target: -1 or a slot index, nothing else.
    EXPECT_EQ(preferredTargetSlot(context), 3) << "the newest sequencer";
    for (const int slot : { -1, 15, 16, -2 })
        setPreferredTargetSlot(context, slot);
    EXPECT_EQ(preferredTargetSlot(context), 15);
    LinkContext unmapped;
    setPreferredTargetSlot(unmapped, 2);
    EXPECT_EQ(preferredTargetSlot(unmapped), -1);
}

TEST_F(GateTest, NewGatesFillTheNewestSequencersFreeRows)
{
    claimSequencer(0, sequencerId(1));
    claimSequencer(1, sequencerId(2)); // the newest is the preferred target

    std::vector<std::unique_ptr<CorvaneSendProcessor>> gates;
    std::array<HostNoticeCounter, 4> hosts;
    for (int i = 0; i < 4; ++i)
    {
        gates.push_back(makeGate());
        gates.back()->addListener(&hosts[i]);
        tick(*gates.back());
        tick(*gates.back());
    }

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(gates[i]->gateLink().linkedSlot(), 1);
        EXPECT_EQ(gates[i]->gateLink().linkedRow(), i);
        EXPECT_EQ(entrySlot(gates[i]->gateLink().gateEntryIndex()), 1);
        EXPECT_TRUE(internals(*gates[i]).autoAssignedRecently());
        EXPECT_EQ(internals(*gates[i]).targetSequencerId(), sequencerId(2));
    }
    EXPECT_FALSE(gates[3]->gateLink().isLinked()) << "the sequencer has three rows";
    EXPECT_EQ(gates[3]->gateLink().gateName(), "Track 4");

    // The mark lasts 10 s from creation.
    advanceClock(GateLink::kTakeOverWindowMillis);
    tick(*gates[0]);
    EXPECT_FALSE(internals(*gates[0]).autoAssignedRecently());

    // Each host hears of its gate's own assignment once it stands: not while
    // a saved state may still replace it (a reopen would read as modified),
    // and once in all after. A gate that found no row was only named, which
    // its state in the project holds anyway.
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(hosts[i].notices, i == 0 ? 1 : 0) << "gate " << i;
        advanceClock(GateLink::kTakeOverWindowMillis);
        tick(*gates[i]);
        tick(*gates[i]);
        EXPECT_EQ(hosts[i].notices, i < 3 ? 1 : 0) << "gate " << i;
        gates[i]->removeListener(&hosts[i]);
    }
}

TEST_F(GateTest, AutoAssignFallsBackToTheLastAssignedSequencer)
{
    claimSequencer(2, sequencerId(2));
    claimSequencer(5, sequencerId(5));
    block.preferredTargetSlot = 7; // gone
    block.lastAssignedSlot = 5;

    auto gate = makeGate();
    gate->gateLink().autoAssignGate();
    EXPECT_EQ(gate->gateLink().linkedSlot(), 5);
    EXPECT_EQ(gate->gateLink().linkedRow(), 0);
    EXPECT_EQ(block.preferredTargetSlot, 5);

    gate->gateLink().autoAssignGate();
    EXPECT_EQ(gate->gateLink().linkedRow(), 0) << "already on the target sequencer";
}

// "+ Create New Row", or a sequencer chosen in the editor: the lowest free
// row below the sequencer's capacity; without one, the gate keeps its row.
TEST_F(GateTest, AssigningToTheFirstFreeRowTakesTheLowestOrNothing)
{
    claimSequencer(0, sequencerId(1));
    claimSequencer(1, sequencerId(2));
    auto other = makeGate();
    other->gateLink().assignToRow(0, 0);
    auto gate = makeGate();
    gate->gateLink().assignToRow(1, 2);

    EXPECT_TRUE(gate->gateLink().assignToFirstFreeRow(0));
    EXPECT_EQ(entrySlot(gate->gateLink().gateEntryIndex()), 0);
    EXPECT_EQ(entryRow(gate->gateLink().gateEntryIndex()), 1);
    EXPECT_EQ(block.slots[1].rows[2].hasGate, 0) << "its former row is freed";

    EXPECT_TRUE(gate->gateLink().assignToFirstFreeRow(0)) << "row 2 is free: the gate moves there";
    EXPECT_EQ(gate->gateLink().linkedRow(), 2);
    auto third = makeGate();
    third->gateLink().assignToRow(0, 1);
    EXPECT_FALSE(gate->gateLink().assignToFirstFreeRow(0));
    EXPECT_EQ(gate->gateLink().linkedRow(), 2);
    EXPECT_EQ(entryRow(other->gateLink().gateEntryIndex()), 0) << "nobody is evicted";
    EXPECT_EQ(entryRow(third->gateLink().gateEntryIndex()), 1);
    EXPECT_FALSE(gate->gateLink().assignToFirstFreeRow(7)) << "no sequencer there";
    EXPECT_EQ(gate->gateLink().linkedSlot(), 0);
}

// Choosing a row another gate holds: a take-over when this gate has no row
// on that sequencer, a swap when it has one.
TEST_F(GateTest, ChoosingAnotherGatesRowTakesItOverOrSwaps)
{
    claimSequencer(0, sequencerId(1));
    claimSequencer(1, sequencerId(2));

    struct Case
    {
        const char* what;
        int ownSlot, ownRow, otherSlotAfter, otherRowAfter;
    };
    const Case cases[] {
        { "unassigned: take over", -1, -1, -1, -1 },
        { "on another sequencer: take over", 1, 0, -1, -1 },
        { "on the same sequencer: swap", 0, 0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto own = makeGate();
        auto other = makeGate();
        other->gateLink().assignToRow(0, 1);
        if (c.ownSlot >= 0)
            own->gateLink().assignToRow(c.ownSlot, c.ownRow);

        own->gateLink().takeOverRow(0, 1);
        EXPECT_EQ(entrySlot(own->gateLink().gateEntryIndex()), 0);
        EXPECT_EQ(entryRow(own->gateLink().gateEntryIndex()), 1);
        EXPECT_EQ(own->gateLink().linkedRow(), 1);
        EXPECT_EQ(entrySlot(other->gateLink().gateEntryIndex()), c.otherSlotAfter);
        EXPECT_EQ(entryRow(other->gateLink().gateEntryIndex()), c.otherRowAfter);
        EXPECT_EQ(block.slots[0].rows[1].hasGate, 1);
        EXPECT_EQ(block.slots[0].rows[0].hasGate, c.otherRowAfter == 0 ? 1 : 0);
        EXPECT_EQ(block.slots[1].rows[0].hasGate, 0);
    }

    // A row that no other gate holds, or the gate's own: nothing moves.
    auto own = makeGate();
    own->gateLink().assignToRow(0, 2);
    own->gateLink().takeOverRow(0, 1);
    own->gateLink().takeOverRow(0, 2);
    EXPECT_EQ(entryRow(own->gateLink().gateEntryIndex()), 2);
    EXPECT_EQ(block.slots[0].rows[1].hasGate, 0);
}

TEST_F(GateTest, FollowsAssignmentsAndRenamesMadeByTheSequencer)
{
    claimSequencer(0, sequencerId(1));
    context.autoAssignNewSends = false;
    auto gate = makeGate();
    tick(*gate);
    const int entry = gate->gateLink().gateEntryIndex();

    HostNoticeCounter host;
    gate->addListener(&host);

    ASSERT_TRUE(assignGate(context, entry, 0, 2));
    tick(*gate);
    EXPECT_TRUE(gate->gateLink().isLinked());
    EXPECT_EQ(gate->gateLink().linkedRow(), 2);
    EXPECT_EQ(host.notices, 1) << "the saved link changed";

    writeSharedName(block.gates[entry], "Vocals");
    EXPECT_EQ(gate->gateLink().gateName(), "Track 1");
    tick(*gate);
    EXPECT_EQ(gate->gateLink().gateName(), "Vocals");
    EXPECT_EQ(host.notices, 2);
    tick(*gate);
    EXPECT_EQ(host.notices, 2);

    // Every later rename too, and one back to a name the gate had before.
    for (const auto* name : { "Bass", "Vocals" })
    {
        writeSharedName(block.gates[entry], name);
        tick(*gate);
        EXPECT_EQ(gate->gateLink().gateName(), name);
    }
    EXPECT_EQ(host.notices, 4);

    // A bad assignment written into the entry is never followed.
    block.gates[entry].slotIndex = 99;
    tick(*gate);
    EXPECT_FALSE(gate->gateLink().isLinked());
    gate->removeListener(&host);
}

// A host thread destroys the gate while its timer, on the message thread,
// follows a rename and tells the host: the destructor waits for that call.
TEST_F(GateTest, ADestructorOnAHostThreadWaitsForTheCallTheMessageThreadIsIn)
{
    claimSequencer(0, sequencerId(1));
    context.autoAssignNewSends = false;
    auto gate = makeGate();
    tick(*gate);
    const int entry = gate->gateLink().gateEntryIndex();
    ASSERT_TRUE(assignGate(context, entry, 0, 2));
    tick(*gate);

    auto* processor = gate.get();
    SlowHost host(500);
    EXPECT_TRUE(destructionWaitsForTheCallInside(std::move(gate), host, [&] {
        writeSharedName(block.gates[entry], "Vocals");
        processor->startTimer(CorvaneSendProcessorTestAccess::kTimerIntervalMillis);
    }));
}

// A sequencer that goes, and another that claims its slot before the gate's
// next tick (a host replacing one sequencer by another at once): the row is
// the new sequencer's, not the gate's. The gate leaves it, tells its host
// nothing (what it saves is unchanged) and waits for its own sequencer.
TEST_F(GateTest, ASlotClaimedAgainBeforeATickBelongsToAnotherSequencer)
{
    claimSequencer(0, sequencerId(1));
    context.autoAssignNewSends = false;
    auto gate = makeGate();
    tick(*gate);
    gate->gateLink().assignToRow(0, 1);
    tick(*gate);
    HostNoticeCounter host;
    gate->addListener(&host);

    removeSequencer(0);
    claimSequencer(0, sequencerId(7));
    tick(*gate);
    EXPECT_FALSE(gate->gateLink().isLinked());
    EXPECT_EQ(gate->gateLink().linkedSlot(), -1);
    EXPECT_EQ(entrySlot(gate->gateLink().gateEntryIndex()), -1);
    EXPECT_LT(findGateAt(context, 0, 1), 0) << "the new sequencer's row is free";
    EXPECT_EQ(internals(*gate).targetSequencerId(), sequencerId(1));
    EXPECT_EQ(internals(*gate).targetRow(), 1);
    EXPECT_EQ(host.notices, 0);

    // Its own sequencer, back in another slot, gets it back.
    claimSequencer(3, sequencerId(1));
    tick(*gate);
    EXPECT_EQ(gate->gateLink().linkedSlot(), 3);
    EXPECT_EQ(gate->gateLink().linkedRow(), 1);
    gate->removeListener(&host);
}

// Released by its sequencer, the gate forgets it; a sequencer that goes away
// is waited for, and the gate relinks when it comes back.
TEST_F(GateTest, ReleaseDropsTheTargetButAVanishedSequencerIsWaitedFor)
{
    claimSequencer(0, sequencerId(1));
    context.autoAssignNewSends = false;
    auto gate = makeGate();
    tick(*gate);

    gate->gateLink().assignToRow(0, 1);
    releaseTracks(0);
    tick(*gate);
    EXPECT_FALSE(gate->gateLink().isLinked());
    EXPECT_EQ(internals(*gate).targetRow(), -1);
    EXPECT_EQ(internals(*gate).targetSequencerId(), GateInstanceId {});

    gate->gateLink().assignToRow(0, 1);
    removeSequencer(0);
    tick(*gate);
    EXPECT_FALSE(gate->gateLink().isLinked());
    EXPECT_EQ(entrySlot(gate->gateLink().gateEntryIndex()), -1);
    EXPECT_EQ(internals(*gate).targetSequencerId(), sequencerId(1));
    EXPECT_EQ(internals(*gate).targetRow(), 1);

    // Another sequencer in the same slot is not the one the gate waits for.
    claimSequencer(0, sequencerId(7));
    tick(*gate);
    EXPECT_FALSE(gate->gateLink().isLinked());

    claimSequencer(3, sequencerId(1));
    tick(*gate);
    EXPECT_TRUE(gate->gateLink().isLinked());
    EXPECT_EQ(gate->gateLink().linkedSlot(), 3);
    EXPECT_EQ(gate->gateLink().linkedRow(), 1);
    EXPECT_EQ(block.slots[3].rows[1].hasGate, 1);

    // The editor's "Unassigned" drops the target for good.
    gate->gateLink().clearLink();
    tick(*gate);
    EXPECT_FALSE(gate->gateLink().isLinked());
    EXPECT_EQ(internals(*gate).targetRow(), -1);
}
