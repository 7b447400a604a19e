#pragma once

// What tests of the built plug-in modules read, through the test's own link
// context, from the process's shared block the modules meet in, and the gate
// identity a gate's saved state holds. Read-only; any thread.

#include "shared/link/LinkContext.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <utility>

using GateIdentity = std::pair<std::uint64_t, std::uint64_t>; // low, high

// The gate's instance id in its saved state; {0, 0} without one.
GateIdentity gateIdentityInState(const juce::XmlElement* gateState);

// The first sequencer slot in use, -1 when none is.
int firstClaimedSlot(const SharedLinkBlock& block);

// The gate entry that the gate with `id` holds, -1 when none does.
int gateEntryOf(const SharedLinkBlock& block, GateIdentity id);

// The row of `slot` that the gate with `id` plays, -1 when it plays none.
int assignedRow(const SharedLinkBlock& block, GateIdentity id, int slot);

// Whether the slot publishes `rowAt(step)` (0 silence, 1 and up a row index
// plus one) as the fixed row of each of its first `steps` steps.
bool slotPublishesRows(const SequencerSlot& slot, int steps, const std::function<int(int)>& rowAt);
