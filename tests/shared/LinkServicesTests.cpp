/*
 * Tests the link services that read and write a SharedLinkBlock. They cover default and unique
 * sequencer names, cutting names to the stored byte length, reading names under a change counter
 * and picking colours from the palette. They also cover assigning gates to sequencer rows while
 * each row's hasGate stays in step with the gate entries that hold it. The Services fixture wraps
 * a TestLink and claims slots and gates directly in the block. It also compares whole-block byte
 * snapshots, so a refused call can be shown to write nothing. The last test runs each service on a
 * context that has no block.
 */
#include "shared/link/BlockAccess.h"
#include "shared/link/LinkServices.h"
#include "support/TestBlock.h"

#include <gtest/gtest.h>

#include <barrier>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// block and context are declared after link, so they bind to an already constructed TestLink;
// putting them before it would bind them to an unconstructed object.
struct Services : testing::Test
{
    TestLink link;
    SharedLinkBlock& block = link.block();
    LinkContext& context = link.context;

    // Writes the slot's fields straight into the block, bypassing the services; rowCapacity bounds
    // the rows assignGate accepts.
    void claimSlot(int i, const juce::String& name, std::uint32_t colour = 0xff000000u, int rowCapacity = 64)
    {
        block.slots[i].inUse = 1;
        block.slots[i].colour = colour;
        block.slots[i].rowCapacity = rowCapacity;
        writeSharedName(block.slots[i], name);
    }

    // Slot and row default to -1, the pair the tests treat as unassigned.
    void claimGate(int j, int slot = -1, int row = -1, const juce::String& name = {})
    {
        block.gates[j].inUse = 1;
        block.gates[j].slotIndex = slot;
        block.gates[j].rowIndex = row;
        writeSharedName(block.gates[j], name);
    }

    int hasGate(int slot, int row) const { return block.slots[slot].rows[row].hasGate; }

    // A raw byte copy, padding included, that blockEquals compares with memcmp, so any stray write
    // shows up.
    std::unique_ptr<SharedLinkBlock> copyOfBlock() const
    {
        auto copy = std::make_unique<SharedLinkBlock>();
        std::memcpy(copy.get(), &block, sizeof(block));
        return copy;
    }

    bool blockEquals(const SharedLinkBlock& before) const { return std::memcmp(&before, &block, sizeof(block)) == 0; }
};

juce::String repeated(const juce::String& text, int times)
{
    juce::String result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

const juce::String kEAcute = juce::String::fromUTF8("\xc3\xa9"); // 2 bytes of UTF-8
} // namespace

TEST_F(Services, DefaultNameTakesTheSmallestFreeNumber)
{
    struct Case
    {
        std::vector<juce::String> others;
        juce::String expected;
    };
    // Only "Sequencer N" with exactly one space and a number counts; "01" takes 1, and an
    // overflowing number is ignored, so {"…999…", "Sequencer 2"} leaves 1 free.
    const std::vector<Case> cases {
        { {}, "Sequencer 1" },
        { { "Sequencer 1", "Sequencer 3", "Sequencer x" }, "Sequencer 2" },
        { { "Sequencer 01" }, "Sequencer 2" },
        { { "sequencer 1", "Sequencer ", "Sequencer 1a", "Sequencer  1" }, "Sequencer 1" },
        { { "Sequencer 99999999999999999999999999999", "Sequencer 2" }, "Sequencer 1" },
    };

    for (const auto& c : cases)
    {
        // A fresh TestLink per case keeps one case's slots out of the next; the others go into
        // slots 1 and up because slot 0 is the caller's own.
        TestLink fresh;
        for (size_t i = 0; i < c.others.size(); ++i)
        {
            fresh.block().slots[i + 1].inUse = 1;
            writeSharedName(fresh.block().slots[i + 1], c.others[i]);
        }
        EXPECT_EQ(makeDefaultSequencerName(fresh.context, 0), c.expected) << c.others.size();
    }

    claimSlot(0, "Sequencer 1");
    // The name is written but inUse stays 0, so slot 1 doesn't count.
    writeSharedName(block.slots[1], "Sequencer 2"); // not claimed: ignored
    EXPECT_EQ(makeDefaultSequencerName(context, 0), "Sequencer 1") << "own slot ignored";
    // With -1 no slot is excluded, so slot 0's "Sequencer 1" is taken and 2 follows.
    EXPECT_EQ(makeDefaultSequencerName(context, -1), "Sequencer 2");
}

