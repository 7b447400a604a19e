#pragma once

// This sequencer's slot of the shared block: its claim and release, and the
// sequencer's id, name and colour as the slot shows them to the gates.
//
// Threads: claim and release with the processor's construction and
// destruction, on any host thread (the processor keeps the message thread
// out meanwhile); the setters on the message thread, or a host thread inside
// the processor's entry; getSlotIndex, ownSlot and currentCycle on any thread
// (the index is atomic, the block is set before anyone sees the index).

#include "shared/link/StateChangeNotices.h"

#include "shared/link/LinkContext.h"
#include "shared/link/SharedLinkBlock.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

struct SequencerId
{
    std::uint64_t low = 0;
    std::uint64_t high = 0;
};

class SequencerSlotClaim
{
public:
    // This edition drives three rows of its grid (row indices 0..2).
    static constexpr int kRowCapacity = 3;

    SequencerSlotClaim(LinkContext& context, StateChangeNotices& notices);

    // A free slot taken with this sequencer's id, a default name and a colour
    // no other sequencer shows; its index, -1 without a block or a free slot.
    int claimSequencerSlot();
    // Gives the slot back, unless another sequencer holds it by now.
    void releaseSequencerSlot();

    static SequencerId makeSequencerId();
    // A saved id, unless a live copy of this sequencer holds it already.
    void setSequencerId(std::uint64_t low, std::uint64_t high);
    SequencerId getSequencerId() const noexcept { return sequencerId; }

    // The name and colour send no host notice (their callers do); true when
    // the value the state saves changed.
    bool setSequencerName(const juce::String& name);
    bool setSequencerColour(std::uint32_t argb);
    juce::String getSequencerName() const { return sequencerName; }
    std::uint32_t getSequencerColour() const noexcept { return sequencerColour; }

    // The claimed slot of the shared block, -1 without one.
    int getSlotIndex() const noexcept { return slotIndex.load(); }
    // The own slot: null without a slot or a block.
    SequencerSlot* ownSlot() const noexcept;
    std::int32_t currentCycle() const noexcept;

private:
    LinkContext& context;
    StateChangeNotices& notices;

    juce::String sequencerName { "Sequencer" };
    std::uint32_t sequencerColour = 0xff1a1a1au;
    SequencerId sequencerId { makeSequencerId() };
    std::atomic<int> slotIndex { -1 };

    JUCE_DECLARE_NON_COPYABLE(SequencerSlotClaim)
};
