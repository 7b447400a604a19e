/*
 * Tests that SequencerModel's saveToValueTree and loadFromValueTree keep every stored member,
 * write a fixed layout, and guard the model against absent, malformed or out-of-range input.
 * makeDistinctive moves each stored member away from its default, and expectSameStoredState
 * compares two models member by member, so a member that is dropped on save or on load shows up as
 * a mismatch. throughHost imitates a host keeping the state as binary XML, which turns every
 * property into text. expectWithinLimits lists the bounds that any load must leave in place, and
 * the clamping tests run it after every case.
 */
#include "sequencer/engine/ParameterTable.h"
#include "sequencer/engine/SequencerModel.h"
#include "shared/pattern/PatternMath.h"
#include "support/ModelSettings.h"
#include "support/SequencerModelTestAccess.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <type_traits>
#include <variant>

namespace
{
// A hostile input. A NaN double cannot be sent through JUCE's text form, so throughHost rewrites
// it first with withNonFiniteNumbersAsText.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A copy whose numbers that are not finite are text, as a foreign writer
// would leave them: JUCE's own text form of a NaN is undefined behaviour.
juce::ValueTree withNonFiniteNumbersAsText(juce::ValueTree tree)
{
    // ValueTree copies share one underlying object, so these edits change the tree the caller
    // passed in. throughHost hands over a createCopy, which keeps the original intact.
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName(i);
        // Only double properties that are not finite are replaced: a NaN becomes "nan", +inf
        // becomes "inf" and -inf becomes "-inf". Ints, bools and strings are left as they are.
        if (const auto& value = tree[name]; value.isDouble() && ! std::isfinite(static_cast<double>(value)))
            tree.setProperty(name,
                             std::isnan(static_cast<double>(value)) ? "nan"
                                                                    : (static_cast<double>(value) > 0 ? "inf" : "-inf"),
                             nullptr);
    }
    // The child handle is taken by value but shares its data with the tree, so the recursive
    // rewrite lands inside the tree that is returned.
    for (auto child : tree)
        withNonFiniteNumbersAsText(child);
    return tree;
}

// The host keeps the state as binary XML: every property comes back as text.
juce::ValueTree throughHost(const juce::ValueTree& tree)
{
    // The round trip copies the tree, rewrites non-finite numbers, converts to XML and then to
    // binary, and parses the result back. A parse failure gives an invalid tree, and
    // ATreeOfAnotherTypeChangesNothing shows that loading such a tree changes nothing.
    juce::MemoryBlock data;
    juce::AudioProcessor::copyXmlToBinary(*withNonFiniteNumbersAsText(tree.createCopy()).createXml(), data);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(data.getData(), static_cast<int>(data.getSize()));
    return xml != nullptr ? juce::ValueTree::fromXml(*xml) : juce::ValueTree {};
}

// EnvelopeShapeRevisionRisesOnlyWhenTheShapeChanges expects this text to parse to three points
// with the shape enabled.
const char* const kShapeText = "1|0,0,50000,0;30000,80000,20000,-50000;100000,40000,70000,25000";

// Every stored member away from its default, so a member that is not saved
// or not restored shows.
void makeDistinctive(SequencerModel& m)
{
    // The lane lengths set below are 20, 12 and 9. The round trip later checks that the gate lane
    // comes back at 12 and that the row loop is packed against 20 steps.
    m.setLinkNumStepsFlag(false);
    internals(m).fields().rowLoop = { 3, 5, true, false, true, 2 };
    internals(m).fields().gateLoop = { -2, 4, false, false, false, 1 };
    internals(m).fields().volumeLoop = { 1, 6, true, false, false, 0 };
    m.setNumSteps(20);
    m.setNumGateSteps(12);
    m.setNumVolumeSteps(9);

    setModelSetting(m, "gridResolution", 5);
    setModelSetting(m, "gridModifier", 2);
    m.setAutoRandomize(true);
    m.setAutoRandomizeGate(true);
    setModelSetting(m, "autoRandomizeVolume", true);
    setModelSetting(m, "lockRows", true);
    setModelSetting(m, "lockGates", true);
    setModelSetting(m, "lockVolumes", true);
    m.setIncludeSilence(false);
    m.setAllowRepeats(false);
    internals(m).fields().gateRangeMin = 0.1f;
    internals(m).fields().gateRangeMax = 0.9f;
    internals(m).fields().volumeRangeMin = 0.2f;
    internals(m).fields().volumeRangeMax = 0.8f;
    setModelSetting(m, "randomizeGateBias", 0.3f);
    setModelSetting(m, "randomizeGateSpread", 0.4f);
    setModelSetting(m, "randomizeVolumeBias", 0.6f);
    setModelSetting(m, "randomizeVolumeSpread", 0.7f);
    setModelSetting(m, "stepFadeInCurve", 0.25f);
    setModelSetting(m, "stepFadeOutCurve", 0.75f);
    internals(m).fields().fadeInNorm = 0.3f;
    internals(m).fields().fadeOutNorm = 0.45f;
    internals(m).fields().legatoMode = false;
    internals(m).fields().releaseSteps = 2.5f;
    // An ASSERT inside a void helper returns only from this helper, so the calling test carries on
    // with a model that is only partly distinctive.
    ASSERT_TRUE(parseEnvelopeShape(kShapeText, internals(m).fields().envelopeShape));
    internals(m).fields().volumeSmoothingSeconds = 0.125f;
    setModelSetting(m, "rowSeed", 1234);
    setModelSetting(m, "gateSeed", 5678);
    setModelSetting(m, "volumeSeed", 9012);
    m.setCurrentStep(7);
    m.setPlaying(true);
    internals(m).fields().soloRow = 3;

    // The moduli make neighbouring steps differ. For example, step 1 gets row 7 and is touched (1
    // % 3 != 0), while step 0 gets row 0 and is untouched. (i*7) % 65 stays within 0..64, the 65
    // row values that the RowLocks group saves.
    for (std::size_t i = 0; i < kMaxSteps; ++i)
    {
        internals(m).fields().rowSteps[i] = RowStepData { static_cast<std::int32_t>((i * 7) % 65), i % 3 != 0 };
        internals(m).fields().gateSteps[i] = GateStepData { static_cast<float>(i % 10) / 10.0f };
        internals(m).fields().volumeSteps[i] = VolumeStepData { static_cast<float>((i * 3) % 11) / 11.0f };
        internals(m).fields().cellLocks[i] = i % 3 == 0;
        internals(m).fields().gateStepLocks[i] = i % 5 == 0;
        internals(m).fields().volumeStepLocks[i] = i % 7 == 0;
        internals(m).fields().lockedStepSnapshot[i] = static_cast<std::int32_t>((i * 5) % 65);
    }
    // syncRowLane sets up the row lane. The gate and volume lanes are filled by hand from the step
    // arrays, but only over their current sizes of 12 and 9.
    m.syncRowLane();
    for (std::size_t i = 0; i < m.fields().gateLane.size(); ++i)
        internals(m).fields().gateLane[i] = internals(m).fields().gateSteps[i];
    for (std::size_t i = 0; i < m.fields().volumeLane.size(); ++i)
        internals(m).fields().volumeLane[i] = internals(m).fields().volumeSteps[i];

    // Volumes r/64 and gains r/128 stay inside [0,1], so a distinctive model still passes
    // expectWithinLimits. AbsentProperties later reads back row 63's gain of 63/128.
    for (std::size_t r = 0; r < kMaxRows; ++r)
    {
        internals(m).fields().rowVolumes[r] = static_cast<float>(r) / 64.0f;
        internals(m).fields().rowMutes[r] = r % 2 == 0;
        internals(m).fields().rowExcluded[r] = r % 5 == 0;
        internals(m).fields().rowGains[r] = static_cast<float>(r) / 128.0f;
    }
    for (std::size_t v = 0; v < kNumRowValues; ++v)
    {
        internals(m).fields().rowLocks[v] = v % 4 == 0;
        internals(m).fields().rowProbabilities[v] = static_cast<float>(v % 10) / 10.0f;
        internals(m).fields().repeatProbabilities[v] = static_cast<float>(v % 7) / 7.0f;
    }
}

