#pragma once

// One measured run of a configuration at one block size: an audio thread
// processes every instance in turn, block after block, paced in real time
// at 48 kHz with a playing transport, while the message loop runs on the
// calling (main) thread. Each part's time is taken per block, and the CPU
// of the audio thread and of every module's message thread over the run.

#include "BenchSession.h"
#include "ThreadCpu.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct RunOptions
{
    int blockSize = 256;
    double warmupSeconds = 0.5;
    double seconds = 5.0;
    bool paced = true; // false: blocks back to back, for profilers
    double cycleSamples = 12000.0;
};

struct ModuleThreadCpu
{
    std::uint64_t messageNanos = 0;
    std::uint64_t timerNanos = 0;
};

struct RunResult
{
    int blockSize = 0;
    double wallSeconds = 0.0;
    double audioCpuSeconds = 0.0;
    int overruns = 0; // blocks that started after their deadline had passed
    std::array<int, numParts> instances {};
    std::vector<std::array<float, numParts>> partNanos; // per block
    std::array<std::vector<float>, numParts> callNanos; // per call of an instance, in the order made
    std::vector<std::uint8_t> cycleStart;               // per block: a pattern cycle starts in it
    std::map<std::string, ModuleThreadCpu> moduleThreads;
    std::uint64_t hostMainNanos = 0;
};

RunResult runBlocks(BenchSession& session, const RunOptions& options, const ThreadOwners& owners);

// Figures derived from a run.
struct RunFigures
{
    double audioCpuPercent = 0.0;
    std::array<double, numParts> nanosPerFrame {}; // per instance; negative when the part is empty
    // Median of one instance's calls over the baseline's: the steady cost of
    // a call, apart from the cold start a module meets after the thread woke
    // (which the mean spreads over fewer instances in a smaller part) and
    // from preemption by other processes.
    std::array<double, numParts> ratioToBaseline {};
    double corvaneP999Percent = 0.0; // sequencers and gates, of the block's budget
    double corvaneMaxPercent = 0.0;
    double wholeP999Percent = 0.0; // every instance, the baseline too
    double wholeMaxPercent = 0.0;
    int cycleStartBlocks = 0;
    int plainBlocks = 0;
    double cycleStartVsPlain = 0.0; // median Corvane block time, cycle starts over the others
    double cycleStartExtraMicrosPerLinkedGate = 0.0;
    std::map<std::string, double> messagePercent; // each module's message thread, % of one core
    std::map<std::string, double> timerPercent;
    double hostMainPercent = 0.0;
};

RunFigures summarise(const RunResult& run);
