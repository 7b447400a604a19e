/*
 * Runs a loaded bench session block by block on its own audio thread and turns the timings into
 * figures. runBlocks prepares the session, starts a thread that drives AudioThreadRun, and keeps
 * pumping the message loop on the calling thread until that thread reports it is done, so the
 * plugins' message-thread work goes on during the run. AudioThreadRun processes unmeasured warmup
 * blocks, then the measured blocks, pacing each one to a deadline one block period after the last
 * and writing per-part and per-call times into the RunResult. summarise reads only that result.
 */
#include "AudioRun.h"

#include "support/JuceTestSupport.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <time.h>
#include <unistd.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
// With the callgrind header present, stats are zeroed when the measured window opens and dumped
// when it closes, so a profile holds only measured blocks. Without it, both macros expand to
// nothing.
#define CORVANE_CALLGRIND_WINDOW_BEGIN() CALLGRIND_ZERO_STATS
#define CORVANE_CALLGRIND_WINDOW_END() CALLGRIND_DUMP_STATS_AT("measured window")
#else
#define CORVANE_CALLGRIND_WINDOW_BEGIN()
#define CORVANE_CALLGRIND_WINDOW_END()
#endif

namespace
{
constexpr float kInputLevel = 0.25f;

std::int64_t monotonicNanos()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    // Whole seconds are scaled to nanoseconds and the fraction added; a signed 64-bit count covers
    // far longer than any run.
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000ll + t.tv_nsec;
}

void sleepUntil(std::int64_t deadlineNanos)
{
    timespec t {};
    t.tv_sec = static_cast<time_t>(deadlineNanos / 1000000000ll);
    t.tv_nsec = static_cast<long>(deadlineNanos % 1000000000ll);
    // The deadline is absolute on the monotonic clock, so a retry after a signal interruption
    // (EINTR) sleeps only what is left. Any other return ends the loop.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR)
    {
    }
}

// A block that holds the first sample of a pattern cycle.
bool holdsCycleStart(std::int64_t firstSample, int blockSize, double cycleSamples)
{
    const auto cycleOf = [&](std::int64_t sample) { return std::floor(static_cast<double>(sample) / cycleSamples); };
    // Compares the cycle index of the block's last sample with that of the sample just before the
    // block. With cycleSamples 12000 and 256-sample blocks, a block at 11904 gives cycle 0 for
    // sample 11903 and cycle 1 for 12159, so true. The block at 0 also counts, since
    // floor(-1/12000) is -1.
    return cycleOf(firstSample + blockSize - 1) != cycleOf(firstSample - 1);
}

// Module threads measured over the run: each module's message and timer threads.
struct ModuleWindows
{
    std::string module;
    ThreadCpuWindow message;
    ThreadCpuWindow timer;
};

// Built in run() only after warmup, so each window's figures belong to the measured blocks.
std::vector<ModuleWindows> openModuleWindows(const ThreadOwners& owners)
{
    std::vector<ModuleWindows> windows;
    for (const char* module : { kModuleSequencer, kModuleGate, kModuleBaseline })
        windows.push_back({ module, ThreadCpuWindow(owners.messageThreadIds(module)),
                            ThreadCpuWindow(owners.timerThreadIds(module)) });
    return windows;
}

// Writes into the caller's RunResult from the audio thread. runBlocks reads that result only after
// joining the thread.
class AudioThreadRun
{
public:
    AudioThreadRun(BenchSession& s, const RunOptions& o, const ThreadOwners& w, RunResult& r)
        : session(s), options(o), owners(w), result(r)
    {
    }

