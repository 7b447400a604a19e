// A sequencer and two gates on its rows, played by a host whose transport
// behaves the way real hosts' do: positions rounded per block, loops that wrap
// into the middle of a step, tempo ramps reported at their starting tempo, a
// tempo change reported from the next block, a transport that stops. The real
// sequencer publishes its pattern into the process's block and the real gates
// gate a constant 1.0, so their outputs are their gains.

#include "gate/CorvaneSendProcessor.h"
#include "sequencer/engine/CorvaneMainProcessor.h"
#include "shared/link/BlockAccess.h"
#include "shared/link/BlockInitialisers.h"
#include "support/CorvaneMainProcessorTestAccess.h"
#include "support/JuceTestSupport.h"
#include "support/ModelSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double kStepBeats = 0.25;
constexpr int kMinFade = 64;
constexpr float kFadeStep = 1.0f / kMinFade;
// Float rounding of the gains themselves.
constexpr float kRounding = 1.0e-5f;

// A host's transport. The true position moves sample by sample at the true
// tempo; for each block the host reports a position and a tempo, which the
// test makes as faithful or as faulty as the host it stands for.
class SimulatedHost : public juce::AudioPlayHead
{
public:
    double sampleRate = 48000.0;
    std::function<double(double seconds)> tempoAt = [](double) { return 120.0; };
    // The tempo reported for a block that starts at `seconds`; by default the true one.
    std::function<double(double seconds)> reportedTempoAt;
    double roundTo = 0.0;                  // quarter notes the reported position is rounded to
    double loopStart = 0.0, loopEnd = 0.0; // a loop, when the end lies after the start
    bool playing = true;

    double position = 0.0; // true position of the next block's first sample
    double seconds = 0.0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying(playing);
        info.setPpqPosition(roundTo > 0.0 ? std::round(position / roundTo) * roundTo : position);
        info.setBpm(reportedTempoAt ? reportedTempoAt(seconds) : tempoAt(seconds));
        return info;
    }

    // Plays one block: notes the true position of each of its samples and
    // moves on, wrapping at the loop's end before the next block as hosts
    // that do not split their blocks at the loop do.
    void advance(int numSamples, std::vector<double>& truePositions)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            truePositions.push_back(position);
            if (playing)
                position += tempoAt(seconds) / 60.0 / sampleRate;
            seconds += 1.0 / sampleRate;
        }
        if (loopEnd > loopStart && position >= loopEnd)
            position -= loopEnd - loopStart;
    }
};

struct Played
{
    std::array<std::vector<float>, 2> gain; // of the gates on rows 0 and 1
    std::vector<double> truePosition;
};

// The largest change of one gate's gain from one sample to the next, and the
// largest sum of the two gates' gains.
struct GainFigures
{
    float largestStep = 0.0f;
    float largestSum = 0.0f;
};

GainFigures measure(const Played& played)
{
    GainFigures figures;
    const auto& a = played.gain[0];
    const auto& b = played.gain[1];
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        figures.largestSum = std::max(figures.largestSum, a[i] + b[i]);
        if (i > 0)
            figures.largestStep =
                std::max({ figures.largestStep, std::fabs(a[i] - a[i - 1]), std::fabs(b[i] - b[i - 1]) });
    }
    return figures;
}

::testing::AssertionResult neverClicks(const GainFigures& figures)
{
    if (figures.largestStep <= kFadeStep + kRounding && figures.largestSum <= 1.0f + kFadeStep + kRounding)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "largest gain step " << figures.largestStep << ", largest sum "
                                         << figures.largestSum << " (one fade step " << kFadeStep << ")";
}

// Where each gate's steps open, against where the host's true position says
// they begin: the largest distance in samples. A step opens at its last
// sample of gain 0; it begins where the true position crosses a step boundary
// (or where playing starts).
double largestEdgeError(const Played& played)
{
    std::vector<std::size_t> boundaries { 0 };
    for (std::size_t i = 1; i < played.truePosition.size(); ++i)
        if (std::floor(played.truePosition[i] / kStepBeats) != std::floor(played.truePosition[i - 1] / kStepBeats))
            boundaries.push_back(i);

    double largest = 0.0;
    for (const auto& gain : played.gain)
        for (std::size_t i = 1; i < gain.size(); ++i)
        {
            if (! (gain[i - 1] == 0.0f && gain[i] > 0.0f))
                continue;
            const auto nearest = std::min_element(boundaries.begin(), boundaries.end(), [&](auto x, auto y) {
                return std::fabs(double(x) - double(i - 1)) < std::fabs(double(y) - double(i - 1));
            });
            largest = std::max(largest, std::fabs(double(*nearest) - double(i - 1)));
        }
    return largest;
}

