#include "sequencer/engine/SequencerModel.h"
#include "shared/pattern/PatternMath.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace
{
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A copy whose numbers that are not finite are text, as a foreign writer
// would leave them: JUCE's own text form of a NaN is undefined behaviour.
juce::ValueTree withNonFiniteNumbersAsText(juce::ValueTree tree)
{
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName(i);
        if (const auto& value = tree[name]; value.isDouble() && ! std::isfinite(static_cast<double>(value)))
            tree.setProperty(name, std::isnan(static_cast<double>(value)) ? "nan" : (static_cast<double>(value) > 0 ? "inf" : "-inf"), nullptr);
    }
    for (auto child : tree)
        withNonFiniteNumbersAsText(child);
    return tree;
}

// The host keeps the state as binary XML: every property comes back as text.
juce::ValueTree throughHost(const juce::ValueTree& tree)
{
    juce::MemoryBlock data;
    juce::AudioProcessor::copyXmlToBinary(*withNonFiniteNumbersAsText(tree.createCopy()).createXml(), data);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(data.getData(), static_cast<int>(data.getSize()));
    return xml != nullptr ? juce::ValueTree::fromXml(*xml) : juce::ValueTree {};
}

juce::Identifier key(const char* stem, int index)
{
    return juce::String(stem) + juce::String(index);
}

const char* const kShapeText = "1|0,0,50000,0;30000,80000,20000,-50000;100000,40000,70000,25000";

// Every stored member away from its default, so a member that is not saved
// or not restored shows.
void makeDistinctive(SequencerModel& m)
{
    m.linkNumSteps = false;
    m.rowLoop = { 3, 5, true, false, true, 2 };
    m.gateLoop = { -2, 4, false, false, false, 1 };
    m.volumeLoop = { 1, 6, true, false, false, 0 };
    m.setNumSteps(20);
    m.setNumGateSteps(12);
    m.setNumVolumeSteps(9);

    m.gridResolution = 5;
    m.gridModifier = 2;
    m.autoRandomize = true;
    m.autoRandomizeGate = true;
    m.autoRandomizeVolume = true;
    m.rowsLocked = true;
    m.gatesLocked = true;
    m.volumesLocked = true;
    m.includeSilence = false;
    m.allowRepeats = false;
    m.gateRangeMin = 0.1f;
    m.gateRangeMax = 0.9f;
    m.volumeRangeMin = 0.2f;
    m.volumeRangeMax = 0.8f;
    m.randomizeGateBias = 0.3f;
    m.randomizeGateSpread = 0.4f;
    m.randomizeVolumeBias = 0.6f;
    m.randomizeVolumeSpread = 0.7f;
    m.fadeInCurve = 0.25f;
    m.fadeOutCurve = 0.75f;
    m.fadeInNorm = 0.3f;
    m.fadeOutNorm = 0.45f;
    m.legatoMode = false;
    m.releaseSteps = 2.5f;
    ASSERT_TRUE(parseEnvelopeShape(kShapeText, m.envelopeShape));
    m.volumeSmoothingSeconds = 0.125f;
    m.rowSeed = 1234;
    m.gateSeed = 5678;
    m.volumeSeed = 9012;
    m.currentStep = 7;
    m.playing = true;
    m.soloRow = 3;

    for (std::size_t i = 0; i < kMaxSteps; ++i)
    {
        m.rowSteps[i] = RowStepData { static_cast<std::int32_t>((i * 7) % 65), i % 3 != 0 };
        m.gateSteps[i] = GateStepData { static_cast<float>(i % 10) / 10.0f };
        m.volumeSteps[i] = VolumeStepData { static_cast<float>((i * 3) % 11) / 11.0f };
        m.cellLocks[i] = i % 3 == 0;
        m.gateStepLocks[i] = i % 5 == 0;
        m.volumeStepLocks[i] = i % 7 == 0;
        m.lockedStepSnapshot[i] = static_cast<std::int32_t>((i * 5) % 65);
    }
    m.syncRowLane();
    for (std::size_t i = 0; i < m.gateLane.size(); ++i)
        m.gateLane[i] = m.gateSteps[i];
    for (std::size_t i = 0; i < m.volumeLane.size(); ++i)
        m.volumeLane[i] = m.volumeSteps[i];

    for (std::size_t r = 0; r < kMaxRows; ++r)
    {
        m.rowVolumes[r] = static_cast<float>(r) / 64.0f;
        m.rowMutes[r] = r % 2 == 0;
        m.rowExcluded[r] = r % 5 == 0;
        m.rowGains[r] = static_cast<float>(r) / 128.0f;
    }
    for (std::size_t v = 0; v < kNumRowValues; ++v)
    {
        m.rowLocks[v] = v % 4 == 0;
        m.rowProbabilities[v] = static_cast<float>(v % 10) / 10.0f;
        m.repeatProbabilities[v] = static_cast<float>(v % 7) / 7.0f;
    }
}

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

