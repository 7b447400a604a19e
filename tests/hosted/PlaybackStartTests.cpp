// Where playback starts, with "Auto Randomize" on: the built Corvane Free and
// Corvane Gate modules in the VST3 host double (support/Vst3Host.h), whose
// transport, like a DAW's, goes on being processed while it stands, and is
// moved while it stands.

#include "support/HostedPlugin.h"
#include "support/HostedProductSupport.h"
#include "support/JuceTestSupport.h"
#include "support/SavedSequencerState.h"

#include "shared/link/BlockAccess.h"
#include "shared/link/LinkContext.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 512;
constexpr int kNumGates = 3;
constexpr int kSamplesPerStep = 6000; // a quarter beat at 120 BPM
constexpr int kStepsPerBar = 16;
constexpr Steinberg::int64 kSamplesPerBar = kStepsPerBar * kSamplesPerStep;

int storedRow(int step) { return step % kNumGates + 1; }

struct Session
{
    Vst3Host host { kSampleRate, kBlockSize };
    Vst3PluginInstance* sequencer = nullptr;
    std::vector<Vst3PluginInstance*> gates;

    // Blocks on the host's audio thread, with time for the modules' timers
    // (the host's GUI thread running its message loop) between every few of
    // them.
    void run(Steinberg::int64 samples)
    {
        for (Steinberg::int64 done = 0; done < samples; done += 16 * kBlockSize)
        {
            host.run(static_cast<int>(std::min<Steinberg::int64>(16, (samples - done + kBlockSize - 1) / kBlockSize)));
            pumpMessages(20);
        }
    }

    void standAt(Steinberg::int64 position)
    {
        host.transport.playing = false;
        host.transport.positionSamples = position;
        run(8 * kBlockSize);
    }

    // The row each step from `from` to the end of bar 4 played (0 for none),
    // read from the gates' gains in the middle of each step.
    std::vector<int> playFrom(Steinberg::int64 from)
    {
        standAt(from);
        for (auto* gate : gates)
            gate->clearRecording();
        host.transport.playing = true;
        run(4 * kSamplesPerBar - from);

        std::vector<int> rows;
        for (auto middle = from % kSamplesPerStep + kSamplesPerStep / 2; middle < 4 * kSamplesPerBar - from;
             middle += kSamplesPerStep)
        {
            int row = 0;
            for (int g = 0; g < kNumGates; ++g)
                if (gates[static_cast<std::size_t>(g)]->recordedOutput(0)[static_cast<std::size_t>(middle)] > 0.5f)
                    row = g + 1;
            rows.push_back(row);
        }
        return rows;
    }
};
} // namespace

// Played into bar 3 and stopped; the transport moved back into bar 2, where
// "Auto Randomize" is switched on in the host's controls. Bar 2 keeps the
// stored rows, the rows of the bar where the transport stood, and every other
// bar plays its own draw: a start in the middle of bar 2 plays from there what
// a start at its beginning plays.
TEST(PlaybackStart, AStartInTheMiddleOfABarPlaysWhatAStartAtItsBeginningPlays)
{
    preferAutoAssign();
    Session session;
    session.sequencer = addPlugin(session.host, CORVANE_FREE_VST3_PATH);
    for (int g = 0; g < kNumGates; ++g)
        session.gates.push_back(addPlugin(session.host, CORVANE_GATE_VST3_PATH));
    ASSERT_FALSE(::testing::Test::HasFailure());
    session.host.prepare(Vst3PluginInstance::BusActivation::defaultActiveOnly);
    session.standAt(0);

    const auto& block = *getLinkContext().block;
    const int slot = firstClaimedSlot(block);
    ASSERT_GE(slot, 0);
    ASSERT_EQ(waitForRows(block, slot, session.gates), std::vector<int>({ 0, 1, 2 }));

    // The stored pattern: the three rows in turn.
    auto saved = session.sequencer->save();
    auto state = savedStateXml(saved.componentState);
    ASSERT_NE(state, nullptr);
    setStepRows(*state, storedRow);
    saved.componentState.reset();
    juce::AudioProcessor::copyXmlToBinary(*state, saved.componentState);
    session.sequencer->load(saved);
    ASSERT_TRUE(pumpUntil([&] { return slotPublishesRows(block.slots[slot], kStepsPerBar, storedRow); }, 3000));

    session.host.transport.playing = true;
    session.run(2 * kSamplesPerBar + kSamplesPerBar / 2);
    session.standAt(kSamplesPerBar + kSamplesPerBar / 4);
    session.sequencer->setParameter(session.sequencer->parameterId("Auto Randomize"), 1.0);
    ASSERT_TRUE(pumpUntil(
        [&] {
            session.host.run(1);
            return linkLoad(block.slots[slot].perCycleRows) == 1;
        },
        3000))
        << "the sequencer has switched it on";

    const auto fromTheBeginning = session.playFrom(kSamplesPerBar);
    const auto fromTheMiddle = session.playFrom(kSamplesPerBar + kSamplesPerBar / 2);
    ASSERT_EQ(fromTheBeginning.size(), static_cast<std::size_t>(3 * kStepsPerBar));
    ASSERT_EQ(fromTheMiddle.size(), static_cast<std::size_t>(3 * kStepsPerBar - kStepsPerBar / 2));

    for (int step = 0; step < kStepsPerBar; ++step)
        EXPECT_EQ(fromTheBeginning[static_cast<std::size_t>(step)], storedRow(step))
            << "bar 2 keeps the stored rows, step " << step;
    bool drawn = false;
    for (int step = 0; step < kStepsPerBar; ++step)
        drawn = drawn || fromTheBeginning[static_cast<std::size_t>(kStepsPerBar + step)] != storedRow(step);
    EXPECT_TRUE(drawn) << "bar 3 plays its own draw";
    EXPECT_EQ(std::vector<int>(fromTheBeginning.begin() + kStepsPerBar / 2, fromTheBeginning.end()), fromTheMiddle);
}
