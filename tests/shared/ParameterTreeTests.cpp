#include "shared/link/ParameterTree.h"
#include "support/DummyProcessor.h"
#include "support/JuceTestSupport.h"

#include <gtest/gtest.h>

namespace
{
juce::AudioProcessorValueTreeState::ParameterLayout oneGain()
{
    return { std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { "gain", 1 }, "Gain",
                                                         juce::NormalisableRange<float>(0.0f, 1.0f), 0.5f) };
}

float valueInTree(const juce::ValueTree& tree)
{
    return static_cast<float>(tree.getChildWithProperty("id", "gain").getProperty("value", -1.0f));
}

// JUCE's own tree copies a new value into its value tree on a timer of its
// own on the message thread; a processor's tree runs no such timer, which a
// host could be destroying it beside, and copies the value when a save asks.
TEST(ParameterTree, OnlyASaveCopiesAValueIntoTheTreeNoTimerOnTheMessageThreadDoes)
{
    DummyProcessor juces;
    juce::AudioProcessorValueTreeState juceTree(juces, nullptr, "Parameters", oneGain());
    DummyProcessor ours;
    ParameterTree tree(ours, "Parameters", oneGain());
    ASSERT_FLOAT_EQ(valueInTree(tree.copyState()), 0.5f);

    juceTree.getParameter("gain")->setValueNotifyingHost(0.75f);
    tree.getParameter("gain")->setValueNotifyingHost(0.75f);
    ASSERT_TRUE(pumpUntil([&] { return valueInTree(juceTree.state) == 0.75f; }, 5000)) << "JUCE's timer ticks";

    EXPECT_FLOAT_EQ(valueInTree(tree.state), 0.5f) << "no timer ticks in the processor's tree";
    EXPECT_FLOAT_EQ(valueInTree(tree.copyState()), 0.75f) << "a save holds the new value";
}
} // namespace