// Each MiniLoop member is compared on its own, and the lane's name goes into the trace so a
// failure says which loop differs.
void expectSameLoop(const MiniLoop& a, const MiniLoop& b, const char* name)
{
    SCOPED_TRACE(name);
    EXPECT_EQ(a.start, b.start);
    EXPECT_EQ(a.length, b.length);
    EXPECT_EQ(a.active, b.active);
    EXPECT_EQ(a.tracksFullPattern, b.tracksFullPattern);
    EXPECT_EQ(a.overflow, b.overflow);
    EXPECT_EQ(a.linkMask, b.linkMask);
}

// envelopeRevision is not compared here, because the tests check it on its own: a load may raise
// it even when every stored member matches.
void expectSameStoredState(const SequencerModel& a, const SequencerModel& b)
{
    EXPECT_EQ(a.fields().rowLane.size(), b.fields().rowLane.size());
    EXPECT_EQ(a.fields().gateLane.size(), b.fields().gateLane.size());
    EXPECT_EQ(a.fields().volumeLane.size(), b.fields().volumeLane.size());
    EXPECT_EQ(a.fields().numSteps, b.fields().numSteps);
    EXPECT_EQ(a.fields().numGateSteps, b.fields().numGateSteps);
    EXPECT_EQ(a.fields().numVolumeSteps, b.fields().numVolumeSteps);
    // Sizes are checked first. The element loops then stop at the shorter lane, so a size mismatch
    // never indexes past the end of the other lane.
    for (std::size_t i = 0; i < std::min(a.fields().rowLane.size(), b.fields().rowLane.size()); ++i)
        EXPECT_EQ(a.fields().rowLane[i].activeRow, b.fields().rowLane[i].activeRow);
    for (std::size_t i = 0; i < std::min(a.fields().gateLane.size(), b.fields().gateLane.size()); ++i)
        EXPECT_EQ(a.fields().gateLane[i].gateLength, b.fields().gateLane[i].gateLength);
    for (std::size_t i = 0; i < std::min(a.fields().volumeLane.size(), b.fields().volumeLane.size()); ++i)
        EXPECT_EQ(a.fields().volumeLane[i].volume, b.fields().volumeLane[i].volume);

    for (std::size_t i = 0; i < kMaxSteps; ++i)
    {
        EXPECT_EQ(a.fields().rowSteps[i].activeRow, b.fields().rowSteps[i].activeRow) << "step " << i;
        EXPECT_EQ(a.fields().rowSteps[i].wasTouched, b.fields().rowSteps[i].wasTouched) << "step " << i;
        EXPECT_EQ(a.fields().gateSteps[i].gateLength, b.fields().gateSteps[i].gateLength) << "step " << i;
        EXPECT_EQ(a.fields().volumeSteps[i].volume, b.fields().volumeSteps[i].volume) << "step " << i;
        EXPECT_EQ(a.fields().cellLocks[i], b.fields().cellLocks[i]) << "step " << i;
        EXPECT_EQ(a.fields().gateStepLocks[i], b.fields().gateStepLocks[i]) << "step " << i;
        EXPECT_EQ(a.fields().volumeStepLocks[i], b.fields().volumeStepLocks[i]) << "step " << i;
        EXPECT_EQ(a.fields().lockedStepSnapshot[i], b.fields().lockedStepSnapshot[i]) << "step " << i;
    }
    for (std::size_t r = 0; r < kMaxRows; ++r)
    {
        EXPECT_EQ(a.fields().rowVolumes[r], b.fields().rowVolumes[r]) << "row " << r;
        EXPECT_EQ(a.fields().rowMutes[r], b.fields().rowMutes[r]) << "row " << r;
        EXPECT_EQ(a.fields().rowExcluded[r], b.fields().rowExcluded[r]) << "row " << r;
        EXPECT_EQ(a.fields().rowGains[r], b.fields().rowGains[r]) << "row " << r;
    }
    for (std::size_t v = 0; v < kNumRowValues; ++v)
    {
        EXPECT_EQ(a.fields().rowLocks[v], b.fields().rowLocks[v]) << "row value " << v;
        EXPECT_EQ(a.fields().rowProbabilities[v], b.fields().rowProbabilities[v]) << "row value " << v;
        EXPECT_EQ(a.fields().repeatProbabilities[v], b.fields().repeatProbabilities[v]) << "row value " << v;
    }

    expectSameLoop(a.fields().rowLoop, b.fields().rowLoop, "row loop");
    expectSameLoop(a.fields().gateLoop, b.fields().gateLoop, "gate loop");
    expectSameLoop(a.fields().volumeLoop, b.fields().volumeLoop, "volume loop");
    EXPECT_EQ(a.fields().packedRowLoop, b.fields().packedRowLoop);
    EXPECT_EQ(a.fields().packedGateLoop, b.fields().packedGateLoop);
    EXPECT_EQ(a.fields().packedVolumeLoop, b.fields().packedVolumeLoop);

    EXPECT_EQ(a.fields().linkNumSteps, b.fields().linkNumSteps);
    EXPECT_EQ(a.fields().gridResolution, b.fields().gridResolution);
    EXPECT_EQ(a.fields().gridModifier, b.fields().gridModifier);
    EXPECT_EQ(a.fields().autoRandomize, b.fields().autoRandomize);
    EXPECT_EQ(a.fields().autoRandomizeGate, b.fields().autoRandomizeGate);
    EXPECT_EQ(a.fields().autoRandomizeVolume, b.fields().autoRandomizeVolume);
    EXPECT_EQ(a.fields().rowsLocked, b.fields().rowsLocked);
    EXPECT_EQ(a.fields().gatesLocked, b.fields().gatesLocked);
    EXPECT_EQ(a.fields().volumesLocked, b.fields().volumesLocked);
    EXPECT_EQ(a.fields().includeSilence, b.fields().includeSilence);
    EXPECT_EQ(a.fields().allowRepeats, b.fields().allowRepeats);
    EXPECT_EQ(a.fields().gateRangeMin, b.fields().gateRangeMin);
    EXPECT_EQ(a.fields().gateRangeMax, b.fields().gateRangeMax);
    EXPECT_EQ(a.fields().volumeRangeMin, b.fields().volumeRangeMin);
    EXPECT_EQ(a.fields().volumeRangeMax, b.fields().volumeRangeMax);
    EXPECT_EQ(a.fields().randomizeGateBias, b.fields().randomizeGateBias);
    EXPECT_EQ(a.fields().randomizeGateSpread, b.fields().randomizeGateSpread);
    EXPECT_EQ(a.fields().randomizeVolumeBias, b.fields().randomizeVolumeBias);
    EXPECT_EQ(a.fields().randomizeVolumeSpread, b.fields().randomizeVolumeSpread);
    EXPECT_EQ(a.fields().fadeInCurve, b.fields().fadeInCurve);
    EXPECT_EQ(a.fields().fadeOutCurve, b.fields().fadeOutCurve);
    EXPECT_EQ(a.fields().fadeInNorm, b.fields().fadeInNorm);
    EXPECT_EQ(a.fields().fadeOutNorm, b.fields().fadeOutNorm);
    EXPECT_EQ(a.fields().legatoMode, b.fields().legatoMode);
    EXPECT_EQ(a.fields().releaseSteps, b.fields().releaseSteps);
    EXPECT_EQ(a.fields().volumeSmoothingSeconds, b.fields().volumeSmoothingSeconds);
    EXPECT_EQ(a.fields().rowSeed, b.fields().rowSeed);
    EXPECT_EQ(a.fields().gateSeed, b.fields().gateSeed);
    EXPECT_EQ(a.fields().volumeSeed, b.fields().volumeSeed);
    EXPECT_EQ(a.fields().currentStep, b.fields().currentStep);
    EXPECT_EQ(a.fields().playing, b.fields().playing);
    EXPECT_EQ(a.fields().soloRow, b.fields().soloRow);
    // The envelope shape is compared byte for byte over the whole struct, not field by field.
    EXPECT_EQ(std::memcmp(&a.fields().envelopeShape, &b.fields().envelopeShape, sizeof(EnvelopeShape)), 0);
}