void expectSameStoredState(const SequencerModel& a, const SequencerModel& b)
{
    EXPECT_EQ(a.rowLane.size(), b.rowLane.size());
    EXPECT_EQ(a.gateLane.size(), b.gateLane.size());
    EXPECT_EQ(a.volumeLane.size(), b.volumeLane.size());
    EXPECT_EQ(a.numSteps, b.numSteps);
    EXPECT_EQ(a.numGateSteps, b.numGateSteps);
    EXPECT_EQ(a.numVolumeSteps, b.numVolumeSteps);
    for (std::size_t i = 0; i < std::min(a.rowLane.size(), b.rowLane.size()); ++i)
        EXPECT_EQ(a.rowLane[i].activeRow, b.rowLane[i].activeRow);
    for (std::size_t i = 0; i < std::min(a.gateLane.size(), b.gateLane.size()); ++i)
        EXPECT_EQ(a.gateLane[i].gateLength, b.gateLane[i].gateLength);
    for (std::size_t i = 0; i < std::min(a.volumeLane.size(), b.volumeLane.size()); ++i)
        EXPECT_EQ(a.volumeLane[i].volume, b.volumeLane[i].volume);

    for (std::size_t i = 0; i < kMaxSteps; ++i)
    {
        EXPECT_EQ(a.rowSteps[i].activeRow, b.rowSteps[i].activeRow) << "step " << i;
        EXPECT_EQ(a.rowSteps[i].wasTouched, b.rowSteps[i].wasTouched) << "step " << i;
        EXPECT_EQ(a.gateSteps[i].gateLength, b.gateSteps[i].gateLength) << "step " << i;
        EXPECT_EQ(a.volumeSteps[i].volume, b.volumeSteps[i].volume) << "step " << i;
        EXPECT_EQ(a.cellLocks[i], b.cellLocks[i]) << "step " << i;
        EXPECT_EQ(a.gateStepLocks[i], b.gateStepLocks[i]) << "step " << i;
        EXPECT_EQ(a.volumeStepLocks[i], b.volumeStepLocks[i]) << "step " << i;
        EXPECT_EQ(a.lockedStepSnapshot[i], b.lockedStepSnapshot[i]) << "step " << i;
    }
    for (std::size_t r = 0; r < kMaxRows; ++r)
    {
        EXPECT_EQ(a.rowVolumes[r], b.rowVolumes[r]) << "row " << r;
        EXPECT_EQ(a.rowMutes[r], b.rowMutes[r]) << "row " << r;
        EXPECT_EQ(a.rowExcluded[r], b.rowExcluded[r]) << "row " << r;
        EXPECT_EQ(a.rowGains[r], b.rowGains[r]) << "row " << r;
    }
    for (std::size_t v = 0; v < kNumRowValues; ++v)
    {
        EXPECT_EQ(a.rowLocks[v], b.rowLocks[v]) << "row value " << v;
        EXPECT_EQ(a.rowProbabilities[v], b.rowProbabilities[v]) << "row value " << v;
        EXPECT_EQ(a.repeatProbabilities[v], b.repeatProbabilities[v]) << "row value " << v;
    }

    expectSameLoop(a.rowLoop, b.rowLoop, "row loop");
    expectSameLoop(a.gateLoop, b.gateLoop, "gate loop");
    expectSameLoop(a.volumeLoop, b.volumeLoop, "volume loop");
    EXPECT_EQ(a.packedRowLoop, b.packedRowLoop);
    EXPECT_EQ(a.packedGateLoop, b.packedGateLoop);
    EXPECT_EQ(a.packedVolumeLoop, b.packedVolumeLoop);

    EXPECT_EQ(a.linkNumSteps, b.linkNumSteps);
    EXPECT_EQ(a.gridResolution, b.gridResolution);
    EXPECT_EQ(a.gridModifier, b.gridModifier);
    EXPECT_EQ(a.autoRandomize, b.autoRandomize);
    EXPECT_EQ(a.autoRandomizeGate, b.autoRandomizeGate);
    EXPECT_EQ(a.autoRandomizeVolume, b.autoRandomizeVolume);
    EXPECT_EQ(a.rowsLocked, b.rowsLocked);
    EXPECT_EQ(a.gatesLocked, b.gatesLocked);
    EXPECT_EQ(a.volumesLocked, b.volumesLocked);
    EXPECT_EQ(a.includeSilence, b.includeSilence);
    EXPECT_EQ(a.allowRepeats, b.allowRepeats);
    EXPECT_EQ(a.gateRangeMin, b.gateRangeMin);
    EXPECT_EQ(a.gateRangeMax, b.gateRangeMax);
    EXPECT_EQ(a.volumeRangeMin, b.volumeRangeMin);
    EXPECT_EQ(a.volumeRangeMax, b.volumeRangeMax);
    EXPECT_EQ(a.randomizeGateBias, b.randomizeGateBias);
    EXPECT_EQ(a.randomizeGateSpread, b.randomizeGateSpread);
    EXPECT_EQ(a.randomizeVolumeBias, b.randomizeVolumeBias);
    EXPECT_EQ(a.randomizeVolumeSpread, b.randomizeVolumeSpread);
    EXPECT_EQ(a.fadeInCurve, b.fadeInCurve);
    EXPECT_EQ(a.fadeOutCurve, b.fadeOutCurve);
    EXPECT_EQ(a.fadeInNorm, b.fadeInNorm);
    EXPECT_EQ(a.fadeOutNorm, b.fadeOutNorm);
    EXPECT_EQ(a.legatoMode, b.legatoMode);
    EXPECT_EQ(a.releaseSteps, b.releaseSteps);
    EXPECT_EQ(a.volumeSmoothingSeconds, b.volumeSmoothingSeconds);
    EXPECT_EQ(a.rowSeed, b.rowSeed);
    EXPECT_EQ(a.gateSeed, b.gateSeed);
    EXPECT_EQ(a.volumeSeed, b.volumeSeed);
    EXPECT_EQ(a.currentStep, b.currentStep);
    EXPECT_EQ(a.playing, b.playing);
    EXPECT_EQ(a.soloRow, b.soloRow);
    EXPECT_EQ(std::memcmp(&a.envelopeShape, &b.envelopeShape, sizeof(EnvelopeShape)), 0);
}