TEST_F(Services, UniqueNameNumbersATakenName)
{
    claimSlot(1, "Bass");
    claimSlot(2, "Bass 7");
    claimSlot(3, " 5");
    claimSlot(4, "Lead");
    claimSlot(5, "Lead 2");
    claimSlot(6, "Pad 999");

    struct Case
    {
        juce::String name, expected;
    };
    // A taken name gets " 2", or its trailing number plus one, and then counts up past taken ones
    // ("Lead" → "Lead 2" taken → "Lead 3"). " 5" has no text before its number and gets " 2"
    // appended. Matching is case-sensitive, so "bass" is free.
    for (const auto& c : std::vector<Case> { { "Bass", "Bass 2" },
                                             { "Bass 7", "Bass 8" },
                                             { " 5", " 5 2" },
                                             { "Lead", "Lead 3" },
                                             { "Pad 999", "Pad 1000" },
                                             { "bass", "bass" },
                                             { "Keys", "Keys" } })
        EXPECT_EQ(makeUniqueSequencerName(context, c.name, 0), c.expected) << c.name;

    // Excluding slot 1 ignores its own "Bass".
    EXPECT_EQ(makeUniqueSequencerName(context, "Bass", 1), "Bass") << "own slot ignored";
    EXPECT_TRUE(isSequencerNameTaken(context, "Bass", 0));
    EXPECT_FALSE(isSequencerNameTaken(context, "Bass", 1));
}

// Uniqueness is judged on what the block can hold: 63 bytes, cut between
// characters.
TEST_F(Services, UniqueNamesFitTheStoredLengthAndNeverSplitACharacter)
{
    const auto a63 = repeated("a", 63);
    // Two more bytes would reach 64, so a 32nd such character can never be stored.
    const auto e31 = repeated(kEAcute, 31); // 62 bytes

    EXPECT_EQ(toStoredName(repeated("a", 70)), a63);
    EXPECT_EQ(toStoredName(e31 + kEAcute), e31) << "64 bytes: the last character goes whole";
    // "x" plus 31 characters already fills 63 bytes, so the last character, which would end at
    // byte 65, is dropped whole.
    EXPECT_EQ(toStoredName("x" + e31 + kEAcute), "x" + e31);

    EXPECT_EQ(makeUniqueSequencerName(context, repeated("b", 70), 0), repeated("b", 63)) << "free: its stored form";

    claimSlot(1, a63);
    EXPECT_TRUE(isSequencerNameTaken(context, repeated("a", 80), 0)) << "the same once stored";
    const auto unique = makeUniqueSequencerName(context, repeated("a", 80), 0);
    // The suffix " 2" needs 2 bytes, so the base is cut to 61 a's to stay within 63.
    EXPECT_EQ(unique, repeated("a", 61) + " 2");
    EXPECT_FALSE(isSequencerNameTaken(context, unique, 0));

    claimSlot(2, repeated("a", 61) + " 2");
    EXPECT_EQ(makeUniqueSequencerName(context, a63, 0), repeated("a", 61) + " 3");

    claimSlot(3, repeated("c", 61) + " 9");
    // Going from " 9" to " 10" adds a byte, so the base shrinks from 61 to 60 c's.
    EXPECT_EQ(makeUniqueSequencerName(context, repeated("c", 61) + " 9", 0), repeated("c", 60) + " 10");

    claimSlot(4, e31);
    // Keeping 61 bytes for " 2" would split the 31st character, so 30 whole characters (60 bytes)
    // remain, 62 in all.
    EXPECT_EQ(makeUniqueSequencerName(context, e31, 0), repeated(kEAcute, 30) + " 2");
}