// What no saved state may ever bring into the model.
void expectWithinLimits(const SequencerModel& m)
{
    // isfinite is tested first, so NaN and infinities fail before the range comparison.
    const auto unit = [](float v) { return std::isfinite(v) && v >= 0.0f && v <= 1.0f; };

    for (const auto* lane : { &m.fields().numSteps, &m.fields().numGateSteps, &m.fields().numVolumeSteps })
        EXPECT_TRUE(*lane >= 1 && *lane <= kMaxSteps) << *lane;
    // Only the row lane's size is tied to its count here. The gate and volume lane sizes are not
    // checked against theirs.
    EXPECT_EQ(m.fields().rowLane.size(), static_cast<std::size_t>(m.fields().numSteps.load()));
    for (const auto* loop : { &m.fields().rowLoop, &m.fields().gateLoop, &m.fields().volumeLoop })
        EXPECT_TRUE(loop->length >= 1 && loop->length <= kMaxSteps) << loop->length;
    for (std::size_t i = 0; i < kMaxSteps; ++i)
    {
        // 0 is a valid row value: ChildrenAndAttributes treats a step without "activeRow" as
        // silence at 0. kMaxRows itself is also allowed.
        EXPECT_TRUE(m.fields().rowSteps[i].activeRow >= 0 && m.fields().rowSteps[i].activeRow <= kMaxRows) << i;
        EXPECT_TRUE(m.fields().lockedStepSnapshot[i] >= 0 && m.fields().lockedStepSnapshot[i] <= kMaxRows) << i;
        EXPECT_TRUE(unit(m.fields().gateSteps[i].gateLength)) << i;
        EXPECT_TRUE(unit(m.fields().volumeSteps[i].volume)) << i;
    }
    for (std::size_t r = 0; r < kMaxRows; ++r)
    {
        EXPECT_TRUE(unit(m.fields().rowVolumes[r])) << "row " << r << ": " << m.fields().rowVolumes[r];
        EXPECT_TRUE(unit(m.fields().rowGains[r])) << "row " << r << ": " << m.fields().rowGains[r];
    }
    for (std::size_t v = 0; v < kNumRowValues; ++v)
        EXPECT_TRUE(unit(m.fields().rowProbabilities[v]) && unit(m.fields().repeatProbabilities[v])) << v;
    for (const auto* value :
         { &m.fields().gateRangeMin, &m.fields().gateRangeMax, &m.fields().volumeRangeMin, &m.fields().volumeRangeMax,
           &m.fields().randomizeGateBias, &m.fields().randomizeGateSpread, &m.fields().randomizeVolumeBias,
           &m.fields().randomizeVolumeSpread, &m.fields().fadeInCurve, &m.fields().fadeOutCurve, &m.fields().fadeInNorm,
           &m.fields().fadeOutNorm })
        EXPECT_TRUE(unit(*value)) << *value;
    // The release is bounded to 0..4 steps and the smoothing to 0..10 seconds, matching the clamp
    // targets in ScalarPropertiesAreClampedOrFallBackToTheirDefaults.
    EXPECT_TRUE(m.fields().releaseSteps >= 0.0f && m.fields().releaseSteps <= 4.0f) << m.fields().releaseSteps;
    EXPECT_TRUE(m.fields().volumeSmoothingSeconds >= 0.0f && m.fields().volumeSmoothingSeconds <= 10.0f);
    // Seeds must stay below 10000, the range that SeedsAreReducedToZeroTo9999 reduces them into.
    for (const auto* seed : { &m.fields().rowSeed, &m.fields().gateSeed, &m.fields().volumeSeed })
        EXPECT_LT(seed->load(), 10000u);
    EXPECT_TRUE(m.fields().currentStep >= 0 && m.fields().currentStep < kMaxSteps);
    // -1 is the lowest value allowed for soloRow; a soloRow of 1000 reads back as -1 in the
    // clamping test.
    EXPECT_TRUE(m.fields().soloRow >= -1 && m.fields().soloRow <= kMaxRows);
    EXPECT_TRUE(std::isfinite(m.getStepLengthBeats()) && m.getStepLengthBeats() > 0.0);
}