// What no saved state may ever bring into the model.
void expectWithinLimits(const SequencerModel& m)
{
    const auto unit = [](float v) { return std::isfinite(v) && v >= 0.0f && v <= 1.0f; };

    for (const auto* lane : { &m.numSteps, &m.numGateSteps, &m.numVolumeSteps })
        EXPECT_TRUE(*lane >= 1 && *lane <= kMaxSteps) << *lane;
    EXPECT_EQ(m.rowLane.size(), static_cast<std::size_t>(m.numSteps.load()));
    for (const auto* loop : { &m.rowLoop, &m.gateLoop, &m.volumeLoop })
        EXPECT_TRUE(loop->length >= 1 && loop->length <= kMaxSteps) << loop->length;
    for (std::size_t i = 0; i < kMaxSteps; ++i)
    {
        EXPECT_TRUE(m.rowSteps[i].activeRow >= 0 && m.rowSteps[i].activeRow <= kMaxRows) << i;
        EXPECT_TRUE(m.lockedStepSnapshot[i] >= 0 && m.lockedStepSnapshot[i] <= kMaxRows) << i;
        EXPECT_TRUE(unit(m.gateSteps[i].gateLength)) << i;
        EXPECT_TRUE(unit(m.volumeSteps[i].volume)) << i;
    }
    for (std::size_t r = 0; r < kMaxRows; ++r)
    {
        EXPECT_TRUE(unit(m.rowVolumes[r])) << "row " << r << ": " << m.rowVolumes[r];
        EXPECT_TRUE(unit(m.rowGains[r])) << "row " << r << ": " << m.rowGains[r];
    }
    for (std::size_t v = 0; v < kNumRowValues; ++v)
        EXPECT_TRUE(unit(m.rowProbabilities[v]) && unit(m.repeatProbabilities[v])) << v;
    for (const auto* value : { &m.gateRangeMin, &m.gateRangeMax, &m.volumeRangeMin, &m.volumeRangeMax,
                               &m.randomizeGateBias, &m.randomizeGateSpread, &m.randomizeVolumeBias,
                               &m.randomizeVolumeSpread, &m.fadeInCurve, &m.fadeOutCurve, &m.fadeInNorm,
                               &m.fadeOutNorm })
        EXPECT_TRUE(unit(*value)) << *value;
    EXPECT_TRUE(m.releaseSteps >= 0.0f && m.releaseSteps <= 4.0f) << m.releaseSteps;
    EXPECT_TRUE(m.volumeSmoothingSeconds >= 0.0f && m.volumeSmoothingSeconds <= 10.0f);
    for (const auto* seed : { &m.rowSeed, &m.gateSeed, &m.volumeSeed })
        EXPECT_LT(seed->load(), 10000u);
    EXPECT_TRUE(m.currentStep >= 0 && m.currentStep < kMaxSteps);
    EXPECT_TRUE(m.soloRow >= -1 && m.soloRow <= kMaxRows);
    EXPECT_TRUE(std::isfinite(m.getStepLengthBeats()) && m.getStepLengthBeats() > 0.0);
}

