// The plug-ins as a host runs them. Corvane Free and Corvane Gate are loaded
// from their built bundles through JUCE's VST3 hosting into this process, as
// a restored project: 1+1, 1+8, 4+32 and 16+64 sequencers and gates, three
// gates linked to each sequencer. A trivial gain module built alongside gives
// the same run's baseline, one instance per Corvane instance. An audio thread
// processes every instance in turn, paced in real time at 48 kHz, while the
// message loop runs on the main thread.
//
// Printed per configuration and block size (64, 256, 1024 samples): CPU of
// the audio thread, each part's ns per frame and instance and its ratio to the
// baseline, the 99.9th percentile and the maximum of the block time against
// the block's budget, blocks in which a pattern cycle starts against the
// others, and each module's message-thread CPU. On Linux every JUCE plug-in
// module runs a message thread of its own, so that CPU is read per thread
// from the scheduler's account while all modules stay loaded. Figures only;
// nothing is asserted about time.
//
//   corvane_host_bench            the full run (several minutes)
//   corvane_host_bench --short    a short run that prints the ratios only
// Options: --configs=1+1,16+64  --blocks=64,256  --seconds=S  --warmup=S
//          --patterns=short|single|rows|all  --no-save (no host save after the
//          largest configuration)  --unpaced (blocks back to back, for profilers)

#include "AudioRun.h"
#include "BenchSession.h"
#include "ThreadCpu.h"

#include "support/JuceTestSupport.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace
{
struct Configuration
{
    int sequencers;
    int gates;
};

// A cycle every 12000 samples (250 ms), and one every 1500 (31 ms), where
// two blocks of 1024 samples in three hold a cycle start; then the first
// again with its rows drawn anew every cycle, which every gate computes.
const BenchPattern kShortCycle { "4 steps of 1/32", 4, 1, 0.125 };
const BenchPattern kSingleStep { "1 step of 1/64", 1, 0, 0.0625 };
const BenchPattern kRowsPerCycle { "4 steps of 1/32, rows drawn anew every cycle", 4, 1, 0.125, true };

struct Options
{
    bool shortRun = false;
    bool save = true; // the full run saves the project once, after its largest configuration
    bool paced = true;
    std::vector<Configuration> configurations { { 1, 1 }, { 1, 8 }, { 4, 32 }, { 16, 64 } };
    std::vector<int> blockSizes { 64, 256, 1024 };
    std::vector<const BenchPattern*> patterns { &kShortCycle, &kSingleStep, &kRowsPerCycle };
    double seconds = 6.0;
    double warmupSeconds = 0.5;
};

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size())
    {
        const auto end = std::min(text.find(separator, start), text.size());
        if (end > start)
            parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool parseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const auto value = arg.substr(std::min(arg.size(), arg.find('=') + 1));
        if (arg == "--short")
        {
            options.shortRun = true;
            options.save = false;
            options.seconds = 1.2;
            options.warmupSeconds = 0.3;
            options.patterns = { &kShortCycle };
        }
        else if (arg == "--no-save")
            options.save = false;
        else if (arg == "--unpaced")
            options.paced = false;
        else if (arg.rfind("--configs=", 0) == 0)
        {
            options.configurations.clear();
            for (const auto& c : split(value, ','))
            {
                const auto counts = split(c, '+');
                if (counts.size() != 2)
                    return false;
                options.configurations.push_back({ std::stoi(counts[0]), std::stoi(counts[1]) });
            }
        }
        else if (arg.rfind("--blocks=", 0) == 0)
        {
            options.blockSizes.clear();
            for (const auto& b : split(value, ','))
                options.blockSizes.push_back(std::stoi(b));
        }
        else if (arg.rfind("--seconds=", 0) == 0)
            options.seconds = std::stod(value);
        else if (arg.rfind("--warmup=", 0) == 0)
            options.warmupSeconds = std::stod(value);
        else if (arg.rfind("--patterns=", 0) == 0)
        {
            if (value == "short")
                options.patterns = { &kShortCycle };
            else if (value == "single")
                options.patterns = { &kSingleStep };
            else if (value == "rows")
                options.patterns = { &kRowsPerCycle };
            else if (value == "all")
                options.patterns = { &kShortCycle, &kSingleStep, &kRowsPerCycle };
            else
                return false;
        }
        else
            return false;
    }
    return true;
}