std::string runName(const char* what, double rate, int blockSize)
{
    return std::string(what) + " (" + std::to_string(static_cast<int>(rate)) + " Hz, blocks of "
        + std::to_string(blockSize) + ")";
}

// Prints the figures of a run, checks that no gain clicked, and returns how
// far in samples the gates' edges fell from the host's.
double checkRun(const std::string& what, const Played& played)
{
    const auto figures = measure(played);
    const double edges = largestEdgeError(played);
    std::printf("[ figures ] %s: largest gain step %.7f (one fade step %.7f), largest sum of two gates %.7f, "
                "edges within %.0f samples\n",
                what.c_str(), figures.largestStep, kFadeStep, figures.largestSum, edges);
    EXPECT_TRUE(neverClicks(figures));
    return edges;
}

// A sequencer of 16 quarter-beat steps whose rows alternate between its rows
// 0 and 1 (so every step fades out and the next fades in over the minimum
// fade of 64 samples), with a gate on each of the two rows, all on the
// process's block and all reading one host transport.
struct TwoGatesOfOneSequencer : testing::Test
{
    LinkContext& context = getLinkContext();
    SimulatedHost host;
    std::unique_ptr<CorvaneMainProcessor> sequencer;
    std::array<std::unique_ptr<CorvaneSendProcessor>, 2> gates;

    void SetUp() override
    {
        ASSERT_NE(context.block, nullptr);
        checkProcessStamp(context);
        resetBlock();
    }

    void TearDown() override
    {
        for (auto& gate : gates)
            gate.reset();
        sequencer.reset();
        pumpMessages(10);
        resetBlock();
    }

    void resetBlock()
    {
        for (auto& slot : context.block->slots)
            initSequencerSlot(slot);
        for (auto& entry : context.block->gates)
            initGateEntry(entry);
        linkStore(context.block->liveSequencerCount, 0);
    }

    void setParameter(const char* id, float plainValue)
    {
        auto* parameter = sequencer->getParameterTree().getParameter(id);
        ASSERT_NE(parameter, nullptr) << id;
        parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
    }

    void start(int blockSize)
    {
        sequencer = std::make_unique<CorvaneMainProcessor>();
        sequencer->enableAllBuses();
        sequencer->setPlayHead(&host);
        sequencer->prepareToPlay(host.sampleRate, blockSize);
        setParameter("stepFadeIn", 0.0f);
        setParameter("stepFadeOut", 0.0f);
        sequencer->setAntiClickFadeSamples(kMinFade);
        for (int i = 0; i < 16; ++i)
            internals(*sequencer).model().setStepRow(i, i % 2 + 1);
        internals(*sequencer).publishRowLane();
        const int slot = sequencer->getSlotIndex();
        ASSERT_GE(slot, 0);

        for (int row = 0; row < 2; ++row)
        {
            auto& gate = gates[static_cast<std::size_t>(row)];
            gate = std::make_unique<CorvaneSendProcessor>(context);
            gate->stopTimer();
            gate->enableAllBuses();
            gate->gateLink().assignToRow(slot, row);
            ASSERT_TRUE(gate->gateLink().isLinked());
            gate->setPlayHead(&host);
            gate->prepareToPlay(host.sampleRate, blockSize);
        }
    }

    // Plays `seconds` of the host's transport in blocks of `blockSize`;
    // `beforeBlock` may change the host between blocks.
    Played play(double seconds, int blockSize, const std::function<void()>& beforeBlock = {})
    {
        Played played;
        juce::AudioBuffer<float> buffer(2, blockSize);
        juce::MidiBuffer midi;
        const auto total = static_cast<std::size_t>(seconds * host.sampleRate);
        while (played.truePosition.size() < total)
        {
            if (beforeBlock)
                beforeBlock();
            buffer.clear();
            sequencer->processBlock(buffer, midi);
            for (std::size_t g = 0; g < gates.size(); ++g)
            {
                for (int c = 0; c < 2; ++c)
                    juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 1.0f, blockSize);
                gates[g]->processBlock(buffer, midi);
                played.gain[g].insert(played.gain[g].end(), buffer.getReadPointer(0),
                                      buffer.getReadPointer(0) + blockSize);
            }
            host.advance(blockSize, played.truePosition);
        }
        return played;
    }
};

} // namespace

