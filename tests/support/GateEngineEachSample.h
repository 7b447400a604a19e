#pragma once

// The gate engine's gains with no run filled at once: every sample evaluated
// on its own, as the engine does where a gain may change. The reference that
// renderGateGain's run fills are held to, bit for bit.

#include "gate/GateEngine.h"

bool renderGateGainEachSample(float* gains, int count, const GateTransport& transport, double sampleRate,
                              const SequencerSlot* slot, int targetRow, int minFadeSamples, GateEnvelopeState& state,
                              SlotSnapshotCache& cache) noexcept;
