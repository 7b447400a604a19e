// The gate engine over a slot whose bytes are whatever another module, or
// memory gone bad, left there: any tempo, position, sample rate and row, in
// chunks of any length. Every gain it writes is a number within 0..1.

#include "gate/GateEngine.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);

    GateTransport transport;
    transport.ppqPosition = input.ConsumeFloatingPoint<double>();
    transport.bpm = input.ConsumeFloatingPoint<double>();
    const double sampleRate = input.ConsumeBool() ? 48000.0 : input.ConsumeFloatingPoint<double>();
    const int targetRow = input.ConsumeIntegralInRange(-2, 66);
    const int minFadeSamples = input.ConsumeIntegral<int>();
    const int chunks = input.ConsumeIntegralInRange(1, 4);
    const int chunkLength = input.ConsumeIntegralInRange(1, 1024);

    auto slot = std::make_unique<SequencerSlot>();
    std::memset(slot.get(), 0, sizeof(SequencerSlot));
    const auto bytes = input.ConsumeRemainingBytes<std::uint8_t>();
    if (! bytes.empty())
        std::memcpy(slot.get(), bytes.data(), std::min(bytes.size(), sizeof(SequencerSlot)));

    auto state = std::make_unique<GateEnvelopeState>();
    auto cache = std::make_unique<SlotSnapshotCache>();
    resetGateEnvelope(*state);
    resetSnapshotCache(*cache);

    std::vector<float> gains(static_cast<std::size_t>(chunkLength));
    for (int c = 0; c < chunks; ++c)
    {
        renderGateGain(gains.data(), chunkLength, transportAtSample(transport, sampleRate, c * chunkLength), sampleRate,
                       slot.get(), targetRow, minFadeSamples, *state, *cache);
        for (const float g : gains)
            if (! (g >= 0.0f && g <= 1.0f))
            {
                std::fprintf(stderr, "finding: gain %g outside 0..1\n", static_cast<double>(g));
                std::abort();
            }
    }
    return 0;
}
