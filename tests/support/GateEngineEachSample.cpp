// The engine's own source built once more, inside a namespace of its own so
// that none of its names meets the library's, where its renderer can be asked
// for the path without run fills. Its headers come first, outside that
// namespace; the source's includes of them then add nothing.

#include "support/GateEngineEachSample.h"

#include "shared/link/BlockAccess.h"
#include "shared/pattern/PatternMath.h"
#include "shared/pattern/TransportSteps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

// The one function the source both defines for the header and calls itself:
// under its own name here, so that its calls do not also find the library's.
#define sanitiseTransport sanitiseTransportOfThisCopy

namespace gateEngineSource
{
#include "gate/GateEngine.cpp"
} // namespace gateEngineSource

#undef sanitiseTransport

bool renderGateGainEachSample(float* gains, int count, const GateTransport& transport, double sampleRate,
                              const SequencerSlot* slot, int targetRow, int minFadeSamples, GateEnvelopeState& state,
                              SlotSnapshotCache& cache) noexcept
{
    return gateEngineSource::renderGains<false>(gains, count, transport, sampleRate, slot, targetRow, minFadeSamples,
                                                state, cache, nullptr);
}
