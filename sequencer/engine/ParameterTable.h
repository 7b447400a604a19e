#pragma once

// The sequencer's host parameters. A parameter's position in the layout is
// its index: the table rows 0..25 in order, then the three seeds.

#include <array>

struct ParameterDefinition
{
    const char* id;
    const char* name;
    float minimum;
    float maximum;
    float interval;
    float defaultValue;
    float skewCentre; // value at the middle of the normalised range; 0 = linear
    bool meta;
};

namespace ParameterIndex
{
enum : int
{
    stepFadeIn,
    stepFadeOut,
    stepFadeInCurve,
    stepFadeOutCurve,
    gateRangeMin,
    gateRangeMax,
    volumeRangeMin,
    volumeRangeMax,
    randomizeGateBias,
    randomizeGateSpread,
    autoRandomizeGate,
    randomizeVolumeBias,
    randomizeVolumeSpread,
    autoRandomizeVolume,
    allowRepeats,
    includeSilence,
    autoRandomize,
    lockRows,
    lockGates,
    lockVolumes,
    gridResolution,
    gridModifier,
    numSteps,
    numGateSteps,
    numVolumeSteps,
    linkNumSteps,
    rowSeed,
    gateSeed,
    volumeSeed,
    count
};
} // namespace ParameterIndex

inline constexpr int kNumTableParameters = ParameterIndex::rowSeed;

inline constexpr std::array<ParameterDefinition, kNumTableParameters> parameterTable { {
    { "stepFadeIn", "Fade In", 0.0f, 1.0f, 0.01f, 0.0f, 0.0f, false },
    { "stepFadeOut", "Fade Out", 0.0f, 1.0f, 0.01f, 0.0f, 0.0f, false },
    { "stepFadeInCurve", "Fade In Curve", 0.0f, 1.0f, 0.01f, 0.5f, 0.0f, false },
    { "stepFadeOutCurve", "Fade Out Curve", 0.0f, 1.0f, 0.01f, 0.5f, 0.0f, false },
    { "gateRangeMin", "Gate Range Min", 0.0f, 1.0f, 0.01f, 0.0f, 0.0f, false },
    { "gateRangeMax", "Gate Range Max", 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, false },
    { "volumeRangeMin", "Volume Range Min", 0.0f, 1.0f, 0.01f, 0.0f, 0.0f, false },
    { "volumeRangeMax", "Volume Range Max", 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, false },
    { "randomizeGateBias", "Gate Bias", 0.0f, 1.0f, 0.01f, 0.5f, 0.0f, false },
    { "randomizeGateSpread", "Gate Spread", 0.0f, 1.0f, 0.01f, 0.0f, 0.0f, false },
    { "autoRandomizeGate", "Autorandomize Gate", 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, false },
    { "randomizeVolumeBias", "Volume Bias", 0.0f, 1.0f, 0.01f, 0.5f, 0.0f, false },
    { "randomizeVolumeSpread", "Volume Spread", 0.0f, 1.0f, 0.01f, 0.0f, 0.0f, false },
    { "autoRandomizeVolume", "Autorandomize Volume", 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, false },
    { "allowRepeats", "Allow Repeats", 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, false },
    { "includeSilence", "Include Silence", 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, false },
    { "autoRandomize", "Auto Randomize", 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, false },
    { "lockRows", "Lock Rows", 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, false },
    { "lockGates", "Lock Gates", 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, false },
    { "lockVolumes", "Lock Volumes", 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, false },
    { "gridResolution", "Grid Resolution", 0.0f, 11.0f, 1.0f, 2.0f, 0.0f, false },
    { "gridModifier", "Grid Modifier", 0.0f, 2.0f, 1.0f, 0.0f, 0.0f, false },
    { "numSteps", "Number of Steps", 1.0f, 32.0f, 1.0f, 16.0f, 16.0f, true },
    { "numGateSteps", "Number of Gate Steps", 1.0f, 32.0f, 1.0f, 16.0f, 16.0f, true },
    { "numVolumeSteps", "Number of Volume Steps", 1.0f, 32.0f, 1.0f, 16.0f, 16.0f, true },
    { "linkNumSteps", "Link Steps", 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, true },
} };

struct SeedParameterDefinition
{
    const char* id;
    const char* name;
};

inline constexpr std::array<SeedParameterDefinition, 3> kSeedParameters { {
    { "rowSeed", "Row Seed" },
    { "gateSeed", "Gate Seed" },
    { "volumeSeed", "Volume Seed" },
} };

inline constexpr int kMaxSeedParameterValue = 2147483647;