// A save, a host round trip and a load into a fresh model must restore every member that
// makeDistinctive touched.
TEST(StateTree, RoundTripThroughTheHostRestoresEveryStoredMember)
{
    SequencerModel saved;
    makeDistinctive(saved);

    SequencerModel restored;
    restored.loadFromValueTree(throughHost(saved.saveToValueTree()));

    expectSameStoredState(saved, restored);
    // makeDistinctive's shape differs from the fresh model's, so loading it raises the revision
    // once, from 1 to 2.
    EXPECT_EQ(restored.fields().envelopeRevision, 2) << "the new shape is published once";
    // The packed word must be rebuilt from the restored loop and the 20-step row lane, not read
    // back from the tree.
    EXPECT_EQ(restored.fields().packedRowLoop, packLoopWord(saved.fields().rowLoop, 20));
    EXPECT_EQ(restored.fields().gateLane.size(), 12u);
}

// What the parameter table says of each row's saved value holds: the model
// member is written under the row's key and read back from it, so a row
// added to the table is saved and restored without more code.
TEST(StateTree, EveryParameterRowsMemberIsSavedUnderItsKeyAndReadBack)
{
    // Each table row names its model member as a variant of pointers to member. The test saves a
    // changed value under row.stateKey and reads it back, so no key list has to be kept by hand.
    for (const auto& row : parameterTable)
    {
        SCOPED_TRACE(row.id);
        // laneCount rows are skipped because lane lengths are covered by RoundTripThroughTheHost.
        if (row.kind == ParameterKind::laneCount)
            continue; // the lanes' lengths, which RoundTripThroughTheHost covers

        SequencerModel saved;
        // The member's type is the atomic's value_type. Bools are flipped, floats set to 0.375 and
        // every other type set to 7, so each saved value differs from a fresh model's default only
        // where that default differs.
        std::visit(
            [&](auto member) {
                using T = typename std::remove_cvref_t<decltype(saved.fields().*member)>::value_type;
                if constexpr (std::is_same_v<T, bool>)
                    saved.setSetting(member, ! (saved.fields().*member).load());
                else if constexpr (std::is_same_v<T, float>)
                    saved.setSetting(member, 0.375f);
                else
                    saved.setSetting(member, T { 7 });
            },
            row.member);
        const auto tree = saved.saveToValueTree();
        // The key must be present in the tree itself, not just restored by coincidence from a
        // default.
        EXPECT_TRUE(tree.hasProperty(row.stateKey));

        SequencerModel restored;
        restored.loadFromValueTree(throughHost(tree));
        std::visit([&](auto member) { EXPECT_EQ((restored.fields().*member).load(), (saved.fields().*member).load()); },
                   row.member);
    }
}

// A default model survives the host round trip with revision 1: loading an unchanged shape does
// not count as a change.
TEST(StateTree, NewModelRoundTripKeepsTheShapeRevision)
{
    SequencerModel saved;
    SequencerModel restored;
    restored.loadFromValueTree(throughHost(saved.saveToValueTree()));

    expectSameStoredState(saved, restored);
    EXPECT_EQ(restored.fields().numSteps, 16);
    EXPECT_EQ(restored.fields().packedRowLoop, 0x1000u);
    EXPECT_EQ(restored.fields().envelopeRevision, 1);

    // Loading the untouched tree a second time still leaves the revision at 1.
    restored.loadFromValueTree(saved.saveToValueTree());
    EXPECT_EQ(restored.fields().envelopeRevision, 1);
}

