/*
 * Gives a gate its reads and writes on the shared link block: claiming, naming and releasing its
 * own gate entry, finding other gates by id or name, and querying sequencer slots for their rows,
 * names, colours and claims. Every function checks context.block first and returns a fallback when
 * there is none, and indices are range-checked before they index the block. Only claimGateEntry
 * and releaseGateEntry take the writer lock; the other functions load fields one at a time, so one
 * result can combine values written at different moments.
 */
#include "GateEntryServices.h"

#include "shared/link/BlockAccess.h"
#include "shared/link/BlockInitialisers.h"
#include "shared/link/LinkNames.h"
#include "shared/link/LinkServices.h"
#include "shared/link/WriterLock.h"

#include <juce_core/juce_core.h>

namespace
{
// makeNumberedDefaultName appends the number to this prefix, so the first default name is "Track
// 1".
const juce::String kDefaultGatePrefix = "Track ";

// Callers keep index in range. An ownIndex of -1 excludes nothing, so every claimed entry counts.
bool isClaimedOtherEntry(const SharedLinkBlock& block, int index, int ownIndex)
{
    return index != ownIndex && linkLoad(block.gates[index].inUse) != 0;
}

// The range check comes before the array access, so a bad slot number read from the block simply
// counts as not claimed.
bool isClaimedSlot(const SharedLinkBlock& block, int slot)
{
    return isSlotIndex(slot) && linkLoad(block.slots[slot].inUse) != 0;
}

// Rows gates may use on a claimed slot, as the slot declares them.
int usableRows(const SequencerSlot& slot) { return juce::jlimit(0, kMaxRows, linkLoad(slot.rowCapacity)); }
} // namespace

// isValid needs both halves non-zero, so the loop draws new UUIDs until it gets one where both
// are.
GateInstanceId makeInstanceId()
{
    // A zero half would make the id unrestorable; a UUID has one with
    // negligible odds, but a retry costs nothing.
    for (;;)
    {
        const juce::Uuid uuid;
        const auto* bytes = uuid.getRawData();
        // Reading little-endian gives the same id from the same bytes whatever the machine's byte
        // order.
        const GateInstanceId id { juce::ByteOrder::littleEndianInt64(bytes),
                                  juce::ByteOrder::littleEndianInt64(bytes + 8) };
        if (id.isValid())
            return id;
    }
}

GateInstanceId readEntryId(const GateEntry& entry) noexcept
{
    return { linkLoad(entry.instanceIdLow), linkLoad(entry.instanceIdHigh) };
}

void writeEntryId(GateEntry& entry, GateInstanceId id) noexcept
{
    linkStore(entry.instanceIdLow, id.low);
    linkStore(entry.instanceIdHigh, id.high);
}

int claimGateEntry(LinkContext& context, const juce::String& name, GateInstanceId id)
{
    auto* block = context.block;
    if (block == nullptr)
        return -1;

    // Claim and name as one step: no other module sees the entry half made.
    ScopedLinkWriterLock lock(block);

    for (int j = 0; j < kNumGateEntries; ++j)
    {
        auto& entry = block->gates[j];
        std::int32_t expected = 0;
        // The exchange succeeds only when inUse is 0 and sets it to 1, so two modules racing for
        // one entry cannot both win. Because the scan runs upward, the lowest free entry is taken.
        if (! linkCompareExchange(entry.inUse, expected, 1))
            continue;

        linkStore(entry.reservedOne32, 1);
        writeEntryId(entry, id);
        // An empty name writes nothing, so the entry keeps the name it already holds.
        if (name.isNotEmpty())
            writeSharedName(entry, name);
        // Matched by the decrement in releaseGateEntry, which runs only for the id that made this
        // claim.
        linkFetchAdd(block->claimedGateCount, 1);
        return j;
    }
    return -1;
}

void releaseGateEntry(LinkContext& context, int index, GateInstanceId id)
{
    auto* block = context.block;
    if (block == nullptr || ! isGateIndex(index))
        return;

    ScopedLinkWriterLock lock(block);

    auto& entry = block->gates[index];
    // A second release, or a release after another instance reclaimed the entry under a different
    // id, returns here and changes nothing.
    if (linkLoad(entry.inUse) == 0 || readEntryId(entry) != id)
        return;

    initGateEntry(entry); // frees the claim last
    linkFetchAdd(block->claimedGateCount, -1);
}

juce::String readGateEntryName(LinkContext& context, int index)
{
    auto* block = context.block;
    if (block == nullptr || ! isGateIndex(index))
        return {};
    // A name caught mid-write reads as empty instead of as a mix of old and new text.
    return readSharedName(block->gates[index], TornName::readAsEmpty);
}

void writeGateEntryName(LinkContext& context, int index, const juce::String& name)
{
    // Unlike claim and release, this write takes no writer lock.
    if (auto* block = context.block; block != nullptr && isGateIndex(index))
        writeSharedName(block->gates[index], name);
}

int findOtherGateWithId(LinkContext& context, GateInstanceId id, int ownIndex)
{
    auto* block = context.block;
    if (block == nullptr)
        return -1;

    // Returns the lowest matching index, which is enough for isInstanceIdTaken.
    for (int j = 0; j < kNumGateEntries; ++j)
        if (isClaimedOtherEntry(*block, j, ownIndex) && readEntryId(block->gates[j]) == id)
            return j;
    return -1;
}

bool isInstanceIdTaken(LinkContext& context, GateInstanceId id, int ownIndex)
{
    return findOtherGateWithId(context, id, ownIndex) >= 0;
}

