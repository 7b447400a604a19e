/*
 * Fixture methods shared by the processor tests. Each test starts from a freshly initialised
 * shared block: SetUp resets it, and TearDown first drains queued calls from destroyed processors,
 * then resets it again. addGate claims the first free gate entry, as a gate module would, and
 * leaves it unassigned. The other helpers build a prepared, playing processor, run one block, save
 * its state, and set or read parameters in plain units.
 */
#include "ProcessorTestSupport.h"

#include "shared/link/BlockInitialisers.h"

void ProcessorTest::SetUp()
{
    ASSERT_NE(context.block, nullptr);
    checkProcessStamp(context); // the first processor would otherwise reset the gates a test wrote
    resetBlock();
}

void ProcessorTest::TearDown()
{
    pumpMessages(10); // let async calls of destroyed processors run out
    resetBlock();
}

void ProcessorTest::resetBlock()
{
    // Every slot and gate entry is reinitialised, the live-sequencer count goes to 0, and the
    // preferred target slot to -1.
    auto& b = *getLinkContext().block;
    for (auto& slot : b.slots)
        initSequencerSlot(slot);
    for (auto& entry : b.gates)
        initGateEntry(entry);
    linkStore(b.liveSequencerCount, 0);
    linkStore(b.preferredTargetSlot, -1);
}

int ProcessorTest::addGate(const juce::String& name, std::uint64_t idLow, std::uint64_t idHigh)
{
    for (int j = 0; j < kNumGateEntries; ++j)
    {
        auto& entry = block().gates[j];
        std::int32_t expected = 0;
        // Claims the entry only if its inUse flag goes from 0 to 1; an entry already taken is
        // skipped, and if none is free the test fails and -1 is returned.
        if (! linkCompareExchange(entry.inUse, expected, std::int32_t { 1 }))
            continue;
        linkStore(entry.instanceIdLow, idLow);
        linkStore(entry.instanceIdHigh, idHigh);
        // -1 slot and row leave the gate waiting for an assignment.
        linkStore(entry.slotIndex, -1);
        linkStore(entry.rowIndex, -1);
        writeSharedName(entry, name);
        return j;
    }
    ADD_FAILURE() << "no free gate entry";
    return -1;
}

std::unique_ptr<CorvaneMainProcessor> ProcessorTest::makePlayingProcessor(TestPlayHead& playHead)
{
    auto p = std::make_unique<CorvaneMainProcessor>();
    p->enableAllBuses();
    p->prepareToPlay(kSampleRate, kBlockSize);
    p->setPlayHead(&playHead);
    return p;
}

float ProcessorTest::render(CorvaneMainProcessor& p)
{
    // Both channels are filled with 0.25, so the returned magnitude shows whether the processor
    // changed the audio.
    juce::AudioBuffer<float> buffer(2, kBlockSize);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 0.25f, kBlockSize);
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
    return buffer.getMagnitude(0, kBlockSize);
}

juce::MemoryBlock ProcessorTest::saveState(CorvaneMainProcessor& p)
{
    juce::MemoryBlock state;
    p.getStateInformation(state);
    return state;
}

void ProcessorTest::setParameter(CorvaneMainProcessor& p, const char* id, float plainValue)
{
    auto* parameter = p.getParameterTree().getParameter(id);
    ASSERT_NE(parameter, nullptr) << id;
    // Converts the plain value to the normalised form and notifies the host's listeners, as host
    // automation would.
    parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
}

float ProcessorTest::parameterValue(CorvaneMainProcessor& p, const char* id)
{
    return p.getParameterTree().getRawParameterValue(id)->load();
}
