// The sequencer's setStateInformation with any bytes, or with a valid saved
// state whose tree the input edits. After a load the sequencer plays, its
// save is a whole state, and saving, loading that save into a new instance
// and saving again gives the same bytes.

#include "FuzzSupport.h"

#include "sequencer/engine/CorvaneMainProcessor.h"

namespace
{
juce::MemoryBlock validState;

std::unique_ptr<juce::AudioProcessor> preparedSequencer()
{
    auto p = std::make_unique<CorvaneMainProcessor>();
    p->enableAllBuses();
    p->prepareToPlay(48000.0, 512);
    return p;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    initialiseFuzzing();

    // A saved sequencer away from its defaults: a few rows, locks, counts.
    auto p = std::make_unique<CorvaneMainProcessor>();
    p->prepareToPlay(48000.0, 512);
    p->setSequencerName("Fuzz");
    for (int step = 0; step < 12; ++step)
        p->setStepRow(step, step % 4, "Set");
    p->getPatternEdits().toggleStepLock(3, "Lock");
    p->getParameterTree().getParameter("numSteps")->setValueNotifyingHost(0.3f);
    validState = saveOf(*p);
    p.reset();
    finishInitialisingFuzzing(validState);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    checkStateLoad(
        preparedSequencer, [](juce::AudioProcessor&) {}, validState, input);
    return 0;
}