GatePlace readGatePlace(LinkContext& context, int index)
{
    auto* block = context.block;
    if (block == nullptr || ! isGateIndex(index))
        return {};

    GatePlace place;
    const auto& entry = block->gates[index];
    const int slot = linkLoad(entry.slotIndex);
    const int row = linkLoad(entry.rowIndex);
    // When the slot is out of range, the place keeps slot -1 and an empty target. When the slot is
    // valid but the row is not, slot is set and target keeps row -1.
    if (! isSlotIndex(slot))
        return place;

    place.slot = slot;
    if (isRowIndex(row))
    {
        const auto& record = block->slots[slot];
        // The sequencer id is the slot's current one, and it is read without checking that the
        // slot is claimed.
        place.target = { { linkLoad(record.sequencerIdLow), linkLoad(record.sequencerIdHigh) }, row };
    }
    return place;
}

juce::String makeDefaultGateName(LinkContext& context, int ownIndex)
{
    auto* block = context.block;
    // Without a block there are no names to avoid, so the answer is "Track 1".
    if (block == nullptr)
        return kDefaultGatePrefix + "1";

    // A name caught mid-write reads as empty and blocks no number.
    juce::StringArray others;
    for (int j = 0; j < kNumGateEntries; ++j)
        if (isClaimedOtherEntry(*block, j, ownIndex))
            others.add(readSharedName(block->gates[j], TornName::readAsEmpty));
    // For example, if the others are named "Track 1" and "Track 3", the result is "Track 2".
    return makeNumberedDefaultName(kDefaultGatePrefix, others);
}

juce::Array<int> listActiveSequencers(LinkContext& context)
{
    juce::Array<int> active;
    if (auto* block = context.block)
        for (int i = 0; i < kNumSequencerSlots; ++i)
            if (isClaimedSlot(*block, i))
                active.add(i);
    return active;
}

int preferredTargetSlot(LinkContext& context)
{
    return context.block != nullptr ? linkLoad(context.block->preferredTargetSlot) : -1;
}

void setPreferredTargetSlot(LinkContext& context, int slot)
{
    // Any other value is ignored without notice.
    if (context.block != nullptr && (slot == -1 || isSlotIndex(slot)))
        linkStore(context.block->preferredTargetSlot, slot);
}

int findSequencerById(LinkContext& context, std::uint64_t idLow, std::uint64_t idHigh)
{
    auto* block = context.block;
    // An all-zero id returns at once without scanning the slots.
    if (block == nullptr || (idLow == 0 && idHigh == 0))
        return -1;

    for (int i = 0; i < kNumSequencerSlots; ++i)
    {
        const auto& slot = block->slots[i];
        if (isClaimedSlot(*block, i) && linkLoad(slot.sequencerIdLow) == idLow
            && linkLoad(slot.sequencerIdHigh) == idHigh)
            return i;
    }
    return -1;
}

int firstFreeRow(LinkContext& context, int slot)
{
    auto* block = context.block;
    if (block == nullptr || ! isClaimedSlot(*block, slot))
        return -1;

    const auto& record = block->slots[slot];
    // Clamping rowCapacity keeps a negative or oversized capacity from indexing past rows.
    const int rows = usableRows(record);
    for (int r = 0; r < rows; ++r)
        if (linkLoad(record.rows[r].hasGate) == 0)
            return r;
    return -1;
}

int sequencerRowCount(LinkContext& context, int slot)
{
    auto* block = context.block;
    if (block == nullptr || ! isClaimedSlot(*block, slot))
        return kMaxRows;
    // A claimed slot that declares 0 rows still reports 1.
    return juce::jmax(1, usableRows(block->slots[slot]));
}

juce::String sequencerDisplayName(LinkContext& context, int slot)
{
    // Slot 0 shows as "Sequencer 1". The fallback is built even for an out-of-range slot.
    const auto fallback = "Sequencer " + juce::String(slot + 1);
    auto* block = context.block;
    if (block == nullptr || ! isSlotIndex(slot))
        return fallback;

    // This read uses readSharedName's default mode, unlike the gate-name reads, which pass
    // readAsEmpty.
    const auto name = readSharedName(block->slots[slot]);
    return name.isNotEmpty() ? name : fallback;
}

juce::Array<int> rowsHoldingGates(LinkContext& context, int slot)
{
    juce::Array<int> rows;
    // This scans all kMaxRows rows whatever the slot's rowCapacity, unlike firstFreeRow, which
    // stops at the capacity.
    if (auto* block = context.block; block != nullptr && isClaimedSlot(*block, slot))
        for (int r = 0; r < kMaxRows; ++r)
            if (linkLoad(block->slots[slot].rows[r].hasGate) != 0)
                rows.add(r);
    return rows;
}

std::optional<std::uint32_t> sequencerColourWord(LinkContext& context, int slot)
{
    if (context.block == nullptr || ! isSlotIndex(slot))
        return std::nullopt;
    // The colour is returned whether or not the slot is claimed.
    return linkLoad(context.block->slots[slot].colour);
}

std::optional<std::int32_t> sequencerClaimOf(LinkContext& context, int slot)
{
    if (context.block == nullptr || ! isSlotIndex(slot) || linkLoad(context.block->slots[slot].inUse) == 0)
        return std::nullopt;
    // The epoch changes with every claim, so comparing it against a value stored earlier tells
    // whether the slot was claimed again in between.
    return linkLoad(context.block->slots[slot].epoch);
}