TEST_F(Services, NamesAreWrittenAndReadUnderTheCounter)
{
    auto& entry = block.gates[5];
    const auto counterBefore = entry.nameCounter;

    writeSharedName(entry, "x" + repeated(kEAcute, 40));
    // Each write raises the counter by 2; the lines below show an odd value reads as a write in
    // progress.
    EXPECT_EQ(entry.nameCounter, counterBefore + 2);
    // "x" plus 31 two-byte characters is 63 bytes, the stored maximum; the other 9 are cut.
    EXPECT_EQ(readSharedName(entry), "x" + repeated(kEAcute, 31));
    for (int i = 63; i < kNameBytes; ++i)
        EXPECT_EQ(entry.name[i], 0);

    writeSharedName(entry, "Kick");
    EXPECT_EQ(std::memcmp(entry.name, "Kick\0\0\0\0", 8), 0) << "the rest is zero-filled";
    EXPECT_EQ(readSharedName(entry), "Kick");

    // A write in progress: the entry's own gate reads no name, lists use the copy.
    entry.nameCounter += 1;
    EXPECT_EQ(readSharedName(entry, TornName::readAsEmpty), "");
    EXPECT_EQ(readSharedName(entry, TornName::keepCopy), "Kick");
    // An even counter again ends the write, so the name reads normally.
    entry.nameCounter += 1;
    EXPECT_EQ(readSharedName(entry, TornName::readAsEmpty), "Kick");

    // Bytes left by a writer that split a character, or that are no UTF-8.
    std::memcpy(block.slots[2].name, "ab\xc3", 4);
    // A trailing lead byte without its continuation is dropped.
    EXPECT_EQ(readSharedName(block.slots[2]), "ab");
    std::memcpy(block.slots[2].name,
                "cd\xff"
                "ef",
                6);
    // Reading stops at the invalid byte, so the valid "ef" after it is lost too.
    EXPECT_EQ(readSharedName(block.slots[2]), "cd");
    std::memset(block.slots[2].name, 'z', kNameBytes);
    EXPECT_EQ(readSharedName(block.slots[2]), repeated("z", 63)) << "byte 63 is never read";
}

TEST_F(Services, ColourIsTheFirstUnusedPaletteEntry)
{
    // With no slot claimed, the first palette entry is free.
    EXPECT_EQ(pickSequencerColour(context, -1), sequencerColourPalette[0]);

    // Slots 0–14 take palette entries 0–14, so slot 15 gets the next unused one. Slot 3 may reuse
    // its own colour, which comes first.
    for (int i = 0; i < 15; ++i)
        claimSlot(i, {}, sequencerColourPalette[static_cast<size_t>(i)]);
    EXPECT_EQ(pickSequencerColour(context, 15), 0xff2a2a3bu);
    EXPECT_EQ(pickSequencerColour(context, 3), 0xff3b0d0du) << "own colour is free to take";

    claimSlot(15, {}, 0xff2a2a3bu);
    // Once that colour is taken too, every entry is in use and the first is returned.
    EXPECT_EQ(pickSequencerColour(context, -1), 0xff1d1d1eu) << "all used: the first";

    block.slots[3].inUse = 0;
    // A slot with inUse cleared no longer counts, so slot 3's colour is free again.
    EXPECT_EQ(pickSequencerColour(context, -1), 0xff3b0d0du) << "a free slot's colour does not count";
}

TEST_F(Services, AssigningEvictsTheRowsHolderAndMovesHasGate)
{
    claimSlot(0, "A");
    claimSlot(1, "B");
    claimGate(10);
    claimGate(11);

    ASSERT_TRUE(assignGate(context, 10, 0, 2));
    ASSERT_TRUE(assignGate(context, 11, 0, 1));
    EXPECT_EQ(hasGate(0, 2), 1);

    // Moving gate 10 clears the flag on its old row and records the target slot in
    // lastAssignedSlot.
    ASSERT_TRUE(assignGate(context, 10, 1, 1));
    EXPECT_EQ(block.lastAssignedSlot, 1);
    EXPECT_EQ(hasGate(0, 2), 0) << "the former row is free now";
    EXPECT_EQ(findGateAt(context, 1, 1), 10);

    // Gate 10 lands on the row gate 11 holds, so gate 11 is evicted to (-1, -1) and gate 10's
    // previous row in slot 1 is cleared.
    ASSERT_TRUE(assignGate(context, 10, 0, 1));
    EXPECT_EQ(block.gates[11].slotIndex, -1);
    EXPECT_EQ(block.gates[11].rowIndex, -1);
    EXPECT_EQ(hasGate(0, 1), 1);
    EXPECT_EQ(hasGate(1, 1), 0);
    EXPECT_EQ(block.lastAssignedSlot, 0);

    // Reassigning to the row it already holds must not clear the flag on the way.
    ASSERT_TRUE(assignGate(context, 10, 0, 1)) << "again on its own row";
    EXPECT_EQ(hasGate(0, 1), 1);
}

