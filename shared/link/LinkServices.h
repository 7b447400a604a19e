#pragma once

// Operations on the shared block that both plug-ins share: unique sequencer
// names and colours, and the assignment of gate entries to (slot, row) pairs
// so that each pair holds at most one gate. Message thread only. Each takes
// the module's context first and returns its fallback when no block is
// mapped; an index outside its range (negative included) changes nothing.

#include "LinkContext.h"
#include "LinkNames.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <functional>

// The 16 sequencer colours (ARGB), in the order a new sequencer takes them.
inline constexpr std::array<std::uint32_t, kNumSequencerSlots> sequencerColourPalette {
    0xff1d1d1eu, 0xff0d2b4au, 0xff0d3b1au, 0xff3b0d0du, 0xff6b1a1au, 0xff6b4a00u, 0xff5a5200u, 0xff1a5c1au,
    0xff1a3a6bu, 0xff4a1a6bu, 0xff6b2a4au, 0xff1a5a5au, 0xff3b2a0du, 0xff2a3b0du, 0xff1a1a1au, 0xff2a2a3bu
};

struct AssignedGate
{
    int gateIndex = -1;
    int slotIndex = -1;
    int rowIndex = -1;
    juce::String name;
};

// The naming rules that sequencer and gate names share. Both work on names in
// their stored form.
//
// prefix + the smallest N >= 1 that no name in `others` carries as exactly
// the prefix followed by digits only ("Track 1", "Sequencer 2").
juce::String makeNumberedDefaultName(const juce::String& prefix, const juce::StringArray& others);

// `stored` when `isTaken` says it is free, else the first free numbered
// variant ("Bass" -> "Bass 2", "Kick 007" -> "Kick 8") among `maxTries`
// candidates, its base shortened when the number would not fit into the 63
// bytes; the last candidate tried when all are taken.
juce::String makeUniqueStoredName(const juce::String& stored, const std::function<bool(const juce::String&)>& isTaken,
                                  int maxTries);

// `ignoredSlot` is the caller's own slot (-1 for none): a sequencer never
// collides with itself. Names are compared in their stored form, exactly.
// A caller that picks a name or colour and then publishes it holds
// ScopedLinkWriterLock across both, so another module cannot pick the same.
bool isSequencerNameTaken(LinkContext& context, const juce::String& name, int ignoredSlot);

// "Sequencer N" with the smallest N >= 1 that no other claimed slot uses.
juce::String makeDefaultSequencerName(LinkContext& context, int ignoredSlot);

// The stored form of `name` when it is free, else a free numbered variant
// ("Bass" -> "Bass 2", "Bass 7" -> "Bass 8"), its base shortened when the
// number would not fit into the 63 bytes.
juce::String makeUniqueSequencerName(LinkContext& context, const juce::String& name, int ignoredSlot);

// Gate names, the same way: `ownIndex` is the caller's own entry (-1 for
// none). The unique form is `name` without trailing white space, in its
// stored form, numbered when another gate carries it ("Bass" -> "Bass 2").
bool isGateNameTaken(LinkContext& context, const juce::String& name, int ownIndex);
juce::String makeUniqueGateName(LinkContext& context, const juce::String& name, int ownIndex);

// The first palette colour that no other claimed slot shows; the first
// entry when all are taken.
std::uint32_t pickSequencerColour(LinkContext& context, int ignoredSlot);

// The rows' `hasGate` words are written here alone, for every module's gates
// (and set to 0 when a slot is initialised): by assignGate, unassignGate and
// markRowsHoldingGates, each under the writer lock.
//
// Assigns a claimed gate entry to a row of a claimed slot below its row
// capacity, evicting any other gate from that row. The gate's former row
// keeps `hasGate` while another gate still holds it. False (and nothing
// written) when any check fails.
bool assignGate(LinkContext& context, int gateIndex, int slotIndex, int rowIndex);

// Clears the entry's assignment; its row keeps `hasGate` while another gate
// still holds it.
void unassignGate(LinkContext& context, int gateIndex);

// Sets the `hasGate` word of each of the slot's first `rows` rows to whether
// a claimed entry holds the row, writing only the words that differ: a
// sequencer putting its own rows right against the entries.
void markRowsHoldingGates(LinkContext& context, int slotIndex, int rows);

// The lowest claimed entry assigned to (slot, row), or -1.
int findGateAt(LinkContext& context, int slotIndex, int rowIndex);

// Every claimed entry with a valid assignment, in entry order.
juce::Array<AssignedGate> listAssignedGates(LinkContext& context);

// What a sequencer's saved assignments read of one gate entry: its row on
// the sequencer's slot (-1 when it holds none there), and then its id and
// the counter of its name, which moves with every rename.
struct GateAssignmentMark
{
    std::int32_t row = -1;
    std::uint32_t nameCounter = 0;
    std::uint64_t instanceIdLow = 0;
    std::uint64_t instanceIdHigh = 0;

    bool operator==(const GateAssignmentMark&) const = default;
};
using GateAssignmentMarks = std::array<GateAssignmentMark, kNumGateEntries>;

// Every entry's mark for `slotIndex`, without reading a name or allocating
// (all unassigned without a block). Returns the rows they hold (bit r for
// row index r): the rows of the gates listAssignedGates lists on the slot.
std::uint64_t markGateAssignments(LinkContext& context, int slotIndex, GateAssignmentMarks& marks) noexcept;