// A host that rounds each block's position to 1/1920 of a quarter note (about
// ±6 samples at 120 BPM and 48 kHz): fades that span two blocks stay smooth,
// at every block size and rate.
TEST_F(TwoGatesOfOneSequencer, PositionsRoundedPerBlockNeverMakeTheGainJump)
{
    for (const double rate : { 44100.0, 96000.0 })
        for (const int blockSize : { 64, 1024 })
        {
            SCOPED_TRACE(testing::Message() << rate << " Hz, blocks of " << blockSize);
            TearDown();
            host = SimulatedHost {};
            host.sampleRate = rate;
            host.roundTo = 1.0 / 1920.0;
            host.position = 3.0;
            start(blockSize);

            const auto played = play(4.0, blockSize);
            EXPECT_LE(checkRun(runName("positions rounded per block", rate, blockSize), played), 0.0002 * rate)
                << "edges stay within 0.2 ms";
        }
}

// A loop from quarter note 4.125 to 10.9 wraps from the middle of a step on
// one row into the middle of a step on the other: the new step fades in over
// the minimum fade while the old one fades out, so the two never sum above 1.
TEST_F(TwoGatesOfOneSequencer, ALoopIntoTheMiddleOfAStepFadesTheNewStepIn)
{
    for (const int blockSize : { 64, 2048 })
    {
        SCOPED_TRACE(testing::Message() << "blocks of " << blockSize);
        TearDown();
        host = SimulatedHost {};
        host.loopStart = 4.125; // step 16, row 0 (mid-step)
        host.loopEnd = 10.9;    // step 43, row 1 (mid-step)
        host.position = 8.0;
        start(blockSize);

        const auto played = play(10.0, blockSize); // three wraps
        checkRun(runName("a loop into the middle of a step", 48000.0, blockSize), played);

        // After each wrap the gate of row 0 is open again within the fade.
        int wraps = 0;
        for (std::size_t i = 1; i < played.truePosition.size(); ++i)
            if (played.truePosition[i] < played.truePosition[i - 1])
            {
                ++wraps;
                ASSERT_LT(i + kMinFade + 1, played.gain[0].size());
                EXPECT_NEAR(played.gain[0][i + kMinFade + 1], 1.0f, kRounding) << "wrap at sample " << i;
                EXPECT_NEAR(played.gain[1][i + kMinFade + 1], 0.0f, kRounding) << "wrap at sample " << i;
            }
        EXPECT_EQ(wraps, 3);
    }
}

// A tempo ramp from 120 to 90 BPM over 4 s, from a host that reports 120 for
// every block of the ramp while its position follows the ramp: the gates
// learn the tempo the position moves at, so their steps open where the host's
// steps begin, without a jump.
TEST_F(TwoGatesOfOneSequencer, ATempoRampReportedAtItsStartingTempoKeepsTheStepsInPlace)
{
    for (const auto& [rate, blockSize] : { std::pair { 48000.0, 64 }, { 44100.0, 2048 }, { 96000.0, 1024 } })
    {
        SCOPED_TRACE(testing::Message() << rate << " Hz, blocks of " << blockSize);
        TearDown();
        host = SimulatedHost {};
        host.sampleRate = rate;
        constexpr double kRampFrom = 1.0, kRampTo = 5.0;
        host.tempoAt = [=](double s) {
            return s < kRampFrom ? 120.0 : s < kRampTo ? 120.0 - 30.0 * (s - kRampFrom) / (kRampTo - kRampFrom) : 90.0;
        };
        host.reportedTempoAt = [=](double s) { return s < kRampTo ? 120.0 : 90.0; };
        host.position = 1.0;
        start(blockSize);

        const auto played = play(6.0, blockSize);
        EXPECT_LE(checkRun(runName("a tempo ramp reported at its starting tempo", rate, blockSize), played),
                  0.001 * rate)
            << "edges stay within 1 ms";
    }
}

