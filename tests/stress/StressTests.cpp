// Many instances of both processors living and dying on several host threads
// at once, while the message loop runs on the main thread, as in a host on
// Linux whose own threads are not the module's message thread. Run under the
// sanitizer builds, where any memory error or data race fails it.
//
// A race whose window is a few microseconds shows on a loaded machine, where
// threads are preempted anywhere: the run confines the process to a few CPUs
// and keeps them busy with threads of plain work besides.
//
//   CORVANE_STRESS_ROUNDS  rounds (2 by default); each creates all 16
//                          sequencers and 64 gates the block has room for
//   CORVANE_STRESS_CPUS    how many of the CPUs the process may use it runs
//                          on (2 by default; 0 leaves them all)
//   CORVANE_STRESS_LOAD    threads of busy work on those CPUs besides the
//                          audio threads, which render without a pause
//                          (none by default)

#include "gate/CorvaneSendProcessor.h"
#include "platform/Platform.h"
#include "sequencer/engine/CorvaneMainProcessor.h"
#include "shared/link/BlockAccess.h"
#include "support/AllocationFaults.h"
#include "support/JuceTestSupport.h"
#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace
{
constexpr int kHostThreads = 4;
constexpr int kSequencersPerThread = kNumSequencerSlots / kHostThreads;
constexpr int kGatesPerThread = kNumGateEntries / kHostThreads;
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 256;

int setting(const char* name, int fallback, int lowest, int highest)
{
    const char* text = std::getenv(name);
    return std::clamp(text != nullptr && *text != 0 ? std::atoi(text) : fallback, lowest, highest);
}

// ---- a loaded machine ----------------------------------------------------------

std::vector<int> threadsOfThisProcess()
{
    std::vector<int> ids;
    if (DIR* dir = opendir("/proc/self/task"))
    {
        while (auto* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                ids.push_back(std::atoi(entry->d_name));
        closedir(dir);
    }
    return ids;
}

// Confines every thread of the process (and the threads they start) to
// `count` of the CPUs it may use, and gives them back the old set at the end.
class ScopedFewCpus
{
public:
    explicit ScopedFewCpus(int count)
    {
        CPU_ZERO(&previous);
        if (count <= 0 || sched_getaffinity(0, sizeof(previous), &previous) != 0)
            return;

        std::vector<int> allowed;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &previous))
                allowed.push_back(cpu);
        if (static_cast<int>(allowed.size()) <= count)
            return;

        // Which ones depends on the process, so parallel runs spread out.
        cpu_set_t few;
        CPU_ZERO(&few);
        const auto first = platform::currentProcessId() % allowed.size();
        for (int i = 0; i < count; ++i)
            CPU_SET(allowed[(first + static_cast<std::size_t>(i)) % allowed.size()], &few);
        apply(few);
        confined = true;
    }

    ~ScopedFewCpus()
    {
        if (confined)
            apply(previous);
    }

private:
    static void apply(const cpu_set_t& set)
    {
        for (const int thread : threadsOfThisProcess())
            sched_setaffinity(thread, sizeof(set), &set);
    }

    cpu_set_t previous;
    bool confined = false;
};

// Threads that keep the CPUs busy with plain work while they live.
class ScopedBusyThreads
{
public:
    explicit ScopedBusyThreads(int count)
    {
        for (int i = 0; i < count; ++i)
            threads.emplace_back([this] {
                std::uint64_t x = 1;
                while (running.load(std::memory_order_relaxed))
                    for (int j = 0; j < 10000; ++j)
                        x = x * 6364136223846793005ull + 1442695040888963407ull;
                sink.fetch_add(x, std::memory_order_relaxed);
            });
    }

    ~ScopedBusyThreads()
    {
        running = false;
        for (auto& thread : threads)
            thread.join();
    }

private:
    std::atomic<bool> running { true };
    std::atomic<std::uint64_t> sink { 0 };
    std::vector<std::thread> threads;
};

// ---- the host ------------------------------------------------------------------

// Every parameter of a sequencer's tree holds its value: a tick of the tree's
// own timer that came while the tree was still being built would have used
// up the parameter's first flush before the parameter had a place to go.
bool everyParameterHasItsValue(const juce::ValueTree& tree, juce::String& missing)
{
    int parameters = 0;
    for (const auto& child : tree)
        if (child.hasType("PARAM"))
        {
            ++parameters;
            if (! child.hasProperty("value"))
                missing << child["id"].toString() << " ";
        }
    return missing.isEmpty() && parameters == ParameterIndex::count;
}

