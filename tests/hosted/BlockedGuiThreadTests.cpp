// The host's GUI thread blocked for ten seconds, in the VST3 host double
// (support/Vst3Host.h). On Windows a plug-in has no message thread of its
// own: its timers and async calls run on the host's GUI thread, here the
// test's main thread, which a host blocks while it renders a project or
// shows a dialog of its own. The audio path reads the shared block and needs
// none of it: every gate follows the grid all along; a pattern loaded just
// before the block is neither lost nor overwritten; a save made on another
// host thread meanwhile returns; and the modules catch up once the thread is
// free again.

#include "support/HostedPlugin.h"
#include "support/HostedProductSupport.h"
#include "support/JuceTestSupport.h"
#include "support/SavedSequencerState.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace
{
using BusActivation = Vst3PluginInstance::BusActivation;
using Clock = std::chrono::steady_clock;

constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 512;
constexpr int kSamplesPerStep = 6000; // a quarter beat at 120 BPM
constexpr int kSteps = 16;
constexpr int kNumGates = 3;
constexpr auto kBlocked = std::chrono::seconds(10);

int firstPattern(int step) { return step % kNumGates + 1; }

int secondPattern(int step) { return (step + 1) % kNumGates + 1; }

struct Session
{
    explicit Session(bool offline) : host(kSampleRate, kBlockSize, offline) {}

    Vst3Host host;
    Vst3PluginInstance* sequencer = nullptr;
    std::vector<Vst3PluginInstance*> gates;
    std::vector<int> rows; // each gate's row
    int slot = -1;
    const SharedLinkBlock& block = *getLinkContext().block;

    // A sequencer and three gates that have joined it, playing `pattern`.
    void start(int (*pattern)(int))
    {
        preferAutoAssign();
        ASSERT_NE(sequencer = addPlugin(host, CORVANE_FREE_VST3_PATH), nullptr);
        slot = firstClaimedSlot(block);
        ASSERT_GE(slot, 0);
        for (int g = 0; g < kNumGates; ++g)
        {
            gates.push_back(addPlugin(host, CORVANE_GATE_VST3_PATH));
            ASSERT_NE(gates.back(), nullptr);
        }
        host.prepare(BusActivation::defaultActiveOnly);
        rows = waitForRows(block, slot, gates);
        for (const int row : rows)
            ASSERT_TRUE(row >= 0 && row < kNumGates) << "every gate joins the sequencer";

        load(pattern);
        ASSERT_TRUE(pumpUntil([&] { return slotPublishesRows(block.slots[slot], kSteps, pattern); }, 5000));
        // The restored assignments settle on the sequencer's timer.
        ASSERT_EQ(waitForRows(block, slot, gates), rows) << "the restore kept every gate on its row";
    }

    // The host restores the sequencer's state with `pattern` in it.
    void load(int (*pattern)(int))
    {
        auto saved = sequencer->save();
        auto state = savedStateXml(saved.componentState);
        ASSERT_NE(state, nullptr);
        setFixedRows(*state, pattern);
        saved.componentState.reset();
        juce::AudioProcessor::copyXmlToBinary(*state, saved.componentState);
        sequencer->load(saved);
    }

    void clearRecordings()
    {
        for (auto* gate : gates)
            gate->clearRecording();
    }

    // Steps whose middle does not play the pattern's row on exactly its gate,
    // in what the gates recorded from transport position 0 on; `steps` is
    // set to the number of whole steps recorded.
    std::vector<int> stepsOffThePattern(int (*pattern)(int), int& steps) const
    {
        std::vector<std::vector<float>> output;
        for (auto* gate : gates)
            output.push_back(gate->recordedOutput(0));
        steps = static_cast<int>(output[0].size()) / kSamplesPerStep;

        std::vector<int> wrong;
        for (int step = 0; step < steps; ++step)
        {
            const auto middle = static_cast<std::size_t>(step * kSamplesPerStep + kSamplesPerStep / 2);
            for (int g = 0; g < kNumGates; ++g)
            {
                const bool playing = rows[static_cast<std::size_t>(g)] + 1 == pattern(step % kSteps);
                if ((output[static_cast<std::size_t>(g)][middle] > 0.5f) != playing)
                {
                    wrong.push_back(step);
                    break;
                }
            }
        }
        return wrong;
    }
};

// A save of the sequencer's component state on a host thread of its own (an
// autosave), started now; the future holds the saved pattern.
std::future<std::vector<juce::String>> saveOnAnotherThread(Vst3PluginInstance& sequencer)
{
    return std::async(std::launch::async, [&sequencer] { return savedPattern(sequencer.componentState()); });
}

// Once the thread is free again: the modules catch up, the loaded pattern is
// the one the block publishes and a save holds, and the host can tear down.
void expectEverythingCatchesUp(Session& session, std::future<std::vector<juce::String>>& saveDuringTheBlock,
                               const std::vector<juce::String>& loadedPattern)
{
    ASSERT_EQ(saveDuringTheBlock.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "a save during the block never returned";
    EXPECT_EQ(patternDifferences(loadedPattern, saveDuringTheBlock.get()), "")
        << "the save made during the block holds the pattern loaded before it";

    pumpMessages(500);
    EXPECT_TRUE(slotPublishesRows(session.block.slots[session.slot], kSteps, secondPattern));
    EXPECT_EQ(waitForRows(session.block, session.slot, session.gates), session.rows) << "every gate kept its row";
    EXPECT_EQ(patternDifferences(loadedPattern, savedPattern(session.sequencer->componentState())), "");
}
} // namespace

// Playback in real time while the GUI thread sleeps for ten seconds.
TEST(BlockedGuiThread, GatesFollowTheGridDuringPlaybackAndNothingIsLost)
{
    Session session(false);
    session.start(firstPattern);
    if (HasFatalFailure())
        return;

    // The link changes just before the block: a new pattern is loaded.
    session.load(secondPattern);
    ASSERT_TRUE(slotPublishesRows(session.block.slots[session.slot], kSteps, secondPattern))
        << "a loaded pattern is published at once, without the message thread";
    const auto loaded = savedPattern(session.sequencer->componentState());

    session.host.transport.positionSamples = 0;
    session.clearRecordings();
    session.host.startPlaying();
    auto save = saveOnAnotherThread(*session.sequencer);
    std::this_thread::sleep_for(kBlocked); // the GUI thread is blocked
    session.host.stopPlaying();

    int steps = 0;
    const auto wrong = session.stepsOffThePattern(secondPattern, steps);
    EXPECT_GE(steps, 60) << "about 80 steps play in ten seconds";
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << steps << " steps off the pattern, the first "
                               << (wrong.empty() ? -1 : wrong.front());

    expectEverythingCatchesUp(session, save, loaded);
}

// A render faster than real time: the host runs cycles back to back on its
// audio thread for ten seconds and waits for each on the GUI thread.
TEST(BlockedGuiThread, GatesFollowTheGridDuringAFasterThanRealTimeRenderAndNothingIsLost)
{
    Session session(true);
    session.start(firstPattern);
    if (HasFatalFailure())
        return;

    session.load(secondPattern);
    ASSERT_TRUE(slotPublishesRows(session.block.slots[session.slot], kSteps, secondPattern));
    const auto loaded = savedPattern(session.sequencer->componentState());

    session.host.transport.positionSamples = 0;
    session.clearRecordings();
    auto save = saveOnAnotherThread(*session.sequencer);
    const auto end = Clock::now() + kBlocked;
    long cycles = 0;
    // Recordings of a whole pattern at a time, so that memory stays small.
    int steps = 0;
    int totalSteps = 0;
    std::vector<int> wrong;
    while (Clock::now() < end)
    {
        session.host.transport.positionSamples = 0;
        session.clearRecordings();
        const int cyclesPerPattern = kSteps * kSamplesPerStep / kBlockSize + 1;
        session.host.run(cyclesPerPattern);
        cycles += cyclesPerPattern;
        const auto offPattern = session.stepsOffThePattern(secondPattern, steps);
        wrong.insert(wrong.end(), offPattern.begin(), offPattern.end());
        totalSteps += steps;
    }

    const double renderedSeconds = static_cast<double>(cycles) * kBlockSize / kSampleRate;
    std::printf("rendered %.0f s of audio in %lld s\n", renderedSeconds,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kBlocked).count()));
    EXPECT_GE(totalSteps, 2 * kSteps) << "a render of whole patterns went on while the thread was blocked";
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << totalSteps << " steps off the pattern";

    expectEverythingCatchesUp(session, save, loaded);
}
