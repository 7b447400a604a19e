// The whole system as a host runs it: the built Corvane Free and Corvane Gate
// modules loaded through JUCE's VST3 hosting into one process, each instance
// with its own play head at the same transport position. The modules meet
// only in the process's shared block, which this test reads through its own
// link context.

#include "support/HostedPlugin.h"
#include "support/JuceTestSupport.h"
#include "support/SharedBlockProbe.h"
#include "support/TestPlayHead.h"

#include "shared/link/BlockAccess.h"
#include "shared/link/LinkContext.h"
#include "shared/settings/DataFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 512;
constexpr int kSamplesPerStep = 6000; // a quarter beat at 120 BPM
constexpr int kSteps = 16;
constexpr int kNumGates = 3;

struct Track
{
    HostedPlugin plugin;
    TestPlayHead playHead = hostPlayHead();
    juce::AudioBuffer<float> buffer;
};

void prepare(Track& track, bool isGate)
{
    auto& instance = *track.plugin.instance;
    if (isGate)
    {
        juce::AudioProcessor::BusesLayout stereo;
        stereo.inputBuses.add(juce::AudioChannelSet::stereo());
        stereo.outputBuses.add(juce::AudioChannelSet::stereo());
        ASSERT_TRUE(instance.setBusesLayout(stereo));
    }
    else
    {
        instance.enableAllBuses();
    }
    instance.setPlayHead(&track.playHead);
    instance.prepareToPlay(kSampleRate, kBlockSize);
    track.buffer.setSize(juce::jmax(2, instance.getTotalNumOutputChannels(), instance.getTotalNumInputChannels()),
                         kBlockSize);
}

// One block of every track at one transport position; gates get a constant
// 1.0 on every channel, so their output is their gain.
void processBlock(Track& sequencer, std::array<Track, kNumGates>& gates)
{
    juce::MidiBuffer midi;
    sequencer.buffer.clear();
    sequencer.plugin.instance->processBlock(sequencer.buffer, midi);
    sequencer.playHead.advance(kBlockSize, kSampleRate);

    for (auto& gate : gates)
    {
        for (int c = 0; c < gate.buffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill(gate.buffer.getWritePointer(c), 1.0f, kBlockSize);
        gate.plugin.instance->processBlock(gate.buffer, midi);
        gate.playHead.advance(kBlockSize, kSampleRate);
    }
}

int rowOfStep(int step) { return step % kNumGates + 1; }
} // namespace