// The tree must hold exactly these 54 properties in this order, followed by the children in a
// fixed layout.
TEST(StateTree, PropertiesAndChildrenAreWrittenInOrder)
{
    const std::vector<const char*> keys {
        "numSteps",
        "numGateSteps",
        "numVolumeSteps",
        "linkNumSteps",
        "gridResolution",
        "gridModifier",
        "autoRandomize",
        "autoRandomizeGate",
        "autoRandomizeVolume",
        "rowsLocked",
        "gatesLocked",
        "volumesLocked",
        "includeSilence",
        "allowRepeats",
        "gateRangeMin",
        "gateRangeMax",
        "volumeRangeMin",
        "volumeRangeMax",
        "randomizeGateBias",
        "randomizeGateSpread",
        "randomizeVolumeBias",
        "randomizeVolumeSpread",
        "fadeInCurve",
        "fadeOutCurve",
        "fadeInNorm",
        "fadeOutNorm",
        "legatoMode",
        "releaseSteps",
        "envelopeShape",
        "volumeSmoothingSeconds",
        "rowSeed",
        "gateSeed",
        "volumeSeed",
        "currentStep",
        "playing",
        "soloRow",
        "miniLoopStart",
        "miniLoopLength",
        "miniLoopActive",
        "miniLoopTracksFullPattern",
        "miniLoopLinkMask",
        "miniLoopOverflow",
        "gateMiniLoopStart",
        "gateMiniLoopLength",
        "gateMiniLoopActive",
        "gateMiniLoopTracksFullPattern",
        "gateMiniLoopLinkMask",
        "gateMiniLoopOverflow",
        "volumeMiniLoopStart",
        "volumeMiniLoopLength",
        "volumeMiniLoopActive",
        "volumeMiniLoopTracksFullPattern",
        "volumeMiniLoopLinkMask",
        "volumeMiniLoopOverflow",
    };

    SequencerModel model;
    setModelSetting(model, "rowSeed", 4000000000u); // written as the unsigned value widened
    internals(model).fields().rowLoop.overflow = true;
    const auto tree = model.saveToValueTree();

    EXPECT_EQ(tree.getType().toString(), "Sequencer");
    ASSERT_EQ(tree.getNumProperties(), 54);
    for (int i = 0; i < 54; ++i)
        EXPECT_EQ(tree.getPropertyName(i).toString(), keys[static_cast<std::size_t>(i)]) << i;

    EXPECT_TRUE(tree["numSteps"].isInt());
    EXPECT_TRUE(tree["linkNumSteps"].isBool());
    EXPECT_TRUE(tree["fadeInNorm"].isDouble());
    EXPECT_TRUE(tree["rowSeed"].isInt64());
    EXPECT_EQ(static_cast<juce::int64>(tree["rowSeed"]), 4000000000LL);
    EXPECT_TRUE(tree["miniLoopOverflow"].isInt());
    EXPECT_EQ(static_cast<int>(tree["miniLoopOverflow"]), 1);
    EXPECT_EQ(tree["envelopeShape"].toString(),
              "0|0,0,50000,0;10000,100000,50000,0;90000,100000,50000,0;100000,0,50000,0");

    // 391 children: 128 Step, 128 GateStep and 128 VolumeStep, followed by the 7 groups listed
    // below (3 × 128 + 7).
    ASSERT_EQ(tree.getNumChildren(), 391);
    const char* const groups[] { "RowVolumes",      "RowLocks",           "RowCellLocks",    "GateStepLocks",
                                 "VolumeStepLocks", "LockedStepSnapshot", "RowProbabilities" };
    for (int i = 0; i < 128; ++i)
    {
        EXPECT_EQ(tree.getChild(i).getType().toString(), "Step");
        // Each Step carries its own index property. The loader relies on that index rather than on
        // the child's position, as ChildrenAndAttributes shows.
        EXPECT_EQ(static_cast<int>(tree.getChild(i)["index"]), i);
        EXPECT_EQ(tree.getChild(128 + i).getType().toString(), "GateStep");
        EXPECT_EQ(tree.getChild(256 + i).getType().toString(), "VolumeStep");
    }
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(tree.getChild(384 + i).getType().toString(), groups[i]);

    const auto step = tree.getChild(0);
    EXPECT_EQ(step.getPropertyName(0).toString(), "index");
    EXPECT_EQ(step.getPropertyName(1).toString(), "activeRow");
    EXPECT_EQ(step.getPropertyName(2).toString(), "wasTouched");
    EXPECT_EQ(tree.getChild(128).getPropertyName(1).toString(), "gateLength");
    EXPECT_EQ(tree.getChild(256).getPropertyName(1).toString(), "volume");

    const auto rows = tree.getChild(384);
    // 256 properties are 64 rows × 4 (vol, mute, excluded, gain), interleaved row by row: vol0,
    // mute0, excluded0, gain0, vol1 and so on.
    ASSERT_EQ(rows.getNumProperties(), 256);
    EXPECT_EQ(rows.getPropertyName(0).toString(), "vol0");
    EXPECT_EQ(rows.getPropertyName(1).toString(), "mute0");
    EXPECT_EQ(rows.getPropertyName(2).toString(), "excluded0");
    EXPECT_EQ(rows.getPropertyName(3).toString(), "gain0");
    EXPECT_EQ(rows.getPropertyName(4).toString(), "vol1");
    // 65 lock entries, lock0..lock64, one for each row value including 0.
    EXPECT_EQ(tree.getChild(385).getNumProperties(), 65);
    EXPECT_EQ(tree.getChild(385).getPropertyName(64).toString(), "lock64");
    EXPECT_EQ(tree.getChild(386).getNumProperties(), 128);
    // Child 389 is 384 + 5, the LockedStepSnapshot group, whose last entry is step127.
    EXPECT_EQ(tree.getChild(389).getPropertyName(127).toString(), "step127");
    const auto probabilities = tree.getChild(390);
    // 130 properties are 65 row values × 2, with prob and repeatProb interleaved, ending at
    // repeatProb64.
    ASSERT_EQ(probabilities.getNumProperties(), 130);
    EXPECT_EQ(probabilities.getPropertyName(0).toString(), "prob0");
    EXPECT_EQ(probabilities.getPropertyName(1).toString(), "repeatProb0");
    EXPECT_EQ(probabilities.getPropertyName(129).toString(), "repeatProb64");
}