// The tempo drops from 120 to 90 BPM a third of the way into a step, and the
// host reports it from its next block: the step keeps its musical length, so
// the gate stays open until its true end instead of closing 2000 samples early.
TEST_F(TwoGatesOfOneSequencer, ATempoChangeInsideAStepMovesTheStepsEndWithIt)
{
    constexpr int kBlockSize = 512;
    const double change = (17 * 6000 + 2000) / 48000.0; // step 17 (row 1), a third in
    host.tempoAt = [=](double s) { return s < change ? 120.0 : 90.0; };
    start(kBlockSize);

    const auto played = play(4.0, kBlockSize);
    const double edges = checkRun(runName("a tempo change inside a step", 48000.0, kBlockSize), played);

    // Step 17 begins at sample 102,000 and ends 2000 samples at 120 BPM and
    // 2/3 of a step at 90 BPM (5333 samples) later.
    const auto& position = played.truePosition;
    const auto end = static_cast<std::size_t>(
        std::find_if(position.begin(), position.end(), [](double p) { return p >= 18 * kStepBeats; })
        - position.begin());
    ASSERT_EQ(end, 109334u);
    const auto& gate = played.gain[1];
    for (std::size_t i = 102000 + kMinFade; i < end - kMinFade - 32; ++i)
        ASSERT_EQ(gate[i], 1.0f) << "sample " << i << " of the step";
    EXPECT_LT(gate[end + 32], 0.01f) << "closed at the step's end";
    EXPECT_GT(played.gain[0][end + kMinFade + 32], 0.99f) << "the next step opens";
    EXPECT_LE(edges, 32.0);
}

// A stopped transport holds the gates where it stands, even a few samples
// before a step's end: no block plays the step's close and the next step's
// opening over and over.
TEST_F(TwoGatesOfOneSequencer, AStoppedTransportHoldsTheGatesStill)
{
    constexpr int kBlockSize = 256;
    host.position = 4.0 * kStepBeats - 32.0 / 24000.0; // 32 samples before the end of step 3
    host.playing = false;
    start(kBlockSize);

    const auto played = play(0.2, kBlockSize);
    for (std::size_t g = 0; g < 2; ++g)
    {
        const auto& gain = played.gain[g];
        EXPECT_TRUE(std::all_of(gain.begin(), gain.end(), [&](float x) { return x == gain.front(); })) << "gate " << g;
    }
    EXPECT_NEAR(played.gain[1].front(), 0.5f, kRounding) << "row 1 holds halfway through its fade-out";
    EXPECT_EQ(played.gain[0].front(), 0.0f);
}

// The song's first step sounds the same however the host starts: from a
// stopped transport, playing from the first block (an offline render in a
// fresh process), or rolling from before the song's start (a host that runs
// its latency pre-roll before an export, or a count-in). The last step of the
// pattern and the first play the gate of row 0, with legato: the first step
// still fades in over the minimum fade, as it does after a start at 0.
TEST_F(TwoGatesOfOneSequencer, EveryStartPlaysTheSongsFirstStepAlike)
{
    constexpr int kBlockSize = 512;
    struct Start
    {
        const char* name;
        bool playing;     // from the first block
        double position;  // of the first block
        int blocksBefore; // blocks before the song starts at position 0
    };
    const Start starts[] = {
        { "from a stopped transport", false, 0.0, 4 },
        { "playing from the first block", true, 0.0, 0 },
        { "rolling from before the song's start", true, -2.0 * kBlockSize / 24000.0, 2 },
    };

    std::vector<std::array<std::vector<float>, 2>> fromTheStart;
    for (const auto& s : starts)
    {
        SCOPED_TRACE(s.name);
        TearDown();
        host = SimulatedHost {};
        host.playing = s.playing;
        host.position = s.position;
        start(kBlockSize);
        internals(*sequencer).model().setStepRow(15, 1);
        internals(*sequencer).publishRowLane();

        int blocks = 0;
        const auto played = play(0.5, kBlockSize, [&] {
            if (blocks++ == s.blocksBefore)
                host.playing = true;
        });
        checkRun(runName(s.name, 48000.0, kBlockSize), played);

        const auto from = static_cast<std::size_t>(s.blocksBefore * kBlockSize);
        ASSERT_NEAR(played.truePosition[from], 0.0, 1.0e-12);
        std::array<std::vector<float>, 2> gains;
        for (std::size_t g = 0; g < 2; ++g)
            gains[g].assign(played.gain[g].begin() + static_cast<std::ptrdiff_t>(from),
                            played.gain[g].begin() + static_cast<std::ptrdiff_t>(from + 2 * 6000));
        EXPECT_NEAR(gains[0][0], 0.0f, kRounding) << "the first step opens from closed";
        EXPECT_NEAR(gains[0][32], 0.5f, kRounding) << "and fades in over the minimum fade";
        fromTheStart.push_back(gains);
    }

    for (std::size_t s = 1; s < fromTheStart.size(); ++s)
        for (std::size_t g = 0; g < 2; ++g)
            for (std::size_t i = 0; i < fromTheStart[0][g].size(); ++i)
                ASSERT_NEAR(fromTheStart[s][g][i], fromTheStart[0][g][i], kRounding)
                    << starts[s].name << ", gate " << g << ", sample " << i;
}

