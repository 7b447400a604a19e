#pragma once

// Default values of the shared block's records. The local initialisers fill a
// record in ordinary memory; the others write a record inside the block, with
// guarded regions written inside their sequence-counter brackets.

#include "SharedLinkBlock.h"

void fillStepFloats(float* steps, float value) noexcept;
void fillStepInts(std::int32_t* steps, std::int32_t value) noexcept;

StepValuesBlock& initStepValuesBlock(StepValuesBlock& values) noexcept;
RandomizerSnapshot& initRandomizerSnapshot(RandomizerSnapshot& snapshot) noexcept;
StepOverrideBlock& initStepOverrides(StepOverrideBlock& overrides) noexcept;

// In the block. A reset of a block left by another process passes
// `staleBlock`: a counter it finds odd was abandoned and is taken over at once.
void initStepOverrideBlock(SequencerSlot& slot, bool staleBlock = false) noexcept;
void initSequencerSlot(SequencerSlot& slot, bool staleBlock = false) noexcept;
void initGateEntry(GateEntry& entry, bool staleBlock = false) noexcept;

// Loop words: bits 0-7 start step, bits 8-15 length, bit 16 active.
inline constexpr std::uint32_t kDefaultLoopWord = 0x4000u;
inline constexpr std::uint32_t kDefaultSlotColour = 0xff1a1a1au;