// An empty Sequencer tree loaded over a distinctive model resets the listed members to their
// defaults and leaves the others alone.
TEST(StateTree, AbsentPropertiesTakeTheDocumentedDefaults)
{
    SequencerModel model;
    makeDistinctive(model);

    model.loadFromValueTree(juce::ValueTree("Sequencer"));

    EXPECT_EQ(model.fields().numSteps, 16);
    EXPECT_EQ(model.fields().numGateSteps, 16);
    EXPECT_EQ(model.fields().numVolumeSteps, 16);
    EXPECT_TRUE(model.fields().linkNumSteps);
    EXPECT_EQ(model.fields().gridResolution, 2);
    EXPECT_EQ(model.fields().gridModifier, 0);
    EXPECT_FALSE(model.fields().autoRandomize);
    EXPECT_FALSE(model.fields().rowsLocked);
    EXPECT_TRUE(model.fields().includeSilence);
    EXPECT_TRUE(model.fields().allowRepeats) << "a missing key reads as true";
    EXPECT_EQ(model.fields().gateRangeMax, 1.0f);
    EXPECT_EQ(model.fields().randomizeVolumeBias, 0.5f);
    EXPECT_EQ(model.fields().fadeInCurve, 0.5f);
    EXPECT_EQ(model.fields().fadeInNorm, 0.05f);
    EXPECT_EQ(model.fields().fadeOutNorm, 0.1f);
    EXPECT_TRUE(model.fields().legatoMode);
    EXPECT_EQ(model.fields().releaseSteps, 0.0f);
    EXPECT_EQ(model.fields().volumeSmoothingSeconds, 0.0f);
    EXPECT_EQ(model.fields().currentStep, 0);
    EXPECT_FALSE(model.fields().playing);
    EXPECT_EQ(model.fields().envelopeShape.pointCount, 4);
    EXPECT_EQ(model.fields().envelopeShape.enabled, 0);
    // The default shape replaces the one makeDistinctive wrote, which is a change, so the revision
    // ends at 2.
    EXPECT_EQ(model.fields().envelopeRevision, 2);
    EXPECT_EQ(model.fields().rowLoop.start, 0);
    EXPECT_EQ(model.fields().rowLoop.length, 16);
    EXPECT_TRUE(model.fields().rowLoop.tracksFullPattern);
    EXPECT_FALSE(model.fields().rowLoop.overflow);
    EXPECT_EQ(model.fields().packedRowLoop, 0x1000u);

    // Absent seeds, solo row and children leave their members as they were.
    EXPECT_EQ(model.fields().rowSeed, 1234u);
    EXPECT_EQ(model.fields().volumeSeed, 9012u);
    EXPECT_EQ(model.fields().soloRow, 3);
    EXPECT_TRUE(model.fields().rowLocks[4]);
    EXPECT_TRUE(model.fields().rowMutes[0]);
    EXPECT_EQ(model.fields().rowGains[64 - 1], 63.0f / 128.0f);
    EXPECT_EQ(model.fields().rowSteps[1].activeRow, 7);
    // The row lane still holds step 1's value 7 from makeDistinctive (1 × 7 % 65).
    EXPECT_EQ(model.fields().rowLane[1].activeRow, 7);

    // Lengths follow "numSteps" where the volume lane and the loops have none.
    juce::ValueTree partial("Sequencer");
    // With only numSteps = 8, the volume lane and the row and volume loops follow it to 8, while
    // the gate lane and its loop stay at 16.
    partial.setProperty("numSteps", 8, nullptr);
    model.loadFromValueTree(partial);
    EXPECT_EQ(model.fields().numSteps, 8);
    EXPECT_EQ(model.fields().numGateSteps, 16);
    EXPECT_EQ(model.fields().numVolumeSteps, 8);
    EXPECT_EQ(model.fields().rowLoop.length, 8);
    EXPECT_EQ(model.fields().gateLoop.length, 16);
    EXPECT_EQ(model.fields().volumeLoop.length, 8);
}

TEST(StateTree, ChildrenAndAttributes)
{
    SequencerModel model;
    internals(model).fields().rowMutes[3] = true;
    model.setRowExcluded(3, true);
    internals(model).fields().rowLocks[2] = true;

    juce::ValueTree tree("Sequencer");
    // Builds a Step child from any subset of attributes, so missing-attribute cases can be
    // expressed directly.
    const auto addStep = [&tree](std::initializer_list<std::pair<const char*, juce::var>> attributes) {
        juce::ValueTree step("Step");
        for (const auto& [name, value] : attributes)
            step.setProperty(name, value, nullptr);
        tree.appendChild(step, nullptr);
    };
    // Indexes 200 and -1 are out of range. The asserts below show they land nowhere: step 0 keeps
    // row 0 and stays untouched.
    addStep({ { "index", 200 }, { "activeRow", 9 } });
    addStep({ { "index", 4 }, { "activeRow", 9 } });
    addStep({ { "index", 5 } });
    addStep({ { "index", -1 }, { "activeRow", 9 } });
    juce::ValueTree rows("RowVolumes");
    rows.setProperty("vol3", 0.5, nullptr);
    tree.appendChild(rows, nullptr);
    // A child of an unknown type is ignored.
    tree.appendChild(juce::ValueTree("Unknown"), nullptr);

    // Step 5 is given row 6 before the load. The Step 5 child has no activeRow, so the load resets
    // it to 0.
    model.setStepRow(5, 6);
    model.loadFromValueTree(tree);

    EXPECT_EQ(model.fields().rowSteps[4].activeRow, 9);
    EXPECT_TRUE(model.fields().rowSteps[4].wasTouched) << "a step without \"wasTouched\" reads as touched";
    EXPECT_EQ(model.fields().rowSteps[5].activeRow, 0) << "a step without \"activeRow\" is silence";
    EXPECT_EQ(model.fields().rowLane[4].activeRow, 9);
    EXPECT_EQ(model.fields().rowSteps[0].activeRow, 0);
    EXPECT_FALSE(model.fields().rowSteps[0].wasTouched);

    EXPECT_EQ(model.fields().rowVolumes[3], 0.5f);
    EXPECT_EQ(model.fields().rowVolumes[4], 1.0f);
    EXPECT_TRUE(model.fields().rowMutes[3]) << "an absent mute attribute leaves the flag";
    EXPECT_TRUE(model.fields().rowExcluded[3]);
    EXPECT_TRUE(model.fields().rowLocks[2]) << "an absent \"RowLocks\" child leaves the locks";
}

