#pragma once

// The sequencer's host parameters, one row each. A row holds everything
// about its parameter: what a host sees (id, name, range, default; a
// parameter's position in the layout is its row's index), how a value
// reaches the model (its kind and the model member it sets), and how the
// model keeps that member in its saved "Sequencer" tree (key and the value
// when the key is absent). The layout (ParameterLayout.cpp), the carrying of
// values into the model (SequencerParameters.cpp), the saved tree
// (SequencerModelState.cpp), and the parameter list of the manual and the
// tests all read this table: adding a parameter is adding its row, and its
// member to SequencerModel::Fields.
//
// Threads: constant data, any thread.

#include "SequencerModel.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <variant>

// How a parameter's value reaches the model. Values are first brought into
// the row's range; "on" means above 0.5, "whole" truncated toward zero.
enum class ParameterKind : std::uint8_t
{
    unit,         // a 0..1 setting stored as it is; any thread
    whole,        // a whole-number setting; any thread
    fadeIn,       // the fades, with their sum rule (the member is the effective fade); any thread
    fadeOut,      //
    rangeMinimum, // one end of a range, held against the other end (`otherEnd`); any thread
    rangeMaximum, //
    onOff,        // a switch; message thread, then `afterChange`
    laneCount,    // a lane's step count: resizes the lane, the linked counts follow; message thread
    linkCounts,   // the step counts' link; message thread
    seed,         // an integer parameter; 0 takes the model's seed; carried in with all values only
};

// What follows a switch's change on the message thread.
enum class AfterChange : std::uint8_t
{
    nothing,
    allowRepeatsChanged,
    includeSilenceChanged,
    autoRowsChanged, // the rows are republished when per-cycle rows start or stop
};

using ModelFields = SequencerModel::Fields;

// The model member a parameter sets, which the saved tree also holds.
using ModelMember = std::variant<std::atomic<float> ModelFields::*, std::atomic<std::int32_t> ModelFields::*,
                                 std::atomic<bool> ModelFields::*, std::atomic<std::uint32_t> ModelFields::*>;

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

    ParameterKind kind;
    ModelMember member;
    // The member's key in the saved "Sequencer" tree, and its value when a
    // saved tree lacks the key (none for a seed: the model's stays).
    const char* stateKey;
    float stateDefault;
    AfterChange afterChange = AfterChange::nothing;
    // A range end's other end.
    std::atomic<float> ModelFields::*otherEnd = nullptr;
};

inline constexpr int kMaxSeedParameterValue = 2147483647;

