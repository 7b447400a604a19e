// The gate's setStateInformation with any bytes, or with a valid saved state
// whose tree the input edits. After a load the gate plays, its save is a
// whole state, and saving, loading that save into a new instance and saving
// again gives the same bytes.

#include "FuzzSupport.h"

#include "support/CorvaneSendProcessorTestAccess.h"

namespace
{
juce::MemoryBlock validState;

std::unique_ptr<CorvaneSendProcessor> preparedGate()
{
    auto gate = std::make_unique<CorvaneSendProcessor>();
    gate->stopTimer(); // ticked by hand, as the host's timer would
    gate->enableAllBuses();
    gate->prepareToPlay(48000.0, 512);
    return gate;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    initialiseFuzzing();

    auto gate = preparedGate();
    internals(*gate).timerCallback();
    gate->gateLink().setGateName("Fuzz");
    internals(*gate).adoptTarget({ { 0x5e90000000000001ull, 0xabcdull }, 2 });
    validState = saveOf(*gate);
    gate.reset();
    finishInitialisingFuzzing(validState);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    checkStateLoad(
        []() -> std::unique_ptr<juce::AudioProcessor> { return preparedGate(); },
        [](juce::AudioProcessor& gate) { internals(static_cast<CorvaneSendProcessor&>(gate)).timerCallback(); },
        validState, input);
    return 0;
}
