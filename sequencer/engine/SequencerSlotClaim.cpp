/*
 * Takes one slot of the shared link block for this sequencer and keeps the slot's id, name and
 * colour in step with the members that are saved. The setters reach the block only after
 * claimSequencerSlot has run, because ownSlot returns null while slotIndex is -1. Until then they
 * change only the members. Claim, release and id changes run under the block's writer lock. A
 * release or an id change first checks that the slot still holds this sequencer's id.
 */
#include "SequencerSlotClaim.h"

#include "shared/link/BlockAccess.h"
#include "shared/link/BlockInitialisers.h"
#include "shared/link/LinkServices.h"
#include "shared/link/WriterLock.h"

SequencerSlotClaim::SequencerSlotClaim(LinkContext& contextToUse, StateChangeNotices& stateNotices)
    : context(contextToUse), notices(stateNotices)
{
}

SequencerId SequencerSlotClaim::makeSequencerId()
{
    // A fresh random Uuid gives 16 bytes, read as two little-endian 64-bit halves: bytes 0-7
    // become low and bytes 8-15 become high.
    const juce::Uuid uuid;
    const auto* bytes = uuid.getRawData();
    return { juce::ByteOrder::littleEndianInt64(bytes), juce::ByteOrder::littleEndianInt64(bytes + 8) };
}

int SequencerSlotClaim::claimSequencerSlot()
{
    auto* b = context.block;
    if (b == nullptr)
        return -1;

    // Claim, name and colour as one step, so that a sequencer of another
    // module cannot pick the same name or colour meanwhile.
    ScopedLinkWriterLock lock(b);

    for (int i = 0; i < kNumSequencerSlots; ++i)
    {
        auto& slot = b->slots[i];
        std::int32_t expected = 0;
        // expected is declared inside the loop, so each slot's exchange starts from 0. A slot
        // whose inUse is already nonzero fails the exchange and is skipped.
        if (! linkCompareExchange(slot.inUse, expected, std::int32_t { 1 }))
            continue;

        linkStore(slot.sequencerIdLow, sequencerId.low);
        linkStore(slot.sequencerIdHigh, sequencerId.high);
        linkStore(slot.rowCapacity, kRowCapacity);
        // Bumping epoch marks a new claim, so publishSlotState, which compares against the epoch
        // it last saw, rewrites the whole slot.
        linkFetchAdd(slot.epoch, 1);
        linkFetchAdd(b->liveSequencerCount, 1);
        // slotIndex is set before the name call below, so ownSlot finds this slot and
        // setSequencerName writes the name into it.
        slotIndex = i;

        sequencerName = makeDefaultSequencerName(context, i);
        sequencerColour = pickSequencerColour(context, i);
        // sequencerName already holds this value, so the call reports no change, but it still
        // notes the state and writes the shared name.
        setSequencerName(sequencerName);
        linkStore(slot.colour, sequencerColour);

        // The newest sequencer is where new gates go.
        linkStore(b->preferredTargetSlot, i);
        return i;
    }
    // Every slot is in use, so nothing is claimed and slotIndex is left as it was.
    return -1;
}

void SequencerSlotClaim::releaseSequencerSlot()
{
    const int index = slotIndex;
    auto* b = context.block;
    if (! isSlotIndex(index) || b == nullptr)
        return;

    ScopedLinkWriterLock lock(b);
    auto& slot = b->slots[index];

    // A slot holding another id belongs to another sequencer now.
    if (linkLoad(slot.sequencerIdLow) != sequencerId.low || linkLoad(slot.sequencerIdHigh) != sequencerId.high)
        return;

    // The slot is reset and the live count dropped under the same lock as the id check, so no
    // claim can come in between.
    initSequencerSlot(slot);
    linkFetchAdd(b->liveSequencerCount, -1);
}

SequencerSlot* SequencerSlotClaim::ownSlot() const noexcept
{
    const int index = slotIndex;
    auto* b = context.block;
    return isSlotIndex(index) && b != nullptr ? &b->slots[index] : nullptr;
}

std::int32_t SequencerSlotClaim::currentCycle() const noexcept
{
    const auto* slot = ownSlot();
    // With no slot or no block, the cycle reads as 0.
    return slot != nullptr ? linkLoad(slot->currentCycle) : 0;
}

bool SequencerSlotClaim::setSequencerColour(std::uint32_t argb)
{
    const bool changed = argb != sequencerColour;
    sequencerColour = argb;
    // The saver is told even when the colour is unchanged; only the return value says whether it
    // changed.
    notices.noteStateChanged();
    if (auto* slot = ownSlot())
        linkStore(slot->colour, argb);
    return changed;
}

bool SequencerSlotClaim::setSequencerName(const juce::String& name)
{
    // An empty argument stores "Sequencer" in both the member and the slot.
    const auto newName = name.isEmpty() ? juce::String("Sequencer") : name;
    const bool changed = newName != sequencerName;
    sequencerName = newName;
    notices.noteStateChanged();
    if (auto* slot = ownSlot())
        writeSharedName(*slot, sequencerName);
    return changed;
}

void SequencerSlotClaim::setSequencerId(std::uint64_t low, std::uint64_t high)
{
    const int index = slotIndex;
    auto* b = context.block;
    // The call is ignored when there is no claimed slot, the id is zero, the id is already held,
    // or there is no block.
    if (! isSlotIndex(index) || (low == 0 && high == 0) || (low == sequencerId.low && high == sequencerId.high)
        || b == nullptr)
        return;

    ScopedLinkWriterLock lock(b);

    auto& own = b->slots[index];
    // The slot may have been released since the index was read; in that case nothing is written.
    if (linkLoad(own.inUse) == 0)
        return;

    // If any other live slot already carries this id, the fresh id is kept, so two live slots
    // never share one.
    for (int i = 0; i < kNumSequencerSlots; ++i)
    {
        const auto& other = b->slots[i];
        if (i != index && linkLoad(other.inUse) != 0 && linkLoad(other.sequencerIdLow) == low
            && linkLoad(other.sequencerIdHigh) == high)
            return; // a live copy holds this id: keep the fresh one
    }

    linkStore(own.sequencerIdLow, low);
    linkStore(own.sequencerIdHigh, high);
    // The member is updated only after the slot holds the id, so the id check in
    // releaseSequencerSlot still matches.
    sequencerId = { low, high };
    notices.noteStateChanged();
}
