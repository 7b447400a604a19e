#pragma once

// What the sequencer last wrote into its own slot, so that a publish can
// tell what it need not write again.

#include "shared/link/SharedLinkBlock.h"

#include <cstdint>

// The randomiser snapshot last written into the slot, so that an unchanged
// one is not written again (every gate rebuilds its patterns on a change).
struct PublishedRandomizer
{
    PublishedRandomizer() noexcept;

    RandomizerSnapshot snapshot;
    std::uint8_t perCycleRows = 0;
    std::uint8_t perCycleGates = 0;
    std::uint8_t perCycleVolumes = 0;
    bool valid = false;
};

// What the last complete whole-slot publish was made from: the slot, the
// claim it found there (its `inUse` and `epoch` words) and the model's publish
// revision. While all of them still hold, the slot holds that publish.
struct PublishedSlotRecord
{
    const SequencerSlot* slot = nullptr; // none: nothing published yet
    std::int32_t inUse = 0;
    std::int32_t epoch = 0;
    std::uint32_t revision = 0;
};
