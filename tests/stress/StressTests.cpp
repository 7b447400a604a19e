// Many instances of both processors living and dying on several host threads
// at once, while the message loop runs on the main thread, as in a host on
// Linux whose own threads are not the module's message thread. Run under the
// sanitizer builds, where any memory error or data race fails it.
//
// CORVANE_STRESS_ROUNDS sets the number of rounds (2 by default); each round
// creates all 16 sequencers and 64 gates the block has room for.

#include "gate/CorvaneSendProcessor.h"
#include "sequencer/engine/CorvaneMainProcessor.h"
#include "shared/link/BlockAccess.h"
#include "stress/SlowAllocations.h"
#include "support/JuceTestSupport.h"
#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

namespace
{
constexpr int kHostThreads = 4;
constexpr int kSequencersPerThread = kNumSequencerSlots / kHostThreads;
constexpr int kGatesPerThread = kNumGateEntries / kHostThreads;
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 256;

int stressRounds()
{
    const char* text = std::getenv("CORVANE_STRESS_ROUNDS");
    const int rounds = text != nullptr ? std::atoi(text) : 2;
    return std::clamp(rounds, 1, 1000000);
}

bool isWholeState(const juce::MemoryBlock& state)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    return xml != nullptr && xml->hasTagName("Parameters");
}

// A host that takes a moment over what a processor tells it on the message
// thread, so that the message thread is often inside a processor's call when
// a host thread destroys that processor.
struct UnhurriedHost : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override
    {
        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
            juce::Thread::sleep(1);
    }
};

// One track of the host: a processor, its own play head and its last save.
struct Track
{
    UnhurriedHost host;
    TestPlayHead playHead;
    juce::MemoryBlock saved;
    std::unique_ptr<juce::AudioProcessor> processor; // goes first

    explicit Track(bool sequencer)
    {
        if (sequencer)
            processor = std::make_unique<CorvaneMainProcessor>();
        else
            processor = std::make_unique<CorvaneSendProcessor>();
        processor->enableAllBuses();
        processor->setPlayHead(&playHead);
        processor->addListener(&host);
    }

    void render()
    {
        juce::AudioBuffer<float> buffer(2, kBlockSize);
        buffer.clear();
        juce::MidiBuffer midi;
        processor->processBlock(buffer, midi);
        playHead.advance(kBlockSize, kSampleRate);
    }
};

struct Outcome
{
    std::atomic<int> saves { 0 };
    std::atomic<int> incompleteSaves { 0 };
};

// Saves on the calling thread; a host would store whatever comes back.
void save(Track& track, Outcome& outcome)
{
    juce::MemoryBlock state;
    track.processor->getStateInformation(state);
    ++outcome.saves;
    if (! isWholeState(state))
        ++outcome.incompleteSaves;
    else
        track.saved = state;
}

void load(Track& track, const juce::MemoryBlock& state)
{
    if (state.getSize() > 0)
        track.processor->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
}

// One host thread's share of a round: its tracks are created, prepared,
// played on an audio thread of their own while the host saves and loads
// them, and destroyed in a random order, some of them just after a load was
// handed to the message thread.
void hostThreadRound(unsigned seed, Outcome& outcome)
{
    std::mt19937 random(seed);
    const auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };

    std::vector<std::unique_ptr<Track>> tracks;
    for (int i = 0; i < kSequencersPerThread + kGatesPerThread; ++i)
    {
        tracks.push_back(std::make_unique<Track>(i < kSequencersPerThread));
        if (chance(20))
            std::this_thread::yield();
    }

    for (auto& track : tracks)
        track->processor->prepareToPlay(kSampleRate, kBlockSize);

    std::atomic<bool> playing { true };
    std::thread audio([&] {
        while (playing)
            for (auto& track : tracks)
                track->render();
    });

    for (int pass = 0; pass < 2; ++pass)
    {
        for (auto& track : tracks)
            save(*track, outcome);
        for (auto& track : tracks)
            if (chance(50))
                load(*track, track->saved);
    }

    playing = false;
    audio.join();

    // A copy of a live track, as a host duplicates one; it finds the block full.
    {
        Track copy(chance(50));
        load(copy, tracks[random() % tracks.size()]->saved);
        save(copy, outcome);
    }

    std::shuffle(tracks.begin(), tracks.end(), random);
    while (! tracks.empty())
    {
        auto& track = *tracks.back();
        if (chance(30))
            load(track, track.saved); // still queued for the message thread when the track goes
        if (chance(30))
            save(track, outcome);
        tracks.pop_back();
    }
}

// Every parameter of a sequencer's tree holds its value: a tick of the tree's
// own timer that came while the tree was still being built would have used
// up the parameter's first flush before the parameter had a place to go.
bool everyParameterHasItsValue(CorvaneMainProcessor& processor, juce::String& missing)
{
    const auto tree = processor.getParameterTree().copyState();
    for (const auto& child : tree)
        if (child.hasType("PARAM") && ! child.hasProperty("value"))
            missing << child["id"].toString() << " ";
    return missing.isEmpty() && tree.getNumChildren() == ParameterIndex::count;
}

