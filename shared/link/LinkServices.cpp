/*
 * Chooses names and colours for sequencer slots and gate entries, and moves gates between rows.
 * The choices read the claimed records without a lock and return plain defaults when the context
 * has no block. Assignment changes take the block's writer lock and keep each row's `hasGate` flag
 * matching whether a claimed entry points at it.
 */
#include "LinkServices.h"

#include "BlockAccess.h"
#include "WriterLock.h"

#include <algorithm>
#include <set>

namespace
{
const juce::String kDefaultNamePrefix = "Sequencer ";

bool isClaimedOtherSlot(const SharedLinkBlock& block, int slot, int ignoredSlot)
{
    // A slot counts only when it is claimed and is not `ignoredSlot`, so a caller passing its own
    // slot never collides with its own name or colour.
    return slot != ignoredSlot && linkLoad(block.slots[slot].inUse) != 0;
}

bool isAllDigits(const juce::String& text) { return text.isNotEmpty() && text.containsOnly("0123456789"); }

// A run of digits as a number; saturates far below overflow, since a name
// may hold up to 63 of them.
juce::int64 parseDigits(const juce::String& digits)
{
    // Nothing above 1e15 * 10 + 9 is ever formed, well inside juce::int64, and a longer run stays
    // at 1e15; "0042" gives 42.
    constexpr juce::int64 kLimit = 1'000'000'000'000'000LL;
    juce::int64 value = 0;
    for (auto c : digits)
        value = juce::jmin(kLimit, value * 10 + (c - '0'));
    return value;
}

// base + " " + n, the base shortened so the whole stays within the stored
// length and the number survives the cut.
juce::String numberedName(const juce::String& base, juce::int64 n)
{
    const auto suffix = " " + juce::String(n);
    // The suffix's bytes are reserved first: a 63-byte base with n = 12 keeps 60 bytes before "
    // 12", 63 in all.
    return cutToUtf8Bytes(base, kMaxNameBytes - suffix.getNumBytesAsUTF8()) + suffix;
}

int findGateIn(const SharedLinkBlock& block, int slot, int row)
{
    // The first claimed entry pointing at the slot and row; -1 when none does.
    for (int j = 0; j < kNumGateEntries; ++j)
    {
        const auto& entry = block.gates[j];
        if (linkLoad(entry.inUse) != 0 && linkLoad(entry.slotIndex) == slot && linkLoad(entry.rowIndex) == row)
            return j;
    }
    return -1;
}

// A row loses `hasGate` only when no claimed entry holds it any more.
void clearHasGateIfUnheld(SharedLinkBlock& block, int slot, int row)
{
    // The index checks pass over a previous slot or row of -1, which an unassigned entry has.
    if (isSlotIndex(slot) && isRowIndex(row) && findGateIn(block, slot, row) < 0)
        linkStore(block.slots[slot].rows[row].hasGate, 0);
}
} // namespace

bool isSequencerNameTaken(LinkContext& context, const juce::String& name, int ignoredSlot)
{
    auto* block = context.block;
    if (block == nullptr)
        return false;

    // Names in the block are held cut, so the given name is compared in that form; slots are read
    // without the writer lock, keeping a torn copy.
    const auto stored = toStoredName(name);
    for (int i = 0; i < kNumSequencerSlots; ++i)
        if (isClaimedOtherSlot(*block, i, ignoredSlot) && readSharedName(block->slots[i]) == stored)
            return true;
    return false;
}

juce::String makeNumberedDefaultName(const juce::String& prefix, const juce::StringArray& others)
{
    // Only a prefix followed by digits counts: with "Sequencer 1", "Sequencer 3" and "Sequencer x"
    // the set is {1, 3}, and the loop below stops at 2.
    std::set<juce::int64> used;
    for (const auto& name : others)
    {
        const auto rest = name.substring(prefix.length());
        if (name.startsWith(prefix) && isAllDigits(rest))
            used.insert(parseDigits(rest));
    }

    juce::int64 n = 1;
    while (used.count(n) != 0)
        ++n;
    return prefix + juce::String(n);
}