TEST(StateTree, SeedsAreReducedToZeroTo9999)
{
    struct Case
    {
        juce::var value;
        std::uint32_t expected;
    };
    // Seeds are reduced into 0..9999 and stay non-negative: 123456 gives 3456, 4000000000 gives 0,
    // -7 gives 9993 (-7 + 10000), and the text "-123456" gives -3456 + 10000 = 6544. Unparsable
    // text gives 0, while NaN leaves the earlier seed of 1111 in place.
    const Case cases[] {
        { juce::var(static_cast<juce::int64>(123456)), 3456 },
        { juce::var(static_cast<juce::int64>(4000000000LL)), 0 },
        { juce::var(-7), 9993 },
        { juce::var("-123456"), 6544 },
        { juce::var("42"), 42 },
        { juce::var("not a number"), 0 },
        { juce::var(1.0e30), 0 },
        { juce::var(kNaN), 1111 }, // not a number: the seed stays
    };

    for (const auto& c : cases)
    {
        SequencerModel model;
        setModelSetting(model, "rowSeed", 1111);
        juce::ValueTree tree("Sequencer");
        tree.setProperty("rowSeed", c.value, nullptr);
        model.loadFromValueTree(tree);
        EXPECT_EQ(model.fields().rowSeed, c.expected) << c.value.toString();
    }
}

TEST(StateTree, ScalarPropertiesAreClampedOrFallBackToTheirDefaults)
{
    struct Case
    {
        const char* key;
        juce::var value;
        std::function<double(const SequencerModel&)> read;
        double expected;
    };
    const auto releaseSteps = [](const SequencerModel& m) { return m.fields().releaseSteps.load(); };
    const auto smoothing = [](const SequencerModel& m) { return m.fields().volumeSmoothingSeconds.load(); };
    const auto rangeMax = [](const SequencerModel& m) { return m.fields().gateRangeMax.load(); };
    const auto fadeIn = [](const SequencerModel& m) { return m.fields().fadeInNorm.load(); };
    const auto rows = [](const SequencerModel& m) { return m.fields().numSteps.load(); };
    const auto volumes = [](const SequencerModel& m) { return m.fields().numVolumeSteps.load(); };
    const auto loopLength = [](const SequencerModel& m) { return m.fields().rowLoop.length; };
    const auto loopStart = [](const SequencerModel& m) { return m.fields().rowLoop.start; };
    const auto step = [](const SequencerModel& m) { return m.fields().currentStep.load(); };
    const auto solo = [](const SequencerModel& m) { return m.fields().soloRow.load(); };

    // Finite values out of range are clamped to the nearest bound (releaseSteps 7.5 gives 4, -1
    // gives 0). Non-finite values, as numbers or as text, take the member's default instead: a NaN
    // gateRangeMax gives 1.0, a NaN numSteps gives 16, and "inf" for releaseSteps gives 0.
    const std::vector<Case> cases {
        { "releaseSteps", 7.5, releaseSteps, 4.0 },
        { "releaseSteps", -1, releaseSteps, 0.0 },
        { "releaseSteps", kNaN, releaseSteps, 0.0 },
        { "releaseSteps", "inf", releaseSteps, 0.0 },
        { "volumeSmoothingSeconds", 1e9, smoothing, 10.0 },
        { "volumeSmoothingSeconds", -1, smoothing, 0.0 },
        { "volumeSmoothingSeconds", "nan", smoothing, 0.0 },
        { "gateRangeMax", 1e9, rangeMax, 1.0 },
        { "gateRangeMax", kNaN, rangeMax, 1.0 },
        { "gateRangeMax", -1, rangeMax, 0.0 },
        { "fadeInNorm", kNaN, fadeIn, static_cast<double>(0.05f) },
        { "numSteps", 0, rows, 1 },
        { "numSteps", -1, rows, 1 },
        { "numSteps", "1000000000", rows, 128 },
        { "numSteps", 1e12, rows, 128 },
        { "numSteps", kNaN, rows, 16 },
        { "numVolumeSteps", -40, volumes, 1 },
        { "miniLoopLength", 0, loopLength, 1 },
        { "miniLoopLength", 1e9, loopLength, 128 },
        { "miniLoopLength", kNaN, loopLength, 16 },
        { "miniLoopStart", -1e12, loopStart, std::numeric_limits<std::int32_t>::min() },
        { "currentStep", -5, step, 0 },
        { "currentStep", 1e9, step, 127 },
        { "soloRow", 1000, solo, -1 },
        { "soloRow", 64, solo, 64 },
    };

    for (const auto& c : cases)
    {
        SequencerModel model;
        juce::ValueTree tree("Sequencer");
        tree.setProperty(c.key, c.value, nullptr);
        model.loadFromValueTree(tree);
        EXPECT_EQ(c.read(model), c.expected) << c.key << " = " << c.value.toString();
        // Besides the one value read, no other member may leave its bounds after any single-key
        // load.
        expectWithinLimits(model);
    }
}

