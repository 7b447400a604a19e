/*
 * Forwards every argument to GateRender's renderGains with the template flag false and a null last
 * argument, the per-sample path that run fills are checked against.
 */
#include "support/GateEngineEachSample.h"

#include "gate/GateRender.h"

bool renderGateGainEachSample(float* gains, int count, const GateTransport& transport, double sampleRate,
                              const SequencerSlot* slot, int targetRow, int minFadeSamples, GateEnvelopeState& state,
                              SlotSnapshotCache& cache) noexcept
{
    return GateRender<false>::renderGains(gains, count, transport, sampleRate, slot, targetRow, minFadeSamples, state,
                                          cache, nullptr);
}
