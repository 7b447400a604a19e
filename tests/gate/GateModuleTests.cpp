// The built "Corvane Gate.vst3", loaded through JUCE's own VST3 hosting as a
// host loads it. The module maps the same shared block as this process's own
// link context, and runs its timer on its own JUCE message thread.

#include "shared/link/BlockAccess.h"
#include "shared/link/LinkContext.h"
#include "shared/link/LinkNames.h"
#include "support/HostedPlugin.h"
#include "support/JuceTestSupport.h"

#include <gtest/gtest.h>

namespace
{
int findGateNamed(const SharedLinkBlock& block, const juce::String& name)
{
    for (int j = 0; j < kNumGateEntries; ++j)
        if (linkLoad(block.gates[j].inUse) != 0 && readSharedName(block.gates[j]) == name)
            return j;
    return -1;
}
} // namespace

TEST(GateModule, LoadsAsAnEffectThatJoinsTheProcessBlockAndMutesUnassigned)
{
    auto& context = getLinkContext();
    ASSERT_NE(context.block, nullptr);
    checkProcessStamp(context);
    const auto& block = *context.block;
    const int claimedBefore = linkLoad(block.claimedGateCount);

    auto hosted = loadVst3(CORVANE_GATE_VST3);
    ASSERT_NE(hosted.instance, nullptr) << hosted.error;

    const auto& description = *hosted.description;
    EXPECT_EQ(description.name, "Corvane Gate");
    EXPECT_EQ(description.manufacturerName, "Velmora Audio");
    EXPECT_EQ(description.version, CORVANE_VERSION);
    EXPECT_FALSE(description.isInstrument);
    EXPECT_TRUE(description.category.contains("Fx")) << description.category;

    // Its own message thread names it on its first ticks.
    int entry = -1;
    EXPECT_TRUE(pumpUntil([&] { return (entry = findGateNamed(block, "Track 1")) >= 0; }, 1000));
    EXPECT_EQ(linkLoad(block.claimedGateCount), claimedBefore + 1);

    auto& plugin = *hosted.instance;
    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add(juce::AudioChannelSet::stereo());
    stereo.outputBuses.add(juce::AudioChannelSet::stereo());
    ASSERT_TRUE(plugin.setBusesLayout(stereo));
    plugin.prepareToPlay(48000.0, 512);

    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    for (int round = 0; round < 4; ++round)
    {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 0.5f, 512);
        plugin.processBlock(buffer, midi);
        EXPECT_EQ(buffer.getMagnitude(0, 512), 0.0f) << "unassigned gates mute by default";
    }
    plugin.releaseResources();

    hosted.instance.reset();
    EXPECT_TRUE(pumpUntil([&] { return linkLoad(block.claimedGateCount) == claimedBefore; }, 1000));
    if (entry >= 0)
        EXPECT_EQ(linkLoad(block.gates[entry].inUse), 0);
}