    void run()
    {
        const int n = options.blockSize;
        // At 48 kHz and 256-sample blocks: 187.5 blocks a second, 0.5 s of warmup gives
        // ceil(93.75) = 94 blocks, 5 s gives 938 measured blocks, and the period is 5333333 ns.
        const double blocksPerSecond = kBenchSampleRate / n;
        const auto warmupBlocks = static_cast<std::int64_t>(std::ceil(options.warmupSeconds * blocksPerSecond));
        const auto measuredBlocks = static_cast<std::int64_t>(std::ceil(options.seconds * blocksPerSecond));
        const auto periodNanos = static_cast<std::int64_t>(std::llround(n / kBenchSampleRate * 1e9));

        // Sized up front so the measured loop does not reallocate. callNanos gets one slot per
        // instance per block.
        result.partNanos.assign(static_cast<std::size_t>(measuredBlocks), {});
        for (int part = 0; part < numParts; ++part)
            result.callNanos[static_cast<std::size_t>(part)].reserve(
                static_cast<std::size_t>(measuredBlocks) * session.parts[static_cast<std::size_t>(part)].size());
        result.cycleStart.assign(static_cast<std::size_t>(measuredBlocks), 0);

        std::int64_t sample = 0;
        // Each deadline is the previous one plus a period rather than now plus a period, so
        // oversleeping does not add up into drift.
        auto deadline = monotonicNanos();
        const auto pace = [&] {
            // Unpaced runs never sleep and never count late blocks.
            if (! options.paced)
                return;
            deadline += periodNanos;
            const auto now = monotonicNanos();
            if (now > deadline)
            {
                // Late: a device would have dropped out. Start again from now.
                ++lateBlocks;
                // Restarting from now keeps one late block from making the next blocks run back to
                // back to catch up.
                deadline = now;
                return;
            }
            sleepUntil(deadline);
        };

        for (std::int64_t b = 0; b < warmupBlocks; ++b, sample += n)
        {
            processBlock(sample, false, 0);
            pace();
        }

        // The figures of the measured window only; its first block starts on time.
        std::vector<ModuleWindows> windows = openModuleWindows(owners);
        ThreadCpuWindow hostMain({ static_cast<int>(getpid()) });
        // Late blocks from warmup are dropped so the count covers the measured window only.
        lateBlocks = 0;
        CORVANE_CALLGRIND_WINDOW_BEGIN();
        const auto wallStart = monotonicNanos();
        const auto cpuStart = callingThreadCpuNanos();
        // Pacing restarts from the window's start, not from warmup's last deadline.
        deadline = wallStart;

        for (std::int64_t b = 0; b < measuredBlocks; ++b, sample += n)
        {
            const auto index = static_cast<std::size_t>(b);
            result.cycleStart[index] = holdsCycleStart(sample, n, options.cycleSamples) ? 1 : 0;
            processBlock(sample, true, index);
            // No sleep after the last block, so the wall time ends when its processing does.
            if (b + 1 < measuredBlocks)
                pace();
        }

        const auto cpuEnd = callingThreadCpuNanos();
        const auto wallEnd = monotonicNanos();
        CORVANE_CALLGRIND_WINDOW_END();

        result.wallSeconds = static_cast<double>(wallEnd - wallStart) * 1e-9;
        result.audioCpuSeconds = static_cast<double>(cpuEnd - cpuStart) * 1e-9;
        result.overruns = lateBlocks;
        for (const auto& w : windows)
            result.moduleThreads[w.module] = { w.message.elapsedCpuNanos(), w.timer.elapsedCpuNanos() };
        result.hostMainNanos = hostMain.elapsedCpuNanos();
    }

private:
    void processBlock(std::int64_t sample, bool measured, std::size_t blockIndex)
    {
        // Plugins read this through the play head during their processBlock, which runs on this
        // same thread.
        session.playHead.samplePosition.store(sample, std::memory_order_relaxed);

        // Fresh input for every effect, as a host's tracks deliver it; not timed.
        for (int part : { linkedGates, unlinkedGates, baseline })
            for (auto* track : session.parts[static_cast<std::size_t>(part)])
                for (int c = 0; c < track->buffer.getNumChannels(); ++c)
                    juce::FloatVectorOperations::fill(track->buffer.getWritePointer(c), kInputLevel,
                                                      track->buffer.getNumSamples());

        // The parts take turns at going first: the first calls after the
        // thread wakes meet cold caches, and no part should always pay that.
        const int first = static_cast<int>(blocksProcessed++ % numParts);
        // Taken once and moved to each call's end, so every call is timed from the previous call's
        // end and the input fill above is left out.
        auto before = std::chrono::steady_clock::now();
        for (int k = 0; k < numParts; ++k)
        {
            // With the start rotated each block, block 0 runs parts 0, 1, 2… and block 1 starts at
            // part 1.
            const auto part = static_cast<std::size_t>((first + k) % numParts);
            float partNanos = 0.0f;
            for (auto* track : session.parts[part])
            {
                // Cleared before every call so no instance receives another's MIDI output.
                midi.clear();
                track->plugin.instance->processBlock(track->buffer, midi);
                const auto after = std::chrono::steady_clock::now();
                const float nanos = std::chrono::duration<float, std::nano>(after - before).count();
                before = after;
                partNanos += nanos;
                if (measured)
                    result.callNanos[part].push_back(nanos);
            }
            // The sum of this part's calls within the block, stored under the part's own index
            // whatever its place in the rotation.
            if (measured)
                result.partNanos[blockIndex][part] = partNanos;
        }
    }

    BenchSession& session;
    const RunOptions& options;
    const ThreadOwners& owners;
    RunResult& result;
    juce::MidiBuffer midi;
    // Counted only in paced runs.
    int lateBlocks = 0;
    std::int64_t blocksProcessed = 0;
};

template <typename T>
double percentile(std::vector<T> values, double fraction)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    // Nearest rank: index ceil(fraction·n) − 1, clamped to the end. With 938 values and 0.999, the
    // rank is ceil(937.06) = 938, which is the maximum. A median of 4 values takes rank 2, the
    // lower middle, with no averaging.
    const auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size())));
    return values[std::min(values.size() - 1, rank == 0 ? 0 : rank - 1)];
}

template <typename T>
double median(std::vector<T> values)
{
    return percentile(std::move(values), 0.5);
}
} // namespace