TEST(StateTree, HostileValuesInEveryChildAreClamped)
{
    // Every property and every child property is set to each hostile value. envelopeShape is
    // skipped, and so is "index", so that each child still addresses a real slot.
    for (const juce::var& hostile : { juce::var(kNaN), juce::var(1e9), juce::var(-1), juce::var(1e300) })
    {
        // The label avoids converting a NaN var to text, which the helper comment near the top
        // treats as undefined.
        SCOPED_TRACE(std::isnan(static_cast<double>(hostile)) ? juce::String("nan") : hostile.toString());
        auto tree = SequencerModel().saveToValueTree();
        for (int i = 0; i < tree.getNumProperties(); ++i)
            if (tree.getPropertyName(i) != juce::Identifier("envelopeShape"))
                tree.setProperty(tree.getPropertyName(i), hostile, nullptr);
        for (auto child : tree)
            for (int i = 0; i < child.getNumProperties(); ++i)
                if (child.getPropertyName(i) != juce::Identifier("index"))
                    child.setProperty(child.getPropertyName(i), hostile, nullptr);

        // Each tree is loaded both as numbers and after throughHost, where NaN and infinities
        // arrive as text.
        for (const auto& loaded : { tree, throughHost(tree) })
        {
            SequencerModel model;
            model.loadFromValueTree(loaded);
            expectWithinLimits(model);
        }
    }

    // Specific fallbacks: a NaN volume is full volume, a NaN gain none.
    juce::ValueTree tree("Sequencer");
    juce::ValueTree rows("RowVolumes");
    rows.setProperty("vol0", kNaN, nullptr);
    rows.setProperty("vol1", 1e9, nullptr);
    rows.setProperty("vol2", -1, nullptr);
    rows.setProperty("gain0", kNaN, nullptr);
    rows.setProperty("gain1", 1e9, nullptr);
    tree.appendChild(rows, nullptr);
    juce::ValueTree step("Step");
    step.setProperty("index", 0, nullptr);
    step.setProperty("activeRow", 1e9, nullptr);
    tree.appendChild(step, nullptr);
    juce::ValueTree snapshot("LockedStepSnapshot");
    snapshot.setProperty("step0", 1000, nullptr);
    snapshot.setProperty("step1", -3, nullptr);
    tree.appendChild(snapshot, nullptr);
    juce::ValueTree probabilities("RowProbabilities");
    probabilities.setProperty("repeatProb0", kNaN, nullptr);
    tree.appendChild(probabilities, nullptr);

    SequencerModel model;
    model.loadFromValueTree(tree);
    // A NaN or huge volume reads as full volume (1.0) and -1 reads as 0. A NaN gain reads as 0
    // while 1e9 clamps to 1.0.
    EXPECT_EQ(model.fields().rowVolumes[0], 1.0f);
    EXPECT_EQ(model.fields().rowVolumes[1], 1.0f);
    EXPECT_EQ(model.fields().rowVolumes[2], 0.0f);
    EXPECT_EQ(model.fields().rowGains[0], 0.0f);
    EXPECT_EQ(model.fields().rowGains[1], 1.0f);
    // An activeRow or snapshot entry that is too large clamps to 64, and -3 clamps to 0.
    EXPECT_EQ(model.fields().rowSteps[0].activeRow, 64);
    EXPECT_EQ(model.fields().lockedStepSnapshot[0], 64);
    EXPECT_EQ(model.fields().lockedStepSnapshot[1], 0);
    // A NaN repeat probability comes back as 0.7.
    EXPECT_EQ(model.fields().repeatProbabilities[0], 0.7f);
}

// 0.8 + 0.5 exceeds 1, but both fades are stored exactly as read, and requestedFadeIn stays 0.
TEST(StateTree, FadesAreStoredAsReadWithoutTheSumRule)
{
    SequencerModel model;
    juce::ValueTree tree("Sequencer");
    tree.setProperty("fadeInNorm", 0.8, nullptr);
    tree.setProperty("fadeOutNorm", 0.5, nullptr);
    model.loadFromValueTree(tree);

    EXPECT_EQ(model.fields().fadeInNorm, 0.8f);
    EXPECT_EQ(model.fields().fadeOutNorm, 0.5f);
    EXPECT_EQ(model.fields().requestedFadeIn, 0.0f);
}

// Bit 1 stands for the row lane, 2 for the gate lane and 4 for the volume lane. Links are made
// mutual: row→gate (2) and volume→row (1) give row 2|4 = 6, gate 1 and volume 1.
TEST(StateTree, LinkMasksAreMadeSymmetric)
{
    SequencerModel model;
    juce::ValueTree tree("Sequencer");
    tree.setProperty("miniLoopLinkMask", 2, nullptr);
    tree.setProperty("gateMiniLoopLinkMask", 0, nullptr);
    tree.setProperty("volumeMiniLoopLinkMask", 1, nullptr);
    model.loadFromValueTree(tree);
    EXPECT_EQ(model.fields().rowLoop.linkMask, 6);
    EXPECT_EQ(model.fields().gateLoop.linkMask, 1);
    EXPECT_EQ(model.fields().volumeLoop.linkMask, 1);

    // Each mask drops its own lane's bit, so row mask 1 and volume mask 4 vanish and nothing is
    // left to mirror.
    tree.setProperty("miniLoopLinkMask", 1, nullptr);
    tree.setProperty("volumeMiniLoopLinkMask", 4, nullptr);
    model.loadFromValueTree(tree);
    EXPECT_EQ(model.fields().rowLoop.linkMask, 0) << "a mask loses its own lane's bit";
    EXPECT_EQ(model.fields().gateLoop.linkMask, 0);
    EXPECT_EQ(model.fields().volumeLoop.linkMask, 0);
}

// The revision goes from 1 to 2 on the new shape and stays at 2 on an identical reload. Text that
// does not parse gives the default shape, which is another change, so the revision reaches 3.
TEST(StateTree, EnvelopeShapeRevisionRisesOnlyWhenTheShapeChanges)
{
    SequencerModel model;
    juce::ValueTree tree("Sequencer");
    tree.setProperty("envelopeShape", kShapeText, nullptr);

    model.loadFromValueTree(tree);
    EXPECT_EQ(model.fields().envelopeRevision, 2);
    EXPECT_EQ(model.fields().envelopeShape.pointCount, 3);
    EXPECT_EQ(model.fields().envelopeShape.enabled, 1);

    model.loadFromValueTree(tree);
    EXPECT_EQ(model.fields().envelopeRevision, 2);

    tree.setProperty("envelopeShape", "garbage", nullptr);
    model.loadFromValueTree(tree);
    EXPECT_EQ(model.fields().envelopeRevision, 3);
    EXPECT_EQ(model.fields().envelopeShape.pointCount, 4) << "text that does not parse gives the default shape";
    EXPECT_EQ(model.fields().envelopeShape.enabled, 0);
}

// Neither a tree of type "Parameters" with full Sequencer content nor an invalid tree may change
// any member. The revision also stays at 1, so neither load counted as a shape change.
TEST(StateTree, ATreeOfAnotherTypeChangesNothing)
{
    SequencerModel model;
    makeDistinctive(model);
    const auto before = model.saveToValueTree();

    SequencerModel source;
    auto other = source.saveToValueTree().createCopy();
    juce::ValueTree parameters("Parameters");
    parameters.copyPropertiesAndChildrenFrom(other, nullptr);

    model.loadFromValueTree(parameters);
    model.loadFromValueTree(juce::ValueTree());

    EXPECT_TRUE(model.saveToValueTree().isEquivalentTo(before));
    EXPECT_EQ(model.fields().envelopeRevision, 1);
}
} // namespace