TEST(StateTree, RoundTripThroughTheHostRestoresEveryStoredMember)
{
    SequencerModel saved;
    makeDistinctive(saved);

    SequencerModel restored;
    restored.loadFromValueTree(throughHost(saved.saveToValueTree()));

    expectSameStoredState(saved, restored);
    EXPECT_EQ(restored.envelopeRevision, 2) << "the new shape is published once";
    EXPECT_EQ(restored.packedRowLoop, packLoopWord(saved.rowLoop, 20));
    EXPECT_EQ(restored.gateLane.size(), 12u);
}

TEST(StateTree, NewModelRoundTripKeepsTheShapeRevision)
{
    SequencerModel saved;
    SequencerModel restored;
    restored.loadFromValueTree(throughHost(saved.saveToValueTree()));

    expectSameStoredState(saved, restored);
    EXPECT_EQ(restored.numSteps, 16);
    EXPECT_EQ(restored.packedRowLoop, 0x1000u);
    EXPECT_EQ(restored.envelopeRevision, 1);

    restored.loadFromValueTree(saved.saveToValueTree());
    EXPECT_EQ(restored.envelopeRevision, 1);
}

TEST(StateTree, PropertiesAndChildrenAreWrittenInOrder)
{
    const std::vector<const char*> keys {
        "numSteps", "numGateSteps", "numVolumeSteps", "linkNumSteps", "gridResolution", "gridModifier",
        "autoRandomize", "autoRandomizeGate", "autoRandomizeVolume", "rowsLocked", "gatesLocked",
        "volumesLocked", "includeSilence", "allowRepeats", "gateRangeMin", "gateRangeMax", "volumeRangeMin",
        "volumeRangeMax", "randomizeGateBias", "randomizeGateSpread", "randomizeVolumeBias",
        "randomizeVolumeSpread", "fadeInCurve", "fadeOutCurve", "fadeInNorm", "fadeOutNorm", "legatoMode",
        "releaseSteps", "envelopeShape", "volumeSmoothingSeconds", "rowSeed", "gateSeed", "volumeSeed",
        "currentStep", "playing", "soloRow", "miniLoopStart", "miniLoopLength", "miniLoopActive",
        "miniLoopTracksFullPattern", "miniLoopLinkMask", "miniLoopOverflow", "gateMiniLoopStart",
        "gateMiniLoopLength", "gateMiniLoopActive", "gateMiniLoopTracksFullPattern", "gateMiniLoopLinkMask",
        "gateMiniLoopOverflow", "volumeMiniLoopStart", "volumeMiniLoopLength", "volumeMiniLoopActive",
        "volumeMiniLoopTracksFullPattern", "volumeMiniLoopLinkMask", "volumeMiniLoopOverflow",
    };

    SequencerModel model;
    model.rowSeed = 4000000000u; // written as the unsigned value widened
    model.rowLoop.overflow = true;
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

    ASSERT_EQ(tree.getNumChildren(), 391);
    const char* const groups[] { "RowVolumes", "RowLocks", "RowCellLocks", "GateStepLocks", "VolumeStepLocks",
                                 "LockedStepSnapshot", "RowProbabilities" };
    for (int i = 0; i < 128; ++i)
    {
        EXPECT_EQ(tree.getChild(i).getType().toString(), "Step");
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
    ASSERT_EQ(rows.getNumProperties(), 256);
    EXPECT_EQ(rows.getPropertyName(0).toString(), "vol0");
    EXPECT_EQ(rows.getPropertyName(1).toString(), "mute0");
    EXPECT_EQ(rows.getPropertyName(2).toString(), "excluded0");
    EXPECT_EQ(rows.getPropertyName(3).toString(), "gain0");
    EXPECT_EQ(rows.getPropertyName(4).toString(), "vol1");
    EXPECT_EQ(tree.getChild(385).getNumProperties(), 65);
    EXPECT_EQ(tree.getChild(385).getPropertyName(64).toString(), "lock64");
    EXPECT_EQ(tree.getChild(386).getNumProperties(), 128);
    EXPECT_EQ(tree.getChild(389).getPropertyName(127).toString(), "step127");
    const auto probabilities = tree.getChild(390);
    ASSERT_EQ(probabilities.getNumProperties(), 130);
    EXPECT_EQ(probabilities.getPropertyName(0).toString(), "prob0");
    EXPECT_EQ(probabilities.getPropertyName(1).toString(), "repeatProb0");
    EXPECT_EQ(probabilities.getPropertyName(129).toString(), "repeatProb64");
}

TEST(StateTree, AbsentPropertiesTakeTheDocumentedDefaults)
{
    SequencerModel model;
    makeDistinctive(model);

    model.loadFromValueTree(juce::ValueTree("Sequencer"));

    EXPECT_EQ(model.numSteps, 16);
    EXPECT_EQ(model.numGateSteps, 16);
    EXPECT_EQ(model.numVolumeSteps, 16);
    EXPECT_TRUE(model.linkNumSteps);
    EXPECT_EQ(model.gridResolution, 2);
    EXPECT_EQ(model.gridModifier, 0);
    EXPECT_FALSE(model.autoRandomize);
    EXPECT_FALSE(model.rowsLocked);
    EXPECT_TRUE(model.includeSilence);
    EXPECT_TRUE(model.allowRepeats) << "a missing key reads as true";
    EXPECT_EQ(model.gateRangeMax, 1.0f);
    EXPECT_EQ(model.randomizeVolumeBias, 0.5f);
    EXPECT_EQ(model.fadeInCurve, 0.5f);
    EXPECT_EQ(model.fadeInNorm, 0.05f);
    EXPECT_EQ(model.fadeOutNorm, 0.1f);
    EXPECT_TRUE(model.legatoMode);
    EXPECT_EQ(model.releaseSteps, 0.0f);
    EXPECT_EQ(model.volumeSmoothingSeconds, 0.0f);
    EXPECT_EQ(model.currentStep, 0);
    EXPECT_FALSE(model.playing);
    EXPECT_EQ(model.envelopeShape.pointCount, 4);
    EXPECT_EQ(model.envelopeShape.enabled, 0);
    EXPECT_EQ(model.envelopeRevision, 2);
    EXPECT_EQ(model.rowLoop.start, 0);
    EXPECT_EQ(model.rowLoop.length, 16);
    EXPECT_TRUE(model.rowLoop.tracksFullPattern);
    EXPECT_FALSE(model.rowLoop.overflow);
    EXPECT_EQ(model.packedRowLoop, 0x1000u);

    // Absent seeds, solo row and children leave their members as they were.
    EXPECT_EQ(model.rowSeed, 1234u);
    EXPECT_EQ(model.volumeSeed, 9012u);
    EXPECT_EQ(model.soloRow, 3);
    EXPECT_TRUE(model.rowLocks[4]);
    EXPECT_TRUE(model.rowMutes[0]);
    EXPECT_EQ(model.rowGains[64 - 1], 63.0f / 128.0f);
    EXPECT_EQ(model.rowSteps[1].activeRow, 7);
    EXPECT_EQ(model.rowLane[1].activeRow, 7);

    // Lengths follow "numSteps" where the volume lane and the loops have none.
    juce::ValueTree partial("Sequencer");
    partial.setProperty("numSteps", 8, nullptr);
    model.loadFromValueTree(partial);
    EXPECT_EQ(model.numSteps, 8);
    EXPECT_EQ(model.numGateSteps, 16);
    EXPECT_EQ(model.numVolumeSteps, 8);
    EXPECT_EQ(model.rowLoop.length, 8);
    EXPECT_EQ(model.gateLoop.length, 16);
    EXPECT_EQ(model.volumeLoop.length, 8);
}

TEST(StateTree, ChildrenAndAttributes)
{
    SequencerModel model;
    model.rowMutes[3] = true;
    model.rowExcluded[3] = true;
    model.rowLocks[2] = true;

    juce::ValueTree tree("Sequencer");
    const auto addStep = [&tree](std::initializer_list<std::pair<const char*, juce::var>> attributes)
    {
        juce::ValueTree step("Step");
        for (const auto& [name, value] : attributes)
            step.setProperty(name, value, nullptr);
        tree.appendChild(step, nullptr);
    };
    addStep({ { "index", 200 }, { "activeRow", 9 } });
    addStep({ { "index", 4 }, { "activeRow", 9 } });
    addStep({ { "index", 5 } });
    addStep({ { "index", -1 }, { "activeRow", 9 } });
    juce::ValueTree rows("RowVolumes");
    rows.setProperty("vol3", 0.5, nullptr);
    tree.appendChild(rows, nullptr);
    tree.appendChild(juce::ValueTree("Unknown"), nullptr);

    model.setStepRow(5, 6);
    model.loadFromValueTree(tree);

    EXPECT_EQ(model.rowSteps[4].activeRow, 9);
    EXPECT_TRUE(model.rowSteps[4].wasTouched) << "a step without \"wasTouched\" reads as touched";
    EXPECT_EQ(model.rowSteps[5].activeRow, 0) << "a step without \"activeRow\" is silence";
    EXPECT_EQ(model.rowLane[4].activeRow, 9);
    EXPECT_EQ(model.rowSteps[0].activeRow, 0);
    EXPECT_FALSE(model.rowSteps[0].wasTouched);

    EXPECT_EQ(model.rowVolumes[3], 0.5f);
    EXPECT_EQ(model.rowVolumes[4], 1.0f);
    EXPECT_TRUE(model.rowMutes[3]) << "an absent mute attribute leaves the flag";
    EXPECT_TRUE(model.rowExcluded[3]);
    EXPECT_TRUE(model.rowLocks[2]) << "an absent \"RowLocks\" child leaves the locks";
}

TEST(StateTree, SeedsAreReducedToZeroTo9999)
{
    struct Case
    {
        juce::var value;
        std::uint32_t expected;
    };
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
        model.rowSeed = 1111;
        juce::ValueTree tree("Sequencer");
        tree.setProperty("rowSeed", c.value, nullptr);
        model.loadFromValueTree(tree);
        EXPECT_EQ(model.rowSeed, c.expected) << c.value.toString();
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
    const auto releaseSteps = [](const SequencerModel& m) { return m.releaseSteps.load(); };
    const auto smoothing = [](const SequencerModel& m) { return m.volumeSmoothingSeconds.load(); };
    const auto rangeMax = [](const SequencerModel& m) { return m.gateRangeMax.load(); };
    const auto fadeIn = [](const SequencerModel& m) { return m.fadeInNorm.load(); };
    const auto rows = [](const SequencerModel& m) { return m.numSteps.load(); };
    const auto volumes = [](const SequencerModel& m) { return m.numVolumeSteps.load(); };
    const auto loopLength = [](const SequencerModel& m) { return m.rowLoop.length; };
    const auto loopStart = [](const SequencerModel& m) { return m.rowLoop.start; };
    const auto step = [](const SequencerModel& m) { return m.currentStep.load(); };
    const auto solo = [](const SequencerModel& m) { return m.soloRow.load(); };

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
        expectWithinLimits(model);
    }
}