namespace ParameterRows
{
using K = ParameterKind;
using F = ModelFields;
constexpr float kSeedMaximum = static_cast<float>(kMaxSeedParameterValue);

// clang-format off
inline constexpr std::array parameterTable {
// id, name, minimum, maximum, interval, default, skew centre, meta; kind, model member; saved key, saved
// default; what follows a switch's change, or a range end's other end.
    ParameterDefinition { "stepFadeIn",            "Fade In",                0.0f, 1.0f,         0.01f, 0.0f,  0.0f,  false, K::fadeIn,       &F::fadeInNorm,            "fadeInNorm",            0.05f },
    ParameterDefinition { "stepFadeOut",           "Fade Out",               0.0f, 1.0f,         0.01f, 0.0f,  0.0f,  false, K::fadeOut,      &F::fadeOutNorm,           "fadeOutNorm",           0.1f },
    ParameterDefinition { "stepFadeInCurve",       "Fade In Curve",          0.0f, 1.0f,         0.01f, 0.5f,  0.0f,  false, K::unit,         &F::fadeInCurve,           "fadeInCurve",           0.5f },
    ParameterDefinition { "stepFadeOutCurve",      "Fade Out Curve",         0.0f, 1.0f,         0.01f, 0.5f,  0.0f,  false, K::unit,         &F::fadeOutCurve,          "fadeOutCurve",          0.5f },
    ParameterDefinition { "gateRangeMin",          "Gate Range Min",         0.0f, 1.0f,         0.01f, 0.0f,  0.0f,  false, K::rangeMinimum, &F::gateRangeMin,          "gateRangeMin",          0.0f, AfterChange::nothing, &F::gateRangeMax },
    ParameterDefinition { "gateRangeMax",          "Gate Range Max",         0.0f, 1.0f,         0.01f, 1.0f,  0.0f,  false, K::rangeMaximum, &F::gateRangeMax,          "gateRangeMax",          1.0f, AfterChange::nothing, &F::gateRangeMin },
    ParameterDefinition { "volumeRangeMin",        "Volume Range Min",       0.0f, 1.0f,         0.01f, 0.0f,  0.0f,  false, K::rangeMinimum, &F::volumeRangeMin,        "volumeRangeMin",        0.0f, AfterChange::nothing, &F::volumeRangeMax },
    ParameterDefinition { "volumeRangeMax",        "Volume Range Max",       0.0f, 1.0f,         0.01f, 1.0f,  0.0f,  false, K::rangeMaximum, &F::volumeRangeMax,        "volumeRangeMax",        1.0f, AfterChange::nothing, &F::volumeRangeMin },
    ParameterDefinition { "randomizeGateBias",     "Gate Bias",              0.0f, 1.0f,         0.01f, 0.5f,  0.0f,  false, K::unit,         &F::randomizeGateBias,     "randomizeGateBias",     0.5f },
    ParameterDefinition { "randomizeGateSpread",   "Gate Spread",            0.0f, 1.0f,         0.01f, 0.0f,  0.0f,  false, K::unit,         &F::randomizeGateSpread,   "randomizeGateSpread",   0.0f },
    ParameterDefinition { "autoRandomizeGate",     "Autorandomize Gate",     0.0f, 1.0f,         1.0f,  0.0f,  0.0f,  false, K::onOff,        &F::autoRandomizeGate,     "autoRandomizeGate",     0.0f },
    ParameterDefinition { "randomizeVolumeBias",   "Volume Bias",            0.0f, 1.0f,         0.01f, 0.5f,  0.0f,  false, K::unit,         &F::randomizeVolumeBias,   "randomizeVolumeBias",   0.5f },
    ParameterDefinition { "randomizeVolumeSpread", "Volume Spread",          0.0f, 1.0f,         0.01f, 0.0f,  0.0f,  false, K::unit,         &F::randomizeVolumeSpread, "randomizeVolumeSpread", 0.0f },
    ParameterDefinition { "autoRandomizeVolume",   "Autorandomize Volume",   0.0f, 1.0f,         1.0f,  0.0f,  0.0f,  false, K::onOff,        &F::autoRandomizeVolume,   "autoRandomizeVolume",   0.0f },
    ParameterDefinition { "allowRepeats",          "Allow Repeats",          0.0f, 1.0f,         1.0f,  0.0f,  0.0f,  false, K::onOff,        &F::allowRepeats,          "allowRepeats",          1.0f, AfterChange::allowRepeatsChanged },
    ParameterDefinition { "includeSilence",        "Include Silence",        0.0f, 1.0f,         1.0f,  1.0f,  0.0f,  false, K::onOff,        &F::includeSilence,        "includeSilence",        1.0f, AfterChange::includeSilenceChanged },
    ParameterDefinition { "autoRandomize",         "Auto Randomize",         0.0f, 1.0f,         1.0f,  0.0f,  0.0f,  false, K::onOff,        &F::autoRandomize,         "autoRandomize",         0.0f, AfterChange::autoRowsChanged },
    ParameterDefinition { "lockRows",              "Lock Rows",              0.0f, 1.0f,         1.0f,  0.0f,  0.0f,  false, K::onOff,        &F::rowsLocked,            "rowsLocked",            0.0f, AfterChange::autoRowsChanged },
    ParameterDefinition { "lockGates",             "Lock Gates",             0.0f, 1.0f,         1.0f,  0.0f,  0.0f,  false, K::onOff,        &F::gatesLocked,           "gatesLocked",           0.0f },
    ParameterDefinition { "lockVolumes",           "Lock Volumes",           0.0f, 1.0f,         1.0f,  0.0f,  0.0f,  false, K::onOff,        &F::volumesLocked,         "volumesLocked",         0.0f },
    ParameterDefinition { "gridResolution",        "Grid Resolution",        0.0f, 11.0f,        1.0f,  2.0f,  0.0f,  false, K::whole,        &F::gridResolution,        "gridResolution",        2.0f },
    ParameterDefinition { "gridModifier",          "Grid Modifier",          0.0f, 2.0f,         1.0f,  0.0f,  0.0f,  false, K::whole,        &F::gridModifier,          "gridModifier",          0.0f },
    ParameterDefinition { "numSteps",              "Number of Steps",        1.0f, 32.0f,        1.0f,  16.0f, 16.0f, true,  K::laneCount,    &F::numSteps,              "numSteps",              16.0f },
    ParameterDefinition { "numGateSteps",          "Number of Gate Steps",   1.0f, 32.0f,        1.0f,  16.0f, 16.0f, true,  K::laneCount,    &F::numGateSteps,          "numGateSteps",          16.0f },
    ParameterDefinition { "numVolumeSteps",        "Number of Volume Steps", 1.0f, 32.0f,        1.0f,  16.0f, 16.0f, true,  K::laneCount,    &F::numVolumeSteps,        "numVolumeSteps",        16.0f },
    ParameterDefinition { "linkNumSteps",          "Link Steps",             0.0f, 1.0f,         1.0f,  1.0f,  0.0f,  true,  K::linkCounts,   &F::linkNumSteps,          "linkNumSteps",          1.0f },
    ParameterDefinition { "rowSeed",               "Row Seed",               0.0f, kSeedMaximum, 1.0f,  0.0f,  0.0f,  false, K::seed,         &F::rowSeed,               "rowSeed",               0.0f },
    ParameterDefinition { "gateSeed",              "Gate Seed",              0.0f, kSeedMaximum, 1.0f,  0.0f,  0.0f,  false, K::seed,         &F::gateSeed,              "gateSeed",              0.0f },
    ParameterDefinition { "volumeSeed",            "Volume Seed",            0.0f, kSeedMaximum, 1.0f,  0.0f,  0.0f,  false, K::seed,         &F::volumeSeed,          "volumeSeed",            0.0f },
};
// clang-format on

// The row of `id`; naming one that is not there fails to compile where a
// constant is made of it.
constexpr int indexOf(std::string_view id)
{
    for (std::size_t i = 0; i < parameterTable.size(); ++i)
        if (id == parameterTable[i].id)
            return static_cast<int>(i);
    throw "no such parameter";
}

constexpr int countOfFloatParameters()
{
    int count = 0;
    for (const auto& p : parameterTable)
        count += p.kind != ParameterKind::seed ? 1 : 0;
    return count;
}
} // namespace ParameterRows