bool everyParameterHasItsValue(CorvaneMainProcessor& processor, juce::String& missing)
{
    return everyParameterHasItsValue(processor.getParameterTree().copyState(), missing);
}

// A save a host can reopen: a "Parameters" tree, and for a sequencer every
// parameter's value in it.
bool isWholeState(const juce::MemoryBlock& state, bool sequencer)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    if (xml == nullptr || ! xml->hasTagName("Parameters"))
        return false;
    juce::String missing;
    return ! sequencer || everyParameterHasItsValue(juce::ValueTree::fromXml(*xml), missing);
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
    const bool sequencer;
    std::unique_ptr<juce::AudioProcessor> processor; // goes first

    explicit Track(bool isSequencer) : sequencer(isSequencer)
    {
        if (sequencer)
            processor = std::make_unique<CorvaneMainProcessor>();
        else
            processor = std::make_unique<CorvaneSendProcessor>();
        processor->enableAllBuses();
        processor->setPlayHead(&playHead);
        processor->addListener(&host);
    }

    void prepare() { processor->prepareToPlay(kSampleRate, kBlockSize); }

    // As a host's audio thread: automation reaches a sequencer's parameters
    // inside the callback (set, then announced, as JUCE's VST3 wrapper does).
    void render(std::mt19937& random)
    {
        if (sequencer && random() % 64 == 0)
        {
            const auto& parameters = processor->getParameters();
            auto* parameter = parameters[static_cast<int>(random() % static_cast<unsigned>(parameters.size()))];
            const auto value = static_cast<float>(random() % 1000) / 999.0f;
            parameter->setValue(value);
            parameter->sendValueChangedMessageToListeners(value);
        }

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

    // Some of a round's saves of each kind, for the next round to reopen.
    struct Saves
    {
        std::vector<juce::MemoryBlock> sequencers, gates;
    };

    void keep(bool sequencer, const juce::MemoryBlock& state)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        auto& kind = sequencer ? kept.sequencers : kept.gates;
        if (kind.size() < 32)
            kind.push_back(state);
    }

    Saves takeSaves()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(kept, {});
    }

private:
    std::mutex mutex;
    Saves kept;
};

// Saves on the calling thread; a host would store whatever comes back.
void save(Track& track, Outcome& outcome)
{
    juce::MemoryBlock state;
    track.processor->getStateInformation(state);
    ++outcome.saves;
    if (! isWholeState(state, track.sequencer))
        ++outcome.incompleteSaves;
    else
    {
        track.saved = state;
        if (outcome.saves % 4 == 0)
            outcome.keep(track.sequencer, state);
    }
}

void load(Track& track, const juce::MemoryBlock& state)
{
    if (state.getSize() > 0)
        track.processor->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
}