juce::String makeUniqueStoredName(const juce::String& stored, const std::function<bool(const juce::String&)>& isTaken,
                                  int maxTries)
{
    if (! isTaken(stored))
        return stored;

    auto base = stored;
    juce::int64 n = 2;
    // A trailing space and digits after a non-empty base give the count to go on from: a taken
    // "Bass 3" tries "Bass 4", then "Bass 5"; a taken "Bass" tries "Bass 2".
    const auto space = stored.lastIndexOfChar(' ');
    if (space >= 1 && isAllDigits(stored.substring(space + 1)))
    {
        n = parseDigits(stored.substring(space + 1)) + 1;
        base = stored.substring(0, space);
    }

    juce::String candidate;
    // At least one candidate is tried; when all `maxTries` are taken, the last one tried is
    // returned anyway.
    for (int tries = 0; tries < juce::jmax(1, maxTries); ++tries, ++n)
    {
        candidate = numberedName(base, n);
        if (! isTaken(candidate))
            break;
    }
    return candidate;
}

juce::String makeDefaultSequencerName(LinkContext& context, int ignoredSlot)
{
    auto* block = context.block;
    if (block == nullptr)
        return kDefaultNamePrefix + "1";

    juce::StringArray others;
    for (int i = 0; i < kNumSequencerSlots; ++i)
        if (isClaimedOtherSlot(*block, i, ignoredSlot))
            others.add(readSharedName(block->slots[i]));
    return makeNumberedDefaultName(kDefaultNamePrefix, others);
}

juce::String makeUniqueSequencerName(LinkContext& context, const juce::String& name, int ignoredSlot)
{
    // Each other slot blocks at most one candidate, so one of the first 16
    // is free unless another module claims a slot meanwhile.
    return makeUniqueStoredName(
        toStoredName(name),
        [&](const juce::String& candidate) { return isSequencerNameTaken(context, candidate, ignoredSlot); },
        kNumSequencerSlots);
}

bool isGateNameTaken(LinkContext& context, const juce::String& name, int ownIndex)
{
    auto* block = context.block;
    if (block == nullptr)
        return false;

    const auto stored = toStoredName(name);
    // The caller's own entry is skipped, so keeping its present name is no clash.
    for (int j = 0; j < kNumGateEntries; ++j)
        if (j != ownIndex && linkLoad(block->gates[j].inUse) != 0 && readSharedName(block->gates[j]) == stored)
            return true;
    return false;
}

juce::String makeUniqueGateName(LinkContext& context, const juce::String& name, int ownIndex)
{
    // The cut may leave a space at the end too.
    const auto stored = toStoredName(name.trimEnd()).trimEnd();

    // 63 other entries block at most 63 candidates.
    return makeUniqueStoredName(
        stored, [&](const juce::String& candidate) { return isGateNameTaken(context, candidate, ownIndex); },
        kNumGateEntries);
}

std::uint32_t pickSequencerColour(LinkContext& context, int ignoredSlot)
{
    auto* block = context.block;
    if (block == nullptr)
        return sequencerColourPalette[0];

    // The first palette colour no other claimed slot wears; when every one is worn, the first
    // again.
    std::set<std::uint32_t> used;
    for (int i = 0; i < kNumSequencerSlots; ++i)
        if (isClaimedOtherSlot(*block, i, ignoredSlot))
            used.insert(linkLoad(block->slots[i].colour));

    for (auto colour : sequencerColourPalette)
        if (used.count(colour) == 0)
            return colour;
    return sequencerColourPalette[0];
}

bool assignGate(LinkContext& context, int gateIndex, int slotIndex, int rowIndex)
{
    auto* block = context.block;
    if (block == nullptr || ! isGateIndex(gateIndex) || ! isSlotIndex(slotIndex) || ! isRowIndex(rowIndex))
        return false;

    // Every store below happens under this lock, so two assignments never interleave; the readers
    // in this file take no lock.
    ScopedLinkWriterLock lock(block);

    auto& entry = block->gates[gateIndex];
    auto& slot = block->slots[slotIndex];
    // Both records must be claimed, and the row must lie below the slot's present row capacity; a
    // false return changes nothing.
    if (linkLoad(entry.inUse) == 0 || linkLoad(slot.inUse) == 0 || rowIndex >= linkLoad(slot.rowCapacity))
        return false;

    linkStore(block->lastAssignedSlot, slotIndex);

    // A row holds one gate: any other claimed entry on the target row is moved off to -1, -1, and
    // the row's flag stays set because this entry takes the row.
    for (int j = 0; j < kNumGateEntries; ++j)
    {
        auto& other = block->gates[j];
        if (j != gateIndex && linkLoad(other.inUse) != 0 && linkLoad(other.slotIndex) == slotIndex
            && linkLoad(other.rowIndex) == rowIndex)
        {
            linkStore(other.slotIndex, -1);
            linkStore(other.rowIndex, -1);
        }
    }

    const auto previousSlot = linkLoad(entry.slotIndex);
    const auto previousRow = linkLoad(entry.rowIndex);

    linkStore(entry.slotIndex, slotIndex);
    linkStore(entry.rowIndex, rowIndex);
    // The new flag is set before the old row is checked, so a gate re-assigned to its own row
    // keeps its flag; moving from slot 2 row 5 to slot 3 row 1 clears (2, 5) only when no other
    // entry holds it.
    linkStore(slot.rows[rowIndex].hasGate, 1);

    clearHasGateIfUnheld(*block, previousSlot, previousRow);
    return true;
}

