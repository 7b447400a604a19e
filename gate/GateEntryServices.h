#pragma once

// What a gate needs from the shared block besides the assignment operations:
// its entry (claim, release, name), the names, ids and places of the other
// gates, and the sequencers present. Message thread only. Every function
// answers its fallback without a block; indices handed in or read from the
// block are checked before they index anything.

#include "shared/link/LinkContext.h"
#include "shared/link/LinkServices.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

// A gate instance's 128-bit identity; never zero in either half once made.
struct GateInstanceId
{
    std::uint64_t low = 0;
    std::uint64_t high = 0;

    bool isValid() const noexcept { return low != 0 && high != 0; }
    bool operator==(const GateInstanceId&) const = default;
};

// A sequencer row named by the sequencer's id, which outlives the slot the
// sequencer holds: what a gate wants and saves. No sequencer and row -1: none.
struct GateTarget
{
    GateInstanceId sequencer;
    int row = -1;

    bool operator==(const GateTarget&) const = default;
};

// A fresh random id: the first eight bytes of a new UUID (little-endian) are
// the low half, the last eight the high half.
GateInstanceId makeInstanceId();

GateInstanceId readEntryId(const GateEntry& entry) noexcept;
void writeEntryId(GateEntry& entry, GateInstanceId id) noexcept;

// Claims the first free entry for `id` (naming it when `name` is not empty);
// the entry index, or -1 when all 64 are taken.
int claimGateEntry(LinkContext& context, const juce::String& name, GateInstanceId id);

// Frees the entry, but only while it still holds `id`: another instance may
// own it by now.
void releaseGateEntry(LinkContext& context, int index, GateInstanceId id);

// The entry's name; empty for a bad index or while a write is in progress.
juce::String readGateEntryName(LinkContext& context, int index);
void writeGateEntryName(LinkContext& context, int index, const juce::String& name);

// Ids of the claimed entries other than `ownIndex` (their names: LinkServices).
int findOtherGateWithId(LinkContext& context, GateInstanceId id, int ownIndex);
bool isInstanceIdTaken(LinkContext& context, GateInstanceId id, int ownIndex);

// Where the entry's gate plays, as the entry says: its slot (-1 for none or a
// bad index) and, when it is on a row of that slot, the row by the slot's
// sequencer id (none otherwise).
struct GatePlace
{
    int slot = -1;
    GateTarget target;
};
GatePlace readGatePlace(LinkContext& context, int index);

// "Track N" with the smallest N that no other gate's name uses.
juce::String makeDefaultGateName(LinkContext& context, int ownIndex);

// Claimed sequencer slots, ascending.
juce::Array<int> listActiveSequencers(LinkContext& context);

// The sequencer that automatic assignment prefers ("Auto Assign", a new
// gate's first tick, the editor's target choice): -1 for none or without a
// block. Setting it takes -1 or a slot index; nothing else, and nothing
// without a block.
int preferredTargetSlot(LinkContext& context);
void setPreferredTargetSlot(LinkContext& context, int slot);

// The first claimed slot with this sequencer id; -1 for none or a zero id.
int findSequencerById(LinkContext& context, std::uint64_t idLow, std::uint64_t idHigh);

// The first row below the slot's capacity that holds no gate; -1 for none or
// a slot that is not claimed.
int firstFreeRow(LinkContext& context, int slot);

// Rows a gate can pick on a sequencer: 1..64, 64 for a slot that is not claimed.
int sequencerRowCount(LinkContext& context, int slot);

// The slot's name, or "Sequencer N" while it has none.
juce::String sequencerDisplayName(LinkContext& context, int slot);

// Rows of a claimed slot whose hasGate word is set, ascending, over all 64
// rows; empty for a slot that is not claimed.
juce::Array<int> rowsHoldingGates(LinkContext& context, int slot);

// Which claim of the slot a sequencer is: its epoch, which every claim moves.
// None for a slot that is not claimed, or without a block.
std::optional<std::int32_t> sequencerClaimOf(LinkContext& context, int slot);

// The slot's colour word (ARGB), claimed or not; none without a block or for
// an index outside 0..15.
std::optional<std::uint32_t> sequencerColourWord(LinkContext& context, int slot);