TEST(EndToEnd, GatesFollowTheSequencersPatternStepByStepAndTheirPreferenceWhenItGoes)
{
    // Unassigned gates pass their audio: a preference the modules read from
    // the gate's data folder when they start.
    const auto preferences = getGateDataFolder().getChildFile("preferences.xml");
    ASSERT_TRUE(preferences.replaceWithText("<CorvanePreferences autoAssignNewSends=\"1\" muteWhenUnassigned=\"0\"/>"));

    auto& context = getLinkContext();
    ASSERT_NE(context.block, nullptr);
    const auto& block = *context.block;

    Track sequencer;
    sequencer.plugin = loadVst3(CORVANE_FREE_VST3_PATH, kSampleRate, kBlockSize);
    ASSERT_NE(sequencer.plugin.instance, nullptr) << sequencer.plugin.error;
    prepare(sequencer, false);

    const int slot = firstClaimedSlot(block);
    ASSERT_GE(slot, 0);

    std::array<Track, kNumGates> gates;
    for (auto& gate : gates)
    {
        gate.plugin = loadVst3(CORVANE_GATE_VST3_PATH, kSampleRate, kBlockSize);
        ASSERT_NE(gate.plugin.instance, nullptr) << gate.plugin.error;
        prepare(gate, true);
    }

    // New gates join the newest sequencer on rows 0, 1 and 2 by themselves.
    std::array<GateIdentity, kNumGates> ids;
    for (int g = 0; g < kNumGates; ++g)
        ids[g] = gateIdentityInState(componentStateXml(*gates[g].plugin.instance).get());
    std::array<int, kNumGates> rowOfGate {};
    ASSERT_TRUE(pumpUntil(
        [&] {
            for (int g = 0; g < kNumGates; ++g)
                if ((rowOfGate[g] = assignedRow(block, ids[g], slot)) < 0)
                    return false;
            return true;
        },
        3000));
    std::array<bool, kNumGates> rowTaken {};
    for (int row : rowOfGate)
    {
        ASSERT_TRUE(row >= 0 && row < kNumGates);
        EXPECT_FALSE(rowTaken[row]) << "two gates on one row";
        rowTaken[row] = true;
    }

    // A known pattern, through the sequencer's state as a host restores it.
    // Steps 0..15 play rows 1, 2, 3, 1, ...
    const auto state = sequencerStateWithRows(*sequencer.plugin.instance, rowOfStep);
    ASSERT_GT(state.getSize(), 0u);
    sequencer.plugin.instance->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    ASSERT_TRUE(pumpUntil([&] { return slotPublishesRows(block.slots[slot], kSteps, rowOfStep); }, 3000));
    // The restored assignments settle on the sequencer's timer, and each gate
    // follows its entry on its own: what it saves shows the row it plays.
    ASSERT_TRUE(pumpUntil([&] {
        for (int g = 0; g < kNumGates; ++g)
        {
            const auto saved = componentStateXml(*gates[g].plugin.instance);
            if (assignedRow(block, ids[g], slot) != rowOfGate[g] || saved == nullptr
                || saved->getIntAttribute("linkRow", -1) != rowOfGate[g])
                return false;
        }
        return true;
    })) << "the restore kept every gate on its row";

    // Play one pattern from the top, every track at the same position.
    sequencer.playHead = hostPlayHead();
    for (auto& gate : gates)
        gate.playHead = hostPlayHead();

    constexpr int kTotalSamples = kSteps * kSamplesPerStep;
    std::array<std::vector<float>, kNumGates> gain;
    for (auto& g : gain)
        g.reserve(kTotalSamples + kBlockSize);

    for (int done = 0; done < kTotalSamples; done += kBlockSize)
    {
        processBlock(sequencer, gates);
        EXPECT_EQ(sequencer.buffer.getMagnitude(0, kBlockSize), 0.0f) << "the sequencer makes no sound";
        for (int g = 0; g < kNumGates; ++g)
            gain[g].insert(gain[g].end(), gates[g].buffer.getReadPointer(0),
                           gates[g].buffer.getReadPointer(0) + kBlockSize);
    }

    for (int step = 0; step < kSteps; ++step)
    {
        const int playingRow = step % kNumGates;
        const int centre = step * kSamplesPerStep + kSamplesPerStep / 2;
        int open = 0;
        for (int g = 0; g < kNumGates; ++g)
        {
            const float atCentre = gain[g][static_cast<size_t>(centre)];
            if (rowOfGate[g] == playingRow)
                EXPECT_NEAR(atCentre, 1.0f, 1.0e-4f) << "step " << step << " gate " << g;
            else
                EXPECT_NEAR(atCentre, 0.0f, 1.0e-4f) << "step " << step << " gate " << g;
            open += atCentre > 0.5f ? 1 : 0;
        }
        EXPECT_EQ(open, 1) << "step " << step;

        // Each step fades in and out over the sequencer's shortest fade.
        for (int g = 0; g < kNumGates; ++g)
        {
            if (rowOfGate[g] != playingRow)
                continue;
            const auto& curve = gain[g];
            const auto start = static_cast<size_t>(step * kSamplesPerStep);
            const auto end = start + kSamplesPerStep;
            EXPECT_LT(curve[start], 0.1f) << "step " << step << " opens from closed";
            EXPECT_GT(curve[start + 32], 0.05f);
            EXPECT_LT(curve[start + 32], 0.95f) << "step " << step << " fades in";
            const bool nextIsSameRow = (step + 1) % kSteps % kNumGates == playingRow;
            if (nextIsSameRow)
            {
                EXPECT_NEAR(curve[end - 32], 1.0f, 1.0e-4f) << "step " << step << " holds into its own row (legato)";
                continue;
            }
            EXPECT_GT(curve[end - 32], 0.05f);
            EXPECT_LT(curve[end - 32], 0.95f) << "step " << step << " fades out";
        }
    }

    // No click anywhere: the gain never jumps between two samples.
    for (int g = 0; g < kNumGates; ++g)
    {
        float largestJump = 0.0f;
        for (size_t i = 1; i < gain[g].size(); ++i)
            largestJump = std::max(largestJump, std::abs(gain[g][i] - gain[g][i - 1]));
        EXPECT_LT(largestJump, 0.1f) << "gate " << g;
    }

    // The sequencer goes away: its gates fall back to passing their audio.
    sequencer.plugin.instance->releaseResources();
    sequencer.plugin.instance.reset();
    ASSERT_TRUE(pumpUntil(
        [&] {
            for (const auto& entry : block.gates)
                if (linkLoad(entry.inUse) != 0 && linkLoad(entry.slotIndex) >= 0)
                    return false;
            return true;
        },
        3000));
    // Each gate's timer drops its link to the slot that went, then the gate
    // passes its audio, block after block.
    const auto passesItsAudio = [&](Track& gate) {
        juce::MidiBuffer midi;
        for (int c = 0; c < gate.buffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill(gate.buffer.getWritePointer(c), 0.5f, kBlockSize);
        gate.plugin.instance->processBlock(gate.buffer, midi);
        for (int c = 0; c < gate.buffer.getNumChannels(); ++c)
            for (int i = 0; i < kBlockSize; ++i)
                if (gate.buffer.getSample(c, i) != 0.5f)
                    return false;
        return true;
    };
    ASSERT_TRUE(pumpUntil([&] { return std::all_of(gates.begin(), gates.end(), passesItsAudio); }));

    for (int round = 0; round < 4; ++round)
    {
        juce::MidiBuffer midi;
        for (auto& gate : gates)
        {
            for (int c = 0; c < gate.buffer.getNumChannels(); ++c)
                juce::FloatVectorOperations::fill(gate.buffer.getWritePointer(c), 0.5f, kBlockSize);
            gate.plugin.instance->processBlock(gate.buffer, midi);
            for (int c = 0; c < gate.buffer.getNumChannels(); ++c)
                for (int i = 0; i < kBlockSize; ++i)
                    ASSERT_EQ(gate.buffer.getSample(c, i), 0.5f) << "unassigned gates pass their audio";
        }
    }

    for (auto& gate : gates)
    {
        gate.plugin.instance->releaseResources();
        gate.plugin.instance.reset();
    }
}