// Two entries may hold one row (written by other code paths, or a race the
// next timer tick resolves): the row keeps hasGate while either holds it.
TEST_F(Services, ARowSharedByTwoGatesKeepsHasGateUntilTheLastLeaves)
{
    claimSlot(0, "A");
    // assignGate evicts, so a shared row can only be set up by hand here.
    claimGate(1, 0, 5);
    claimGate(2, 0, 5);
    block.slots[0].rows[5].hasGate = 1;

    ASSERT_TRUE(assignGate(context, 1, 0, 6));
    EXPECT_EQ(hasGate(0, 5), 1) << "gate 2 still holds row 5";

    claimGate(3, 0, 6);
    unassignGate(context, 1);
    EXPECT_EQ(hasGate(0, 6), 1) << "gate 3 still holds row 6";
    unassignGate(context, 3);
    EXPECT_EQ(hasGate(0, 6), 0);
    unassignGate(context, 2);
    EXPECT_EQ(hasGate(0, 5), 0);
    EXPECT_EQ(block.gates[2].slotIndex, -1);
}

TEST_F(Services, RefusedOperationsWriteNothing)
{
    // Capacity 3 makes row 3 the first refused row. lastAssignedSlot is set to 7 so any write to
    // it would show.
    claimSlot(0, "A", 0xff000000u, 3);
    claimGate(4, 0, 1);
    block.slots[0].rows[1].hasGate = 1;
    writeSharedName(block.slots[1], "unclaimed");
    block.lastAssignedSlot = 7;

    const auto before = copyOfBlock();

    struct Case
    {
        int gate, slot, row;
        const char* why;
    };
    // Here 64 is the first gate index out of range, 16 the first slot index and 64 the first row
    // index.
    for (const auto& c : std::vector<Case> { { -1, 0, 0, "negative gate" },
                                             { 64, 0, 0, "gate too large" },
                                             { 4, -1, 0, "negative slot" },
                                             { 4, 16, 0, "slot too large" },
                                             { 4, 0, -1, "negative row" },
                                             { 4, 0, 64, "row too large" },
                                             { 4, 0, 3, "row at the capacity" },
                                             { 5, 0, 0, "unclaimed entry" },
                                             { 4, 1, 0, "unclaimed slot" } })
    {
        EXPECT_FALSE(assignGate(context, c.gate, c.slot, c.row)) << c.why;
        EXPECT_TRUE(blockEquals(*before)) << c.why;
    }

    for (int gate : { -1, 64, -1000 })
    {
        unassignGate(context, gate);
        EXPECT_TRUE(blockEquals(*before)) << gate;
    }

    // The valid pair still finds gate 4, and each out-of-range pair yields -1 without indexing.
    EXPECT_EQ(findGateAt(context, 0, 1), 4);
    for (auto [slot, row] : { std::pair { -1, 1 }, { 0, -1 }, { 16, 1 }, { 0, 64 } })
        EXPECT_EQ(findGateAt(context, slot, row), -1);
}