bool allCountersEven(const SharedLinkBlock& block)
{
    const auto even = [](const std::uint32_t& counter) { return (linkLoad(counter) & 1u) == 0; };
    for (const auto& slot : block.slots)
        if (! (even(slot.shapeCounter) && even(slot.nameCounter) && even(slot.snapshotCounter) && even(slot.valuesCounter)
               && even(slot.overridesCounter)))
            return false;
    for (const auto& entry : block.gates)
        if (! even(entry.nameCounter))
            return false;
    return true;
}

// JUCE's timers do not tick while the message thread is busy; when it frees
// up, every timer started meanwhile is due at once (JUCE's timer thread counts
// the whole busy time against them). A host thread that is building a
// sequencer just then meets the first tick of its parameter tree's timer,
// which the tree starts before it is complete. On an idle machine the tree's
// construction takes microseconds; the host thread here runs slowly, as on a
// loaded one, and the message thread frees up at a different moment of the
// construction each time. The constructor holds the message thread until the
// processor is built.
TEST(Stress, ASequencerBuiltOnAHostThreadAsTheMessageThreadFreesUpIsWhole)
{
    constexpr int kAllocationPauseMicros = 20;
    struct Ticker : juce::Timer
    {
        void timerCallback() override {}
    } ticker; // keeps a tick on its way while the message thread is busy
    ticker.startTimer(1);

    const auto build = [](int busyMillis, double lagMillis, double& builtAfterMillis) {
        std::atomic<bool> go { false }, built { false };
        std::unique_ptr<CorvaneMainProcessor> processor;
        std::thread host([&] {
            while (! go)
                std::this_thread::yield();
            const ScopedSlowAllocations slow(kAllocationPauseMicros);
            const auto start = juce::Time::getMillisecondCounterHiRes();
            processor = std::make_unique<CorvaneMainProcessor>();
            builtAfterMillis = juce::Time::getMillisecondCounterHiRes() - start;
            built = true;
        });

        juce::MessageManager::callAsync([&go, busyMillis, lagMillis] {
            juce::Thread::sleep(busyMillis);
            go = true;
            const auto until = juce::Time::getMillisecondCounterHiRes() + lagMillis;
            while (juce::Time::getMillisecondCounterHiRes() < until)
                std::this_thread::yield();
        });
        pumpUntil([&] { return built.load(); }, 20000);
        host.join();
        pumpMessages(5);
        return processor;
    };

    double span = 0.0;
    build(0, 0.0, span); // the first builds the module's context and settings
    build(0, 0.0, span); // how long a slowed construction takes here

    constexpr int kAttempts = 40;
    int incomplete = 0;
    for (int attempt = 0; attempt < kAttempts; ++attempt)
    {
        double took = 0.0;
        auto processor = build(120, span * attempt / kAttempts, took);
        ASSERT_NE(processor, nullptr);

        juce::String missing;
        if (! everyParameterHasItsValue(*processor, missing))
        {
            ++incomplete;
            ADD_FAILURE() << "attempt " << attempt << ": no value for " << missing;
        }
    }
    std::printf("[ figures ] %d of %d sequencers incomplete; a slowed construction takes %.1f ms\n", incomplete,
                kAttempts, span);
    ticker.stopTimer();
}

TEST(Stress, SequencersAndGatesLiveAndDieOnHostThreadsWhileTheMessageLoopRuns)
{
    auto& context = getLinkContext();
    ASSERT_NE(context.block, nullptr);
    const auto& block = *context.block;
    const int rounds = stressRounds();

    Outcome outcome;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    for (int round = 0; round < rounds; ++round)
    {
        std::atomic<int> finished { 0 };
        std::vector<std::thread> hosts;
        for (int t = 0; t < kHostThreads; ++t)
            hosts.emplace_back([&, t] {
                hostThreadRound(static_cast<unsigned>(round * kHostThreads + t + 1), outcome);
                ++finished;
            });

        const bool done = pumpUntil([&] { return finished == kHostThreads; }, 600000);
        for (auto& host : hosts)
            host.join();
        ASSERT_TRUE(done) << "round " << round;
        pumpMessages(50); // calls queued for destroyed instances run out
    }
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    std::printf("[ figures ] %d rounds of %d sequencers and %d gates on %d host threads: %.1f s, %d saves\n", rounds,
                kNumSequencerSlots, kNumGateEntries, kHostThreads, seconds, outcome.saves.load());

    EXPECT_EQ(outcome.incompleteSaves.load(), 0);
    for (int i = 0; i < kNumSequencerSlots; ++i)
        EXPECT_EQ(linkLoad(block.slots[i].inUse), 0) << "slot " << i;
    for (int i = 0; i < kNumGateEntries; ++i)
        EXPECT_EQ(linkLoad(block.gates[i].inUse), 0) << "entry " << i;
    EXPECT_EQ(linkLoad(block.liveSequencerCount), 0);
    EXPECT_EQ(linkLoad(block.claimedGateCount), 0);
    EXPECT_TRUE(allCountersEven(block));
    EXPECT_EQ(linkLoad(block.writerLockOwner), 0u);
    EXPECT_EQ(linkLoad(block.writerLockDepth), 0u);
}
} // namespace
