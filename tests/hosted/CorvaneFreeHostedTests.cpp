// The built Corvane Free module, loaded through JUCE's own VST3 hosting as a
// host loads it. The module keeps its own statics and message thread; only
// the process's shared block is common to it and this test.

#include "support/HostedPlugin.h"
#include "support/JuceTestSupport.h"
#include "support/SharedBlockProbe.h"
#include "support/TestPlayHead.h"

#include "shared/link/BlockAccess.h"
#include "shared/link/LinkContext.h"
#include "shared/link/LinkNames.h"

#include <gtest/gtest.h>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 512;

// The description alone carries the name, vendor, category and channel counts; the parameters and
// MIDI flags need the created instance.
TEST(CorvaneFreeHosted, DescribesItselfAsTheSequencerInstrument)
{
    auto hosted = loadVst3(CORVANE_FREE_VST3_PATH, kSampleRate, kBlockSize);
    ASSERT_NE(hosted.description, nullptr) << hosted.error;

    const auto& d = *hosted.description;
    EXPECT_EQ(d.name, "Corvane Free");
    EXPECT_EQ(d.manufacturerName, "Velmora Audio");
    EXPECT_EQ(d.version, CORVANE_VERSION);
    EXPECT_TRUE(d.isInstrument);
    EXPECT_EQ(d.category, "Instrument|Synth");
    EXPECT_EQ(d.numInputChannels, 0);

    ASSERT_NE(hosted.instance, nullptr) << hosted.error;
    const auto& parameters = hosted.instance->getParameters();
    ASSERT_EQ(parameters.size(), 30); // 29 of its own and the wrapper's bypass
    EXPECT_EQ(parameters[0]->getName(64), "Fade In");
    EXPECT_EQ(parameters[28]->getName(64), "Volume Seed");
    EXPECT_EQ(hosted.instance->getBypassParameter(), parameters[29]);
    EXPECT_TRUE(hosted.instance->acceptsMidi());
    EXPECT_FALSE(hosted.instance->producesMidi());
}

TEST(CorvaneFreeHosted, PlaysSilentlyAndPublishesItsSlot)
{
    auto* block = getLinkContext().block;
    ASSERT_NE(block, nullptr);

    auto hosted = loadVst3(CORVANE_FREE_VST3_PATH, kSampleRate, kBlockSize);
    ASSERT_NE(hosted.instance, nullptr) << hosted.error;
    auto& plugin = *hosted.instance;

    // The slot is already claimed on load, before any preparation or processing.
    const int slot = firstClaimedSlot(*block);
    ASSERT_GE(slot, 0) << "the module claimed no slot of this process's block";
    EXPECT_EQ(readSharedName(block->slots[slot]), "Sequencer 1");
    EXPECT_EQ(linkLoad(block->slots[slot].rowCapacity), 3);
    EXPECT_EQ(linkLoad(block->liveSequencerCount), 1);

    plugin.enableAllBuses();
    plugin.prepareToPlay(kSampleRate, kBlockSize);

    auto playHead = hostPlayHead();
    playHead.ppq = 4.0; // one pattern of 16 quarter-beat steps in
    // Four beats at 120 BPM: 4 × 60 / 120 × 48000 = 96000 samples, matching ppq 4.
    playHead.timeInSamples = static_cast<juce::int64>(4.0 * 60.0 / 120.0 * kSampleRate);
    plugin.setPlayHead(&playHead);

    juce::AudioBuffer<float> buffer(juce::jmax(2, plugin.getTotalNumOutputChannels()), kBlockSize);
    juce::MidiBuffer midi;
    for (int i = 0; i < 20; ++i)
    {
        // Refilled with 0.5 every block, so a zero magnitude shows the output was overwritten with
        // silence rather than passed through.
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 0.5f, kBlockSize);
        plugin.processBlock(buffer, midi);
        EXPECT_EQ(buffer.getMagnitude(0, kBlockSize), 0.0f);
        playHead.advance(kBlockSize, kSampleRate);
    }

    const auto& published = block->slots[slot];
    EXPECT_EQ(linkLoad(published.numSteps), 16);
    EXPECT_EQ(linkLoad(published.stepLengthBeats), 0.25);
    EXPECT_EQ(linkLoad(published.patternLengthBeats), 4.0);
    // Twenty blocks of 512 samples advance 10240 samples, about 0.43 beats, so playback stays
    // inside the second four-beat cycle, index 1.
    EXPECT_EQ(linkLoad(published.currentCycle), 1);
    EXPECT_EQ(linkLoad(published.reservedOnes128[5]), 1.0f);

    plugin.releaseResources();
    // Detached before the instance is destroyed, so the module holds no pointer to this local play
    // head.
    plugin.setPlayHead(nullptr);
    // Destroyed here rather than at scope end so the checks below see the slot released and the
    // live count back to 0.
    hosted.instance.reset();

    EXPECT_EQ(linkLoad(block->slots[slot].inUse), 0);
    EXPECT_EQ(linkLoad(block->liveSequencerCount), 0);
}

TEST(CorvaneFreeHosted, StateSurvivesAHostRoundTrip)
{
    constexpr int kGridResolution = 20; // linear 0..11
    // Normalized value of position 5 on the 0..11 range.
    const float saved = 5.0f / 11.0f;

    juce::MemoryBlock state;
    {
        auto hosted = loadVst3(CORVANE_FREE_VST3_PATH, kSampleRate, kBlockSize);
        ASSERT_NE(hosted.instance, nullptr) << hosted.error;
        // Set and saved in an inner scope, so the first instance is gone before the second one
        // loads.
        hosted.instance->getParameters()[kGridResolution]->setValueNotifyingHost(saved);
        hosted.instance->getStateInformation(state);
    }
    ASSERT_GT(state.getSize(), 8u);

    auto hosted = loadVst3(CORVANE_FREE_VST3_PATH, kSampleRate, kBlockSize);
    ASSERT_NE(hosted.instance, nullptr) << hosted.error;
    auto* parameter = hosted.instance->getParameters()[kGridResolution];
    // A fresh instance does not already hold the value, so a later match can only come from the
    // restored state.
    EXPECT_NE(parameter->getValue(), saved);

    hosted.instance->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    // The restored value is awaited while messages are pumped, with a 1e-4 tolerance for the float
    // round trip.
    EXPECT_TRUE(pumpUntil([&] { return std::abs(parameter->getValue() - saved) < 1.0e-4f; }, 10000))
        << parameter->getValue();
}
} // namespace