// Indices in an entry come from other modules (or a stale block): they are
// checked before they index a slot or a row.
TEST_F(Services, OutOfRangeIndicesInEntriesAreNeverFollowed)
{
    claimSlot(0, "A");
    claimGate(0, 0, 3, "Kick");
    // Gates 1–3 carry a slot or row that is out of range or half-set; listing must skip them.
    claimGate(1, 16, 0, "bad slot");
    claimGate(2, 0, 64, "bad row");
    claimGate(3, -1, 2, "half");
    claimGate(5, 0, 4, "Snare");
    block.gates[6].slotIndex = 0; // assigned but not claimed
    block.gates[6].rowIndex = 5;

    // Only gates 0 and 5 are claimed with both indices in range, and the list follows gate order.
    const auto gates = listAssignedGates(context);
    ASSERT_EQ(gates.size(), 2);
    EXPECT_EQ(gates[0].gateIndex, 0);
    EXPECT_EQ(gates[0].slotIndex, 0);
    EXPECT_EQ(gates[0].rowIndex, 3);
    EXPECT_EQ(gates[0].name, "Kick");
    EXPECT_EQ(gates[1].gateIndex, 5);
    EXPECT_EQ(gates[1].name, "Snare");
    EXPECT_EQ(findGateAt(context, 0, 5), -1) << "unclaimed entries hold nothing";

    // Leaving or moving from a bad pair touches only the entry and its new row.
    auto expected = copyOfBlock();
    // Resets gate 1's pair without clearing a flag in the nonexistent slot 16.
    unassignGate(context, 1);
    // Gate 2's old row 64 is out of range, so only row 7's flag and lastAssignedSlot change.
    ASSERT_TRUE(assignGate(context, 2, 0, 7));
    expected->gates[1].slotIndex = -1;
    expected->gates[1].rowIndex = -1;
    expected->gates[2].rowIndex = 7;
    expected->slots[0].rows[7].hasGate = 1;
    expected->lastAssignedSlot = 0;
    EXPECT_TRUE(blockEquals(*expected));
}

// On Linux each module may run its own message thread: threads that assign
// their gates to one row at the same moment still leave exactly one holder
// and consistent hasGate words.
TEST_F(Services, ConcurrentAssignmentsLeaveOneGatePerRow)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 3000;
    claimSlot(0, "A");
    for (int j = 0; j < kThreads; ++j)
        claimGate(j);

    // Each barrier counts the workers plus the main thread, so all workers assign between start
    // and done and the main thread checks while they wait.
    std::barrier start(kThreads + 1), done(kThreads + 1);
    std::vector<std::thread> workers;
    for (int j = 0; j < kThreads; ++j)
        workers.emplace_back([&, j] {
            for (int round = 0; round < kRounds; ++round)
            {
                start.arrive_and_wait();
                // All threads target the same row in a round; the rows cycle 0, 1, 2, so gates
                // from earlier rounds are also evicted or moved.
                assignGate(context, j, 0, round % 3);
                done.arrive_and_wait();
            }
        });

    int failures = 0;
    for (int round = 0; round < kRounds; ++round)
    {
        start.arrive_and_wait();
        done.arrive_and_wait();

        int holders = 0;
        for (int j = 0; j < kThreads; ++j)
            holders += block.gates[j].rowIndex == round % 3 ? 1 : 0;
        bool consistent = holders == 1;
        // Every row's hasGate must equal whether findGateAt finds a holder for it.
        for (int row = 0; row < 3; ++row)
            consistent = consistent && hasGate(0, row) == (findGateAt(context, 0, row) >= 0 ? 1 : 0);
        // Only the first five failures are reported, to keep the output short over 3000 rounds.
        if (! consistent && ++failures <= 5)
            ADD_FAILURE() << "round " << round << ": " << holders << " holders";
    }
    for (auto& w : workers)
        w.join();
}

TEST(ServicesWithoutBlock, FallBackWithoutTouchingAnything)
{
    // A default-constructed context has no block. Names fall back to "Sequencer 1" or the input,
    // the colour to the same value as the all-used case, and assigning fails.
    LinkContext context;
    EXPECT_EQ(makeDefaultSequencerName(context, -1), "Sequencer 1");
    EXPECT_EQ(makeUniqueSequencerName(context, "Bass", -1), "Bass");
    EXPECT_FALSE(isSequencerNameTaken(context, "Bass", -1));
    EXPECT_EQ(pickSequencerColour(context, -1), 0xff1d1d1eu);
    EXPECT_FALSE(assignGate(context, 0, 0, 0));
    unassignGate(context, 0);
    EXPECT_EQ(findGateAt(context, 0, 0), -1);
    EXPECT_TRUE(listAssignedGates(context).isEmpty());
}
