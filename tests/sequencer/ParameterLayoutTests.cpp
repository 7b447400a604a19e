/*
 * Checks the parameter layout that createSequencerParameterLayout builds, by attaching it through
 * a JUCE AudioProcessorValueTreeState to a DummyProcessor and reading the parameters back by
 * index. One test pins each index's ID, display name, version hint and parameter type. Another
 * pins the defaults, the state's raw values, the meta and automatable flags, the step intervals
 * and the range ends. The third checks how normalised host values map onto real ones. The fixture
 * declares the processor before the state because members initialise in declaration order, and the
 * state adds its parameters to that processor.
 */
#include "sequencer/engine/ParameterLayout.h"
#include "sequencer/engine/ParameterTable.h"
#include "support/DummyProcessor.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace
{
struct ParameterLayoutFixture : ::testing::Test
{
    DummyProcessor processor;
    juce::AudioProcessorValueTreeState state { processor, nullptr, "Parameters", createSequencerParameterLayout() };

    juce::RangedAudioParameter& parameter(int index)
    {
        // Index order is the order in which the layout added its parameters. A parameter that is
        // not a RangedAudioParameter yields null here and fails the expectation below.
        auto* p = dynamic_cast<juce::RangedAudioParameter*>(processor.getParameters()[index]);
        EXPECT_NE(p, nullptr);
        return *p;
    }
};

TEST_F(ParameterLayoutFixture, IdsNamesAndOrder)
{
    const std::vector<std::pair<const char*, const char*>> expected {
        { "stepFadeIn", "Fade In" },
        { "stepFadeOut", "Fade Out" },
        { "stepFadeInCurve", "Fade In Curve" },
        { "stepFadeOutCurve", "Fade Out Curve" },
        { "gateRangeMin", "Gate Range Min" },
        { "gateRangeMax", "Gate Range Max" },
        { "volumeRangeMin", "Volume Range Min" },
        { "volumeRangeMax", "Volume Range Max" },
        { "randomizeGateBias", "Gate Bias" },
        { "randomizeGateSpread", "Gate Spread" },
        { "autoRandomizeGate", "Autorandomize Gate" },
        { "randomizeVolumeBias", "Volume Bias" },
        { "randomizeVolumeSpread", "Volume Spread" },
        { "autoRandomizeVolume", "Autorandomize Volume" },
        { "allowRepeats", "Allow Repeats" },
        { "includeSilence", "Include Silence" },
        { "autoRandomize", "Auto Randomize" },
        { "lockRows", "Lock Rows" },
        { "lockGates", "Lock Gates" },
        { "lockVolumes", "Lock Volumes" },
        { "gridResolution", "Grid Resolution" },
        { "gridModifier", "Grid Modifier" },
        { "numSteps", "Number of Steps" },
        { "numGateSteps", "Number of Gate Steps" },
        { "numVolumeSteps", "Number of Volume Steps" },
        { "linkNumSteps", "Link Steps" },
        { "rowSeed", "Row Seed" },
        { "gateSeed", "Gate Seed" },
        { "volumeSeed", "Volume Seed" },
    };

    // The literal 29, the table's length and ParameterIndex::count must all agree, so a new
    // parameter means extending the table and both numbers together.
    ASSERT_EQ(processor.getParameters().size(), 29);
    ASSERT_EQ(static_cast<int>(expected.size()), ParameterIndex::count);
    for (int i = 0; i < 29; ++i)
    {
        auto& p = parameter(i);
        EXPECT_EQ(p.paramID, expected[static_cast<std::size_t>(i)].first);
        // getName(100) allows up to 100 characters, more than any name in the table, so each name
        // is compared whole.
        EXPECT_EQ(p.getName(100), expected[static_cast<std::size_t>(i)].second);
        EXPECT_EQ(p.getVersionHint(), 1) << p.paramID;
        // Looking the ID up in the state must return the same object as the index does, so each ID
        // maps to exactly one parameter.
        EXPECT_EQ(state.getParameter(p.paramID), &p);
        // Indices below kNumTableParameters must be AudioParameterFloat. Indices from
        // kNumTableParameters to the end must be some other ranged type.
        EXPECT_EQ(i < kNumTableParameters, dynamic_cast<juce::AudioParameterFloat*>(&p) != nullptr) << p.paramID;
    }
    // Spot checks that the enumerators match the table: numSteps is index 22 and volumeSeed is the
    // last, 28.
    EXPECT_EQ(parameter(ParameterIndex::numSteps).paramID, "numSteps");
    EXPECT_EQ(parameter(ParameterIndex::volumeSeed).paramID, "volumeSeed");
}

TEST_F(ParameterLayoutFixture, DefaultsRangesAndMetaFlags)
{
    // Any ID not listed must default to 0. For instance, stepFadeIn expects 0.0f and
    // gridResolution expects 2.0f.
    const std::map<juce::String, float> nonZeroDefaults {
        { "stepFadeInCurve", 0.5f }, { "stepFadeOutCurve", 0.5f },  { "gateRangeMax", 1.0f },
        { "volumeRangeMax", 1.0f },  { "randomizeGateBias", 0.5f }, { "randomizeVolumeBias", 0.5f },
        { "includeSilence", 1.0f },  { "gridResolution", 2.0f },    { "numSteps", 16.0f },
        { "numGateSteps", 16.0f },   { "numVolumeSteps", 16.0f },   { "linkNumSteps", 1.0f },
    };
    const std::set<juce::String> meta { "numSteps", "numGateSteps", "numVolumeSteps", "linkNumSteps" };

    for (int i = 0; i < ParameterIndex::count; ++i)
    {
        auto& p = parameter(i);
        const auto found = nonZeroDefaults.find(p.paramID);
        const float expectedDefault = found != nonZeroDefaults.end() ? found->second : 0.0f;
        // getDefaultValue is normalised, so it is converted back to real units before comparing.
        // The next check reads the state's raw atomic, which holds the real value and starts at
        // the default.
        EXPECT_FLOAT_EQ(p.convertFrom0to1(p.getDefaultValue()), expectedDefault) << p.paramID;
        EXPECT_FLOAT_EQ(state.getRawParameterValue(p.paramID)->load(), expectedDefault) << p.paramID;
        // Exactly the four step-count parameters are meta parameters, and every parameter is
        // automatable.
        EXPECT_EQ(p.isMetaParameter(), meta.count(p.paramID) == 1) << p.paramID;
        EXPECT_TRUE(p.isAutomatable()) << p.paramID;
    }

    // An interval of 1 keeps these to whole numbers, while the fades step by 0.01.
    for (const char* id : { "gridResolution", "gridModifier", "numSteps", "linkNumSteps" })
        EXPECT_EQ(state.getParameter(id)->getNormalisableRange().interval, 1.0f) << id;
    EXPECT_FLOAT_EQ(state.getParameter("stepFadeIn")->getNormalisableRange().interval, 0.01f);
    EXPECT_EQ(state.getParameter("gridResolution")->getNormalisableRange().end, 11.0f);
    EXPECT_EQ(state.getParameter("gridModifier")->getNormalisableRange().end, 2.0f);

    // The seed spans 0 up to 2147483647, the largest signed 32-bit value.
    auto& seed = parameter(ParameterIndex::rowSeed);
    EXPECT_EQ(seed.getNormalisableRange().start, 0.0f);
    EXPECT_EQ(seed.getNormalisableRange().end, 2147483647.0f);
}

// Hosts store normalised values: the counts put 16 steps at the middle of the
// range, and everything else maps linearly.
TEST_F(ParameterLayoutFixture, CountsAreSkewedAroundSixteenStepsAndOthersAreLinear)
{
    // The counts span 1 to 32. With JUCE's skew, a value v normalises to ((v - 1) / 31)^skew. A
    // skew of log 0.5 / log(15 / 31) ≈ 0.95483 sends 16 to exactly 0.5.
    for (const char* id : { "numSteps", "numGateSteps", "numVolumeSteps" })
    {
        auto* p = state.getParameter(id);
        EXPECT_EQ(p->convertFrom0to1(0.5f), 16.0f) << id;
        EXPECT_EQ(p->convertFrom0to1(0.0f), 1.0f) << id;
        EXPECT_EQ(p->convertFrom0to1(1.0f), 32.0f) << id;
        EXPECT_NEAR(p->getNormalisableRange().skew, 0.95483f, 1e-5f) << id;
        EXPECT_NEAR(p->convertTo0to1(16.0f), 0.5f, 1e-6f) << id;
    }

    // Every other table parameter has skew 1, so the midpoint of its range normalises to 0.5. For
    // example, a range of 0 to 10 puts 5 at 0.5.
    for (int i = 0; i < kNumTableParameters; ++i)
    {
        auto& p = parameter(i);
        if (i == ParameterIndex::numSteps || i == ParameterIndex::numGateSteps || i == ParameterIndex::numVolumeSteps)
            continue;
        const auto& range = p.getNormalisableRange();
        EXPECT_EQ(range.skew, 1.0f) << p.paramID;
        EXPECT_FLOAT_EQ(range.convertTo0to1(range.start + (range.end - range.start) * 0.5f), 0.5f) << p.paramID;
    }
}
} // namespace