TEST(StateTree, HostileValuesInEveryChildAreClamped)
{
    for (const juce::var hostile : { juce::var(kNaN), juce::var(1e9), juce::var(-1), juce::var(1e300) })
    {
        SCOPED_TRACE(std::isnan(static_cast<double>(hostile)) ? juce::String("nan") : hostile.toString());
        auto tree = SequencerModel().saveToValueTree();
        for (int i = 0; i < tree.getNumProperties(); ++i)
            if (tree.getPropertyName(i) != juce::Identifier("envelopeShape"))
                tree.setProperty(tree.getPropertyName(i), hostile, nullptr);
        for (auto child : tree)
            for (int i = 0; i < child.getNumProperties(); ++i)
                if (child.getPropertyName(i) != juce::Identifier("index"))
                    child.setProperty(child.getPropertyName(i), hostile, nullptr);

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
    EXPECT_EQ(model.rowVolumes[0], 1.0f);
    EXPECT_EQ(model.rowVolumes[1], 1.0f);
    EXPECT_EQ(model.rowVolumes[2], 0.0f);
    EXPECT_EQ(model.rowGains[0], 0.0f);
    EXPECT_EQ(model.rowGains[1], 1.0f);
    EXPECT_EQ(model.rowSteps[0].activeRow, 64);
    EXPECT_EQ(model.lockedStepSnapshot[0], 64);
    EXPECT_EQ(model.lockedStepSnapshot[1], 0);
    EXPECT_EQ(model.repeatProbabilities[0], 0.7f);
}

TEST(StateTree, FadesAreStoredAsReadWithoutTheSumRule)
{
    SequencerModel model;
    juce::ValueTree tree("Sequencer");
    tree.setProperty("fadeInNorm", 0.8, nullptr);
    tree.setProperty("fadeOutNorm", 0.5, nullptr);
    model.loadFromValueTree(tree);

    EXPECT_EQ(model.fadeInNorm, 0.8f);
    EXPECT_EQ(model.fadeOutNorm, 0.5f);
    EXPECT_EQ(model.requestedFadeIn, 0.0f);
}

TEST(StateTree, LinkMasksAreMadeSymmetric)
{
    SequencerModel model;
    juce::ValueTree tree("Sequencer");
    tree.setProperty("miniLoopLinkMask", 2, nullptr);
    tree.setProperty("gateMiniLoopLinkMask", 0, nullptr);
    tree.setProperty("volumeMiniLoopLinkMask", 1, nullptr);
    model.loadFromValueTree(tree);
    EXPECT_EQ(model.rowLoop.linkMask, 6);
    EXPECT_EQ(model.gateLoop.linkMask, 1);
    EXPECT_EQ(model.volumeLoop.linkMask, 1);

    tree.setProperty("miniLoopLinkMask", 1, nullptr);
    tree.setProperty("volumeMiniLoopLinkMask", 4, nullptr);
    model.loadFromValueTree(tree);
    EXPECT_EQ(model.rowLoop.linkMask, 0) << "a mask loses its own lane's bit";
    EXPECT_EQ(model.gateLoop.linkMask, 0);
    EXPECT_EQ(model.volumeLoop.linkMask, 0);
}

TEST(StateTree, EnvelopeShapeRevisionRisesOnlyWhenTheShapeChanges)
{
    SequencerModel model;
    juce::ValueTree tree("Sequencer");
    tree.setProperty("envelopeShape", kShapeText, nullptr);

    model.loadFromValueTree(tree);
    EXPECT_EQ(model.envelopeRevision, 2);
    EXPECT_EQ(model.envelopeShape.pointCount, 3);
    EXPECT_EQ(model.envelopeShape.enabled, 1);

    model.loadFromValueTree(tree);
    EXPECT_EQ(model.envelopeRevision, 2);

    tree.setProperty("envelopeShape", "garbage", nullptr);
    model.loadFromValueTree(tree);
    EXPECT_EQ(model.envelopeRevision, 3);
    EXPECT_EQ(model.envelopeShape.pointCount, 4) << "text that does not parse gives the default shape";
    EXPECT_EQ(model.envelopeShape.enabled, 0);
}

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
    EXPECT_EQ(model.envelopeRevision, 1);
}
} // namespace