void unassignGate(LinkContext& context, int gateIndex)
{
    auto* block = context.block;
    if (block == nullptr || ! isGateIndex(gateIndex))
        return;

    ScopedLinkWriterLock lock(block);

    auto& entry = block->gates[gateIndex];
    const auto previousSlot = linkLoad(entry.slotIndex);
    const auto previousRow = linkLoad(entry.rowIndex);

    linkStore(entry.slotIndex, -1);
    linkStore(entry.rowIndex, -1);

    clearHasGateIfUnheld(*block, previousSlot, previousRow);
}

void markRowsHoldingGates(LinkContext& context, int slotIndex, int rows)
{
    auto* block = context.block;
    if (block == nullptr || ! isSlotIndex(slotIndex))
        return;

    ScopedLinkWriterLock lock(block);

    auto& slot = block->slots[slotIndex];
    // Rows past `rows`, and past kMaxRows, keep whatever flag they have.
    for (int r = 0; r < std::min(rows, kMaxRows); ++r)
    {
        const int held = findGateIn(*block, slotIndex, r) >= 0 ? 1 : 0;
        if (linkLoad(slot.rows[r].hasGate) != held)
            linkStore(slot.rows[r].hasGate, held);
    }
}

int findGateAt(LinkContext& context, int slotIndex, int rowIndex)
{
    auto* block = context.block;
    if (block == nullptr || ! isSlotIndex(slotIndex) || ! isRowIndex(rowIndex))
        return -1;
    return findGateIn(*block, slotIndex, rowIndex);
}

namespace
{
// The entry's row on `slotIndex` as listAssignedGates would list it, or -1.
std::int32_t assignedRowOn(const GateEntry& entry, int slotIndex) noexcept
{
    // The same filter as listAssignedGates: claimed, on this slot, and both indices in range.
    if (linkLoad(entry.inUse) == 0 || linkLoad(entry.slotIndex) != slotIndex || ! isSlotIndex(slotIndex))
        return -1;
    const auto row = linkLoad(entry.rowIndex);
    return isRowIndex(row) ? row : -1;
}
} // namespace

std::uint64_t markGateAssignments(LinkContext& context, int slotIndex, GateAssignmentMarks& marks) noexcept
{
    auto* block = context.block;
    std::uint64_t rows = 0;
    for (int j = 0; j < kNumGateEntries; ++j)
    {
        // Every mark is reset first, so all marks are meaningful even without a block, in which
        // case the result is 0.
        auto& mark = marks[static_cast<std::size_t>(j)];
        mark = {};
        if (block == nullptr)
            continue;

        const auto& entry = block->gates[j];
        mark.row = assignedRowOn(entry, slotIndex);
        if (mark.row < 0)
            continue;
        // One bit per assigned row: entries on rows 0 and 3 give 0b1001, which is 9.
        rows |= std::uint64_t { 1 } << mark.row;
        mark.nameCounter = linkLoad(entry.nameCounter);
        mark.instanceIdLow = linkLoad(entry.instanceIdLow);
        mark.instanceIdHigh = linkLoad(entry.instanceIdHigh);
    }
    return rows;
}

juce::Array<AssignedGate> listAssignedGates(LinkContext& context)
{
    juce::Array<AssignedGate> gates;
    auto* block = context.block;
    if (block == nullptr)
        return gates;

    for (int j = 0; j < kNumGateEntries; ++j)
    {
        const auto& entry = block->gates[j];
        if (linkLoad(entry.inUse) == 0)
            continue;

        const auto slot = linkLoad(entry.slotIndex);
        const auto row = linkLoad(entry.rowIndex);
        // Claimed entries without a valid slot and row, such as unassigned ones at -1, are left
        // out; names are read with keepCopy.
        if (isSlotIndex(slot) && isRowIndex(row))
            gates.add({ j, slot, row, readSharedName(entry) });
    }
    return gates;
}