// One host thread's share of a round. Its tracks are created (some loaded
// before their first preparation, as a host reopening a project does), played
// on an audio thread of their own while the host saves and loads them and
// adds and removes short-lived tracks, and destroyed in a random order, some
// of them just after a load was handed to the message thread, some without
// ever being prepared.
void hostThreadRound(unsigned seed, Outcome& outcome, const Outcome::Saves& earlierSaves)
{
    std::mt19937 random(seed);
    const auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    const auto earlierSave = [&](const Track& track) -> const juce::MemoryBlock& {
        static const juce::MemoryBlock none;
        const auto& kind = track.sequencer ? earlierSaves.sequencers : earlierSaves.gates;
        return kind.empty() ? none : kind[random() % kind.size()];
    };

    std::vector<std::unique_ptr<Track>> tracks;
    for (int i = 0; i < kSequencersPerThread + kGatesPerThread; ++i)
    {
        tracks.push_back(std::make_unique<Track>(i < kSequencersPerThread));
        if (chance(15))
            load(*tracks.back(), earlierSave(*tracks.back())); // a project reopened: the state before the preparation
        if (chance(20))
            std::this_thread::yield();
    }

    for (auto& track : tracks)
        track->prepare();

    std::atomic<bool> playing { true };
    std::thread audio([&, audioSeed = random()] {
        std::mt19937 audioRandom(audioSeed);
        while (playing)
            for (auto& track : tracks)
                track->render(audioRandom);
    });

    for (int pass = 0; pass < 2; ++pass)
    {
        for (auto& track : tracks)
            save(*track, outcome);
        for (auto& track : tracks)
            if (chance(50))
                load(*track, track->saved);
    }

    // A track added and removed at once while the others play (a host asking
    // for a description, an undone insert), loaded or not, prepared or not.
    {
        Track passing(chance(50));
        if (chance(50))
            load(passing, earlierSave(passing));
        if (chance(50))
            passing.prepare();
    }

    playing = false;
    audio.join();

    // A copy of a live track, as a host duplicates one; it finds the block full.
    {
        const auto& original = *tracks[random() % tracks.size()];
        Track copy(original.sequencer);
        load(copy, original.saved);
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

bool allCountersEven(const SharedLinkBlock& block)
{
    const auto even = [](const std::uint32_t& counter) { return (linkLoad(counter) & 1u) == 0; };
    for (const auto& slot : block.slots)
        if (! (even(slot.shapeCounter) && even(slot.nameCounter) && even(slot.snapshotCounter)
               && even(slot.valuesCounter) && even(slot.overridesCounter)))
            return false;
    for (const auto& entry : block.gates)
        if (! even(entry.nameCounter))
            return false;
    return true;
}

bool objectExists(const std::string& name)
{
    for (const auto& n : platform::listSharedMemoryObjects())
        if (n == name)
            return true;
    return false;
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
    const int rounds = setting("CORVANE_STRESS_ROUNDS", 2, 1, 1000000);
    const ScopedFewCpus fewCpus(setting("CORVANE_STRESS_CPUS", 2, 0, CPU_SETSIZE));
    const ScopedBusyThreads load(setting("CORVANE_STRESS_LOAD", 0, 0, 64));
    const auto objectName = makeSharedObjectName(kSharedBlockTag);

    Outcome outcome;
    Outcome::Saves earlierSaves;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    for (int round = 0; round < rounds; ++round)
    {
        std::atomic<int> finished { 0 };
        std::vector<std::thread> hosts;
        for (int t = 0; t < kHostThreads; ++t)
            hosts.emplace_back([&, t] {
                hostThreadRound(static_cast<unsigned>(round * kHostThreads + t + 1), outcome, earlierSaves);
                ++finished;
            });

        const bool done = pumpUntil([&] { return finished == kHostThreads; }, 600000);
        for (auto& host : hosts)
            host.join();
        ASSERT_TRUE(done) << "round " << round;
        pumpMessages(50); // calls queued for destroyed instances run out

        // Every instance is gone: the block they shared was given back whole
        // and given up, and its object removed. It stays mapped here until
        // the next round's first instance maps a fresh one.
        const auto* block = getLinkContext().block;
        ASSERT_NE(block, nullptr);
        for (int i = 0; i < kNumSequencerSlots; ++i)
            EXPECT_EQ(linkLoad(block->slots[i].inUse), 0) << "round " << round << ", slot " << i;
        for (int i = 0; i < kNumGateEntries; ++i)
            EXPECT_EQ(linkLoad(block->gates[i].inUse), 0) << "round " << round << ", entry " << i;
        EXPECT_EQ(linkLoad(block->liveSequencerCount), 0);
        EXPECT_EQ(linkLoad(block->claimedGateCount), 0);
        EXPECT_TRUE(allCountersEven(*block));
        EXPECT_EQ(linkLoad(block->writerLockOwner), 0u);
        EXPECT_EQ(linkLoad(block->writerLockDepth), 0u);
        EXPECT_EQ(linkLoad(block->userCount), kBlockGivenUp) << "round " << round;
        EXPECT_FALSE(objectExists(objectName)) << "round " << round;

        earlierSaves = outcome.takeSaves();
    }
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    std::printf("[ figures ] %d rounds of %d sequencers and %d gates on %d host threads: %.1f s, %d saves\n", rounds,
                kNumSequencerSlots, kNumGateEntries, kHostThreads, seconds, outcome.saves.load());

    EXPECT_EQ(outcome.incompleteSaves.load(), 0);
}
} // namespace