RunResult runBlocks(BenchSession& session, const RunOptions& options, const ThreadOwners& owners)
{
    RunResult result;
    result.blockSize = options.blockSize;
    for (int part = 0; part < numParts; ++part)
        result.instances[static_cast<std::size_t>(part)] =
            static_cast<int>(session.parts[static_cast<std::size_t>(part)].size());

    session.prepare(options.blockSize);
    // Every run starts the transport at sample 0.
    session.playHead.samplePosition = 0;

    std::atomic<bool> done { false };
    // Captures locals by reference; the join below keeps them alive for the thread's whole life.
    std::thread audio([&] {
        juce::Thread::setCurrentThreadName("bench audio");
        AudioThreadRun(session, options, owners, result).run();
        done = true;
    });

    // Message dispatch goes on in 10 ms slices while the audio thread works; the atomic flag is
    // the only thing the two threads share before the join.
    while (! done)
        pumpMessages(10);
    audio.join();
    return result;
}

RunFigures summarise(const RunResult& run)
{
    RunFigures f;
    const auto blocks = run.partNanos.size();
    // A run with no measured blocks or no wall time gives all-default figures.
    if (blocks == 0 || run.wallSeconds <= 0.0)
        return f;

    const double n = run.blockSize;
    // The real-time budget of one block: 256 samples at 48 kHz is 5333333 ns.
    const double budgetNanos = n / kBenchSampleRate * 1e9;
    f.audioCpuPercent = 100.0 * run.audioCpuSeconds / run.wallSeconds;

    for (int part = 0; part < numParts; ++part)
    {
        const auto p = static_cast<std::size_t>(part);
        double total = 0.0;
        for (const auto& block : run.partNanos)
            total += block[p];
        // Total part time over blocks × samples × instances. For example, 2e8 ns over 1000 blocks
        // of 256 with 4 instances is about 195 ns a frame. An empty part gets -1.
        f.nanosPerFrame[p] = run.instances[p] > 0 ? total / (static_cast<double>(blocks) * n * run.instances[p]) : -1.0;
    }
    // If the baseline made no calls, its median is 0 and every ratio becomes -1.
    const double baselineCall = median(run.callNanos[baseline]);
    for (int part = 0; part < numParts; ++part)
    {
        const auto p = static_cast<std::size_t>(part);
        f.ratioToBaseline[p] =
            ! run.callNanos[p].empty() && baselineCall > 0.0 ? median(run.callNanos[p]) / baselineCall : -1.0;
    }

    std::vector<double> corvane, whole, corvaneAtCycleStart, corvanePlain, linkedAtCycleStart, linkedPlain;
    for (std::size_t b = 0; b < blocks; ++b)
    {
        const auto& t = run.partNanos[b];
        // The Corvane figure is sequencers plus both gate parts; the whole figure adds the
        // baseline.
        const double c = t[sequencers] + t[linkedGates] + t[unlinkedGates];
        corvane.push_back(c);
        whole.push_back(c + t[baseline]);
        (run.cycleStart[b] != 0 ? corvaneAtCycleStart : corvanePlain).push_back(c);
        (run.cycleStart[b] != 0 ? linkedAtCycleStart : linkedPlain).push_back(t[linkedGates]);
    }
    f.corvaneP999Percent = 100.0 * percentile(corvane, 0.999) / budgetNanos;
    // blocks is non-zero here, so max_element has an element to return.
    f.corvaneMaxPercent = 100.0 * *std::max_element(corvane.begin(), corvane.end()) / budgetNanos;
    f.wholeP999Percent = 100.0 * percentile(whole, 0.999) / budgetNanos;
    f.wholeMaxPercent = 100.0 * *std::max_element(whole.begin(), whole.end()) / budgetNanos;

    f.cycleStartBlocks = static_cast<int>(corvaneAtCycleStart.size());
    f.plainBlocks = static_cast<int>(corvanePlain.size());
    // The comparison needs both kinds of block, or it stays 0.
    if (! corvaneAtCycleStart.empty() && ! corvanePlain.empty())
    {
        f.cycleStartVsPlain = median(corvaneAtCycleStart) / median(corvanePlain);
        // The difference of medians, in µs, spread over the linked gates. For example, 180000 ns
        // against 120000 ns with 30 linked gates gives 2 µs each.
        if (run.instances[linkedGates] > 0)
            f.cycleStartExtraMicrosPerLinkedGate =
                (median(linkedAtCycleStart) - median(linkedPlain)) / 1000.0 / run.instances[linkedGates];
    }

    for (const auto& [module, cpu] : run.moduleThreads)
    {
        // Thread CPU time over wall time, as a percentage of one core.
        f.messagePercent[module] = 100.0 * static_cast<double>(cpu.messageNanos) * 1e-9 / run.wallSeconds;
        f.timerPercent[module] = 100.0 * static_cast<double>(cpu.timerNanos) * 1e-9 / run.wallSeconds;
    }
    f.hostMainPercent = 100.0 * static_cast<double>(run.hostMainNanos) * 1e-9 / run.wallSeconds;
    return f;
}
