#pragma once

// Processors under test share the test process's real block, as the
// processors of one host process do. Each test starts from a clean block and
// writes the gate entries it needs itself.

#include "sequencer/engine/CorvaneMainProcessor.h"
#include "support/CorvaneMainProcessorTestAccess.h"
#include "support/JuceTestSupport.h"
#include "support/TestPlayHead.h"

#include "shared/link/BlockAccess.h"
#include "shared/link/LinkServices.h"

#include <gtest/gtest.h>

#include <memory>

// Counts what the processor tells its host.
struct HostNotices : juce::AudioProcessorListener
{
    int stateChanges = 0; // non-parameter state changed
    juce::Array<int> changedParameters;

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override
    {
        changedParameters.add(index);
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            ++stateChanges;
    }
};

struct ProcessorTest : ::testing::Test
{
    static constexpr double kSampleRate = 48000.0;
    static constexpr int kBlockSize = 256;

    LinkContext& context = getLinkContext();

    void SetUp() override;
    void TearDown() override;

    SharedLinkBlock& block() { return *context.block; }
    SequencerSlot& slotOf(const CorvaneMainProcessor& p) { return block().slots[p.getSlotIndex()]; }

    static void resetBlock();

    // A gate that has claimed an entry and waits for an assignment.
    int addGate(const juce::String& name, std::uint64_t idLow, std::uint64_t idHigh = 0);
    int gateSlot(int gate) { return linkLoad(block().gates[gate].slotIndex); }
    int gateRow(int gate) { return linkLoad(block().gates[gate].rowIndex); }

    // Prepared and playing from `ppq` with its own play head.
    std::unique_ptr<CorvaneMainProcessor> makePlayingProcessor(TestPlayHead& playHead);

    // One audio block; returns the largest sample magnitude it left.
    float render(CorvaneMainProcessor& p);

    static juce::MemoryBlock saveState(CorvaneMainProcessor& p);
    static void setParameter(CorvaneMainProcessor& p, const char* id, float plainValue);
    static float parameterValue(CorvaneMainProcessor& p, const char* id);
};
