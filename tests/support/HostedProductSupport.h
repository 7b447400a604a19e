#pragma once

// What tests of the built modules in the VST3 host double share: the gates'
// preference, adding an instance, and where the gates play, read from the
// process's shared block through the test's own link context.

#include "support/SharedBlockProbe.h"
#include "support/Vst3Host.h"

#include <vector>

// New gates join the newest sequencer by themselves; unassigned ones pass
// their audio. The modules read this when they start.
void preferAutoAssign();

// A new instance of the bundle's plug-in; null, with a test failure, when it
// cannot be made.
Vst3PluginInstance* addPlugin(Vst3Host& host, const char* bundlePath);

// The instance id that the gate's state holds.
GateIdentity identityOf(Vst3PluginInstance& gate);

// The row each gate plays once all of them have joined `slot` and follow it:
// the block's entry and what the gate saves name the same row (a gate that a
// sequencer assigned follows its entry on its own timer). -1 for a gate that
// has not joined when the wait gives up.
std::vector<int> waitForRows(const SharedLinkBlock& block, int slot, const std::vector<Vst3PluginInstance*>& gates);