using ParameterRows::parameterTable;

// The float parameters (every kind but the seeds) come first, in rows
// 0..kNumTableParameters - 1; the seeds, integer parameters, after them.
inline constexpr int kNumTableParameters = ParameterRows::countOfFloatParameters();

// The parameters that code names, by their rows.
namespace ParameterIndex
{
inline constexpr int gridResolution = ParameterRows::indexOf("gridResolution");
inline constexpr int gridModifier = ParameterRows::indexOf("gridModifier");
inline constexpr int allowRepeats = ParameterRows::indexOf("allowRepeats");
inline constexpr int includeSilence = ParameterRows::indexOf("includeSilence");
inline constexpr int numSteps = ParameterRows::indexOf("numSteps");
inline constexpr int numGateSteps = ParameterRows::indexOf("numGateSteps");
inline constexpr int numVolumeSteps = ParameterRows::indexOf("numVolumeSteps");
inline constexpr int linkNumSteps = ParameterRows::indexOf("linkNumSteps");
inline constexpr int rowSeed = ParameterRows::indexOf("rowSeed");
inline constexpr int gateSeed = ParameterRows::indexOf("gateSeed");
inline constexpr int volumeSeed = ParameterRows::indexOf("volumeSeed");
inline constexpr int count = static_cast<int>(parameterTable.size());
} // namespace ParameterIndex

namespace ParameterRows
{
constexpr bool seedsComeLast()
{
    for (int i = 0; i < ParameterIndex::count; ++i)
        if ((i >= kNumTableParameters) != (parameterTable[static_cast<std::size_t>(i)].kind == ParameterKind::seed))
            return false;
    return true;
}
static_assert(seedsComeLast(), "the seed parameters come after the float parameters");

// Each kind's member has the type its values take.
constexpr bool membersFitTheirKinds()
{
    for (const auto& p : parameterTable)
    {
        const bool fits = [&p] {
            switch (p.kind)
            {
            case ParameterKind::unit:
            case ParameterKind::fadeIn:
            case ParameterKind::fadeOut: return std::holds_alternative<std::atomic<float> ModelFields::*>(p.member);
            case ParameterKind::rangeMinimum:
            case ParameterKind::rangeMaximum:
                return std::holds_alternative<std::atomic<float> ModelFields::*>(p.member) && p.otherEnd != nullptr;
            case ParameterKind::whole:
            case ParameterKind::laneCount:
                return std::holds_alternative<std::atomic<std::int32_t> ModelFields::*>(p.member);
            case ParameterKind::onOff:
            case ParameterKind::linkCounts: return std::holds_alternative<std::atomic<bool> ModelFields::*>(p.member);
            case ParameterKind::seed:
                return std::holds_alternative<std::atomic<std::uint32_t> ModelFields::*>(p.member);
            }
            return false;
        }();
        if (! fits || (p.afterChange != AfterChange::nothing && p.kind != ParameterKind::onOff))
            return false;
    }
    return true;
}
static_assert(membersFitTheirKinds(), "a parameter's model member has the type of its kind's values");
static_assert(ParameterIndex::gateSeed == ParameterIndex::rowSeed + 1
                  && ParameterIndex::volumeSeed == ParameterIndex::rowSeed + 2,
              "the seeds are row, gate, volume");
} // namespace ParameterRows
