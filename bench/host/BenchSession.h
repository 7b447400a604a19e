#pragma once

// The plug-ins of one benchmark configuration, loaded from the built bundles
// through JUCE's VST3 hosting into this process as a host loads a project:
// each instance is created and given its saved state at once, sequencers
// first, then gates whose states name their sequencer and row. Three gates
// per sequencer are linked that way; the others are saved unlinked. One
// trivial gain instance per Corvane instance is the same-run baseline.
// Message thread only.

#include "ThreadCpu.h"

#include "shared/link/SharedBlockUser.h"
#include "support/HostedPlugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

struct BundlePaths
{
    juce::String sequencer;
    juce::String gate;
    juce::String baseline;
};

// How long a pattern cycle is (the sequencer's step count and grid step),
// and whether its rows are drawn anew every cycle (auto-randomised rows).
struct BenchPattern
{
    const char* label;
    int steps;
    int gridResolution; // parameter value: 0 = 1/64, 1 = 1/32, 2 = 1/16
    double stepBeats;
    bool rowsPerCycle = false;
};

inline constexpr double kBenchSampleRate = 48000.0;
inline constexpr double kBenchTempo = 120.0;
inline constexpr int kGatesLinkedPerSequencer = 3;

// Samples from one cycle start to the next.
inline double cycleSamples(const BenchPattern& pattern)
{
    return pattern.steps * pattern.stepBeats * 60.0 / kBenchTempo * kBenchSampleRate;
}

// The host's transport, playing at 120 BPM from the sample position the
// audio thread sets before each block; every instance reads the same one.
class BenchPlayHead : public juce::AudioPlayHead
{
public:
    std::atomic<std::int64_t> samplePosition { 0 };

    juce::Optional<PositionInfo> getPosition() const override;
};

enum Part
{
    sequencers,
    linkedGates,
    unlinkedGates,
    baseline,
    numParts
};

inline constexpr const char* kModuleSequencer = "Corvane Free";
inline constexpr const char* kModuleGate = "Corvane Gate";
inline constexpr const char* kModuleBaseline = "trivial gain";

struct Track
{
    HostedPlugin plugin;
    juce::AudioBuffer<float> buffer;
};

class BenchSession
{
public:
    BenchSession(BundlePaths bundlePaths, ThreadOwners& threadOwners);
    ~BenchSession();

    // Scans the three bundles and keeps a saved state of a fresh sequencer and
    // gate as templates for the project states. Claims each module's threads.
    bool describeModules(juce::String& error);

    bool load(int numSequencers, int numGates, const BenchPattern& pattern, juce::String& error);
    void unload();

    // Sets the step count, grid step and automatic rows of every sequencer
    // through its host parameters, as automation does; they take effect in
    // the next blocks.
    void automatePattern(const BenchPattern& pattern);

    // True when every sequencer's slot publishes the pattern and every gate
    // that was saved linked is assigned to its sequencer's row.
    bool isProjectInPlace(const BenchPattern& pattern, juce::String& problem) const;

    void prepare(int blockSize);

    std::array<std::vector<Track*>, numParts> parts;
    BenchPlayHead playHead;

private:
    struct SavedId
    {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
    };

    struct LinkPlan
    {
        SavedId gate;
        SavedId sequencer;
        int row = -1;
    };

    bool addTrack(Part part, const juce::PluginDescription& description, const juce::MemoryBlock* state,
                  juce::String& error);
    juce::MemoryBlock sequencerState(int index, SavedId id, const BenchPattern& pattern,
                                     const std::vector<LinkPlan>& links) const;
    juce::MemoryBlock gateState(int index, SavedId id, const LinkPlan* link) const;
    static SavedId freshId();

    // The session reads the block the plug-ins share as one of its users:
    // from before the first instance until after the last, it is the block
    // they join (the last instance to go would otherwise give it up).
    SharedBlockUser observer { getLinkContext() };

    BundlePaths paths;
    ThreadOwners& owners;
    std::array<std::unique_ptr<juce::PluginDescription>, 3> descriptions;
    std::unique_ptr<juce::XmlElement> sequencerHost, sequencerTemplate, gateHost, gateTemplate;
    std::vector<std::unique_ptr<Track>> tracks;
    std::vector<SavedId> sequencerIds;
    std::vector<LinkPlan> links;
    int preparedBlockSize = 0;
};