std::string configName(const Configuration& c) { return std::to_string(c.sequencers) + "+" + std::to_string(c.gates); }

std::string figure(double value, const char* format = "%.2f")
{
    if (value < 0.0)
        return "-";
    char text[32];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

std::string signedFigure(double value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f", value);
    return text;
}

double messageRatio(const RunFigures& f, const char* module)
{
    const double base = f.messagePercent.count(kModuleBaseline) != 0 ? f.messagePercent.at(kModuleBaseline) : 0.0;
    return base > 0.0 && f.messagePercent.count(module) != 0 ? f.messagePercent.at(module) / base : -1.0;
}

struct Column
{
    const char* header;
    int width;
};

const std::vector<Column> kFullColumns {
    { "config", -6 }, { "block", 5 }, { "cpu%", 6 },  { "seq", 8 },    { "linked", 8 },  { "unlinkd", 8 },
    { "base", 8 },    { "seq/b", 6 }, { "lnk/b", 6 }, { "unl/b", 6 },  { "c.p999", 7 },  { "c.max", 7 },
    { "a.p999", 7 },  { "a.max", 7 }, { "late", 5 },  { "cycles", 9 }, { "cyc/pln", 7 }, { "us/gt", 6 },
    { "mFree", 6 },   { "mGate", 6 }, { "mBase", 6 }, { "F/b", 5 },    { "G/b", 5 },     { "tFree", 6 },
    { "tGate", 6 },   { "host", 5 },
};

const std::vector<Column> kShortColumns {
    { "config", -6 },   { "block", 5 },        { "seq/base", 9 },    { "linked/b", 9 },
    { "unlinkd/b", 9 }, { "cycle/plain", 11 }, { "msg Free/b", 11 }, { "msg Gate/b", 11 },
};

void printCells(const std::vector<Column>& columns, const std::vector<std::string>& cells)
{
    for (std::size_t i = 0; i < columns.size() && i < cells.size(); ++i)
        std::printf("%s%*s", i == 0 ? "" : " ", columns[i].width, cells[i].c_str());
    std::printf("\n");
}

void printHeader(const Options& options)
{
    const auto& columns = options.shortRun ? kShortColumns : kFullColumns;
    std::vector<std::string> headers;
    for (const auto& column : columns)
        headers.emplace_back(column.header);
    printCells(columns, headers);
}

void printRow(const Options& options, const Configuration& c, const RunResult& run, const RunFigures& f)
{
    const auto ratio = [](double r) { return figure(r); };
    const bool cyclesApart = f.plainBlocks > 0 && f.cycleStartBlocks > 0;
    const auto cycleRatio = cyclesApart ? ratio(f.cycleStartVsPlain) : std::string("-");

    if (options.shortRun)
    {
        printCells(kShortColumns,
                   { configName(c), std::to_string(run.blockSize), ratio(f.ratioToBaseline[sequencers]),
                     ratio(f.ratioToBaseline[linkedGates]), ratio(f.ratioToBaseline[unlinkedGates]), cycleRatio,
                     ratio(messageRatio(f, kModuleSequencer)), ratio(messageRatio(f, kModuleGate)) });
        return;
    }

    const auto tenth = [](double v) { return figure(v, "%.1f"); };
    const auto percentOf = [&](const std::map<std::string, double>& m, const char* module) {
        return m.count(module) != 0 ? tenth(m.at(module)) : std::string("-");
    };
    printCells(kFullColumns,
               { configName(c),
                 std::to_string(run.blockSize),
                 tenth(f.audioCpuPercent),
                 tenth(f.nanosPerFrame[sequencers]),
                 tenth(f.nanosPerFrame[linkedGates]),
                 tenth(f.nanosPerFrame[unlinkedGates]),
                 tenth(f.nanosPerFrame[baseline]),
                 ratio(f.ratioToBaseline[sequencers]),
                 ratio(f.ratioToBaseline[linkedGates]),
                 ratio(f.ratioToBaseline[unlinkedGates]),
                 tenth(f.corvaneP999Percent),
                 tenth(f.corvaneMaxPercent),
                 tenth(f.wholeP999Percent),
                 tenth(f.wholeMaxPercent),
                 std::to_string(run.overruns),
                 std::to_string(f.cycleStartBlocks) + "/" + std::to_string(f.cycleStartBlocks + f.plainBlocks),
                 cycleRatio,
                 cyclesApart ? signedFigure(f.cycleStartExtraMicrosPerLinkedGate) : std::string("-"),
                 percentOf(f.messagePercent, kModuleSequencer),
                 percentOf(f.messagePercent, kModuleGate),
                 percentOf(f.messagePercent, kModuleBaseline),
                 ratio(messageRatio(f, kModuleSequencer)),
                 ratio(messageRatio(f, kModuleGate)),
                 percentOf(f.timerPercent, kModuleSequencer),
                 percentOf(f.timerPercent, kModuleGate),
                 tenth(f.hostMainPercent) });
}

void printLegend()
{
    std::printf("Columns: cpu%% = audio thread CPU time over wall time (%% of one core); seq, linked, unlinkd, base =\n"
                "mean ns per frame and instance of the sequencers, the linked gates, the unlinked gates and the\n"
                "trivial gain baseline; seq/b, lnk/b, unl/b = a call's median time over the baseline's (the steady\n"
                "cost of a call, apart from the cold start after the thread wakes and from preemption); c.p999,\n"
                "c.max = 99.9th percentile and maximum of the time all Corvane instances took in one block, %% of the\n"
                "block's budget (a.* = every instance, the baseline too); late = blocks that started after their\n"
                "deadline; cycles = blocks holding a pattern-cycle start / all blocks; cyc/pln = median Corvane time\n"
                "of those blocks over the others'; us/gt = extra microseconds per linked gate in them (medians);\n"
                "mFree, mGate, mBase = each module's message thread, %% of one core over the run; F/b, G/b = those\n"
                "over the baseline module's; tFree, tGate = the two modules' timer threads (the baseline has none);\n"
                "host = the host's main thread (message loop), %% of one core. The audio thread's CPU includes the\n"
                "host's own work: refilling every effect's input and JUCE's hosting of each call.\n");
}

void printModuleThreads(const ThreadOwners& owners)
{
    std::printf("Threads of each module (id, name):");
    for (const char* module : { kModuleSequencer, kModuleGate, kModuleBaseline })
    {
        std::printf("\n  %s:", module);
        for (const auto& thread : owners.threadsOf(module))
            if (threadCpuNanos(thread.tid) > 0)
                std::printf(" %d \"%s\"", thread.tid, thread.name.c_str());
    }
    std::printf("\n");
}

// A host saving its project from its main thread: every instance's state,
// the wall time of the call and what each module's message thread spent.
void hostSave(BenchSession& session, const ThreadOwners& owners)
{
    std::printf("\nHost save of every instance from the main thread:\n");
    const std::array<const char*, numParts> names { "sequencer", "linked gate", "unlinked gate", "baseline" };
    const std::array<const char*, numParts> modules { kModuleSequencer, kModuleGate, kModuleGate, kModuleBaseline };
    for (int part = 0; part < numParts; ++part)
    {
        const auto& tracks = session.parts[static_cast<std::size_t>(part)];
        if (tracks.empty())
            continue;
        ThreadCpuWindow messageThread(owners.messageThreadIds(modules[static_cast<std::size_t>(part)]));
        ThreadCpuWindow mainThread({ callingThreadId() });
        const auto start = std::chrono::steady_clock::now();
        std::size_t bytes = 0;
        for (auto* track : tracks)
        {
            juce::MemoryBlock state;
            track->plugin.instance->getStateInformation(state);
            bytes += state.getSize();
        }
        const double wallMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const double count = static_cast<double>(tracks.size());
        std::printf(
            "  %-13s %3zu: %.2f ms wall, %.2f ms module message-thread CPU, %.2f ms host-thread CPU, %zu bytes each\n",
            names[static_cast<std::size_t>(part)], tracks.size(), wallMs / count,
            static_cast<double>(messageThread.elapsedCpuNanos()) * 1e-6 / count,
            static_cast<double>(mainThread.elapsedCpuNanos()) * 1e-6 / count,
            static_cast<std::size_t>(static_cast<double>(bytes) / count));
    }
}

int runBench(const Options& options, const BundlePaths& paths)
{
    ThreadOwners owners;
    {
        // The host's own threads (its timer thread too) before any module's.
        struct Tick : juce::Timer
        {
            void timerCallback() override {}
        } tick;
        tick.startTimer(1);
        pumpMessages(20);
        owners.claimNewThreads("host");
    }

    BenchSession session(paths, owners);
    juce::String error;
    if (! session.describeModules(error))
    {
        std::printf("corvane_host_bench: %s\n", error.toRawUTF8());
        return 1;
    }

    std::printf("Corvane host benchmark (%s): 48 kHz, 120 BPM, playing; real-time paced: %s; %.1f s per run\n",
                options.shortRun ? "short" : "full", options.paced ? "yes" : "no", options.seconds);
    if (! options.shortRun)
        printLegend();
    else
        std::printf("Ratios to the trivial gain: a call's median time (sequencer, linked and unlinked gate); the\n"
                    "median Corvane time of blocks holding a pattern-cycle start over the other blocks'; each\n"
                    "module's message-thread CPU over the trivial module's.\n");
    bool threadsShown = options.shortRun;

    for (const auto* pattern : options.patterns)
    {
        std::printf("\nPattern %s: a cycle starts every %.0f samples\n", pattern->label, cycleSamples(*pattern));
        printHeader(options);

        for (const auto& c : options.configurations)
        {
            const auto loadStart = std::chrono::steady_clock::now();
            if (! session.load(c.sequencers, c.gates, *pattern, error))
            {
                std::printf("corvane_host_bench: %s: %s\n", configName(c).c_str(), error.toRawUTF8());
                return 1;
            }
            if (! options.shortRun)
                std::printf("(%s loaded and linked in %.1f s)\n", configName(c).c_str(),
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - loadStart).count());
            if (! std::exchange(threadsShown, true))
                printModuleThreads(owners);

            for (int blockSize : options.blockSizes)
            {
                RunOptions run;
                run.blockSize = blockSize;
                run.seconds = options.seconds;
                run.warmupSeconds = options.warmupSeconds;
                run.paced = options.paced;
                run.cycleSamples = cycleSamples(*pattern);
                const auto result = runBlocks(session, run, owners);
                printRow(options, c, result, summarise(result));
                std::fflush(stdout);
            }

            if (options.save && pattern == options.patterns.front() && &c == &options.configurations.back())
            {
                hostSave(session, owners);
                RunOptions run;
                run.seconds = options.seconds;
                run.warmupSeconds = options.warmupSeconds;
                run.paced = options.paced;
                run.cycleSamples = cycleSamples(*pattern);
                std::printf("After the save:\n");
                printHeader(options);
                const auto result = runBlocks(session, run, owners);
                printRow(options, c, result, summarise(result));
                std::printf("\n");
            }
        }
    }

    // Briefly, the largest configuration with a cycle start in almost every
    // block, and with rows drawn anew every cycle.
    if (options.shortRun)
    {
        const Configuration largest = options.configurations.back();
        for (const auto* pattern : { &kSingleStep, &kRowsPerCycle })
        {
            std::printf("\nPattern %s: a cycle starts every %.0f samples\n", pattern->label, cycleSamples(*pattern));
            printHeader(options);
            if (! session.load(largest.sequencers, largest.gates, *pattern, error))
            {
                std::printf("corvane_host_bench: %s\n", error.toRawUTF8());
                return 1;
            }
            RunOptions run;
            run.blockSize = options.blockSizes.front();
            run.seconds = options.seconds;
            run.warmupSeconds = options.warmupSeconds;
            run.cycleSamples = cycleSamples(*pattern);
            const auto result = runBlocks(session, run, owners);
            printRow(options, largest, result, summarise(result));
        }
    }

    session.unload();
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // lines appear as they are printed, also in a log

    Options options;
    if (! parseOptions(argc, argv, options))
    {
        std::printf("usage: corvane_host_bench [--short] [--configs=S+G,...] [--blocks=N,...] [--seconds=S]\n"
                    "       [--warmup=S] [--patterns=short|single|rows|all] [--no-save] [--unpaced]\n");
        return 2;
    }

    // The modules' settings and preferences go to a folder of their own.
    ScopedTempConfigHome configHome;
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = runBench(options, { CORVANE_FREE_VST3_PATH, CORVANE_GATE_VST3_PATH, CORVANE_BENCH_GAIN_VST3_PATH });
        juce::DeletedAtShutdown::deleteAll();
    }
    return result;
}