// "Auto Randomize" switched on while the transport stands in bar 2, after
// playback had stopped in bar 3: the rows the sequencer shows there are kept
// for bar 2, the bar where the transport stands, and every other bar plays
// its own draw, the same draw wherever playback starts. A start in the middle
// of bar 2 plays there what a start at its beginning plays.
TEST_F(TwoGatesOfOneSequencer, AStartInTheMiddleOfABarPlaysWhatAStartAtItsBeginningPlays)
{
    constexpr int kBlockSize = 500;
    constexpr int kStepsPerBar = 16;
    constexpr double kBarBeats = kStepsPerBar * kStepBeats;

    // The row each step played (0 for none), from the gates' gains in the
    // middle of each step, for the steps of bars 2 to 4.
    const auto rowsPlayed = [](const Played& played) {
        std::vector<int> rows(3 * kStepsPerBar, -1);
        for (std::size_t i = 0; i < played.truePosition.size(); ++i)
        {
            const double steps = played.truePosition[i] / kStepBeats - kStepsPerBar;
            const auto step = static_cast<int>(std::floor(steps));
            if (step < 0 || step >= static_cast<int>(rows.size()) || std::fabs(steps - step - 0.5) > 1.0e-4)
                continue;
            rows[static_cast<std::size_t>(step)] = played.gain[0][i] > 0.5f ? 1 : played.gain[1][i] > 0.5f ? 2 : 0;
        }
        return rows;
    };

    std::vector<std::vector<int>> fromEachStart;
    for (const double startAt : { kBarBeats, 1.5 * kBarBeats })
    {
        SCOPED_TRACE(testing::Message() << "start at quarter note " << startAt);
        TearDown();
        host = SimulatedHost {};
        start(kBlockSize); // rows 1 and 2 in turn, drawn anew every cycle from now on
        setModelSetting(internals(*sequencer).model(), "rowSeed", 4321);
        internals(*sequencer).model().setRowList({ 0, 1, 2 });

        play(5.0, kBlockSize); // into bar 3
        host.playing = false;
        host.position = 1.25 * kBarBeats;
        play(0.1, kBlockSize);
        setParameter("autoRandomize", 1.0f);
        std::vector<int> shown;
        for (int step = 0; step < kStepsPerBar; ++step)
            shown.push_back(sequencer->getDisplayedStepRow(step));
        EXPECT_EQ(shown, std::vector<int>({ 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2 }));

        host.position = startAt;
        play(0.1, kBlockSize);
        host.playing = true;
        const auto rows = rowsPlayed(play((4.0 * kBarBeats - startAt) / 2.0, kBlockSize));

        const auto firstStep = static_cast<std::size_t>(startAt / kStepBeats) - kStepsPerBar;
        for (std::size_t step = firstStep; step < kStepsPerBar; ++step)
            EXPECT_EQ(rows[step], shown[step]) << "bar 2 keeps the rows shown where the transport stood, step " << step;
        EXPECT_NE(std::vector<int>(rows.begin() + kStepsPerBar, rows.begin() + 2 * kStepsPerBar),
                  std::vector<int>(shown.begin(), shown.end()))
            << "bar 3 plays its own draw";
        fromEachStart.push_back(rows);
    }

    // From the middle of bar 2 on, both starts play the same rows.
    ASSERT_EQ(fromEachStart.size(), 2u);
    EXPECT_EQ(std::vector<int>(fromEachStart[0].begin() + kStepsPerBar / 2, fromEachStart[0].end()),
              std::vector<int>(fromEachStart[1].begin() + kStepsPerBar / 2, fromEachStart[1].end()));
}
