// The built modules as a VST3 host drives them through the VST3 interfaces
// themselves (support/Vst3Host.h), below JUCE's own hosting: a sequencer and
// gates in one process, each bus activated only where the plug-in flags it
// active by default, and one process context per cycle for all of them, as
// Qtractor sends it (music and bar position the same value, no continuous or
// system time).

#include "support/HostedPlugin.h"
#include "support/HostedProductSupport.h"
#include "support/JuceTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace
{
using BusActivation = Vst3PluginInstance::BusActivation;
using Steinberg::Vst::kInput;
using Steinberg::Vst::kOutput;

constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 512;
constexpr int kSamplesPerStep = 6000; // a quarter beat at 120 BPM
constexpr int kSteps = 16;
constexpr int kNumGates = 3;

int rowOfStep(int step) { return step % kNumGates + 1; }
} // namespace

TEST(HostActivatedBuses, EveryGateIsHeardOnItsRowWhenOnlyDefaultActiveBusesAreActivated)
{
    preferAutoAssign();
    const auto& block = *getLinkContext().block;

    Vst3Host host(kSampleRate, kBlockSize);
    auto* sequencer = addPlugin(host, CORVANE_FREE_VST3_PATH);
    ASSERT_NE(sequencer, nullptr);
    const int slot = firstClaimedSlot(block);
    ASSERT_GE(slot, 0);

    std::vector<Vst3PluginInstance*> gates(kNumGates);
    for (auto*& gate : gates)
        ASSERT_NE(gate = addPlugin(host, CORVANE_GATE_VST3_PATH), nullptr);

    host.prepare(BusActivation::defaultActiveOnly);
    EXPECT_TRUE(sequencer->isBusActive(kOutput, 0)) << "the sequencer's output is flagged active by default";
    for (auto* gate : gates)
        EXPECT_TRUE(gate->isBusActive(kInput, 0) && gate->isBusActive(kOutput, 0))
            << "a gate's input and output are flagged active by default";

    const auto rows = waitForRows(block, slot, gates);
    std::array<bool, kNumGates> rowTaken {};
    for (const int row : rows)
    {
        ASSERT_TRUE(row >= 0 && row < kNumGates) << "every gate joins the sequencer";
        ASSERT_FALSE(rowTaken[static_cast<size_t>(row)]) << "two gates on one row";
        rowTaken[static_cast<size_t>(row)] = true;
    }

    // A known pattern (steps play rows 1, 2, 3, 1, ...) through the
    // sequencer's state, as a project restores it.
    auto saved = sequencer->save();
    auto state = juce::AudioProcessor::getXmlFromBinary(saved.componentState.getData(),
                                                        static_cast<int>(saved.componentState.getSize()));
    ASSERT_NE(state, nullptr);
    setFixedRows(*state, rowOfStep);
    saved.componentState.reset();
    juce::AudioProcessor::copyXmlToBinary(*state, saved.componentState);
    sequencer->load(saved);
    ASSERT_TRUE(pumpUntil([&] { return slotPublishesRows(block.slots[slot], kSteps, rowOfStep); }, 5000));
    // The restored assignments settle on the sequencer's timer.
    ASSERT_EQ(waitForRows(block, slot, gates), rows) << "the restore kept every gate on its row";

    // One pattern from the top.
    host.transport.positionSamples = 0;
    sequencer->clearRecording();
    for (auto* gate : gates)
        gate->clearRecording();
    host.run(kSteps * kSamplesPerStep / kBlockSize + 1);

    for (const int channel : { 0, 1 })
    {
        const auto silence = sequencer->recordedOutput(channel);
        ASSERT_GE(silence.size(), static_cast<size_t>(kSteps * kSamplesPerStep));
        EXPECT_EQ(*std::min_element(silence.begin(), silence.end()), 0.0f) << "the sequencer writes silence";
        EXPECT_EQ(*std::max_element(silence.begin(), silence.end()), 0.0f) << "the sequencer writes silence";

        std::array<std::vector<float>, kNumGates> output;
        for (int g = 0; g < kNumGates; ++g)
            output[static_cast<size_t>(g)] = gates[static_cast<size_t>(g)]->recordedOutput(channel);

        for (int step = 0; step < kSteps; ++step)
        {
            const auto centre = static_cast<size_t>(step * kSamplesPerStep + kSamplesPerStep / 2);
            for (int g = 0; g < kNumGates; ++g)
            {
                const bool playing = rows[static_cast<size_t>(g)] + 1 == rowOfStep(step);
                EXPECT_NEAR(output[static_cast<size_t>(g)][centre], playing ? 1.0f : 0.0f, 1.0e-4f)
                    << "step " << step << ", gate " << g << ", channel " << channel;
            }
        }
    }
}

// A host may leave a plug-in's buses inactive: the gate then plays on without
// harm, and its output buffers stay as the host left them (nothing stale
// written into them).
TEST(HostActivatedBuses, AGateWhoseBusesStayInactivePlaysWithoutHarm)
{
    preferAutoAssign();
    const auto& block = *getLinkContext().block;

    Vst3Host host(kSampleRate, kBlockSize);
    auto* sequencer = addPlugin(host, CORVANE_FREE_VST3_PATH);
    auto* gate = addPlugin(host, CORVANE_GATE_VST3_PATH);
    ASSERT_TRUE(sequencer != nullptr && gate != nullptr);

    sequencer->prepare(kSampleRate, kBlockSize, BusActivation::defaultActiveOnly);
    gate->prepare(kSampleRate, kBlockSize, BusActivation::none);
    EXPECT_FALSE(gate->isBusActive(kInput, 0) || gate->isBusActive(kOutput, 0));

    const int slot = firstClaimedSlot(block);
    ASSERT_GE(slot, 0);
    ASSERT_GE(waitForRows(block, slot, { gate })[0], 0) << "the gate joins";

    host.run(4 * kSamplesPerStep / kBlockSize);
    for (const int channel : { 0, 1 })
    {
        const auto output = gate->recordedOutput(channel);
        ASSERT_FALSE(output.empty());
        for (const float sample : output)
            ASSERT_EQ(sample, Vst3PluginInstance::kUntouchedOutput) << "channel " << channel;
    }
}
