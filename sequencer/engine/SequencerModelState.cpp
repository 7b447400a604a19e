// The model's "Sequencer" state tree. The host hands back every property as
// text, and a saved project may have been damaged or written by anything, so
// the reader trusts nothing: every value is brought into the range the model
// can hold, and a value that is not a finite number takes the field's default.

#include "ParameterTable.h"
#include "SequencerModel.h"
#include "shared/settings/StateValues.h"

#include "shared/pattern/PatternMath.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <type_traits>

namespace
{
const juce::Identifier kSequencerType { "Sequencer" };

constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

juce::Identifier indexedKey(const char* stem, int index)
{
    return juce::Identifier(juce::String(stem) + juce::String(index));
}

std::int32_t readInt(const juce::ValueTree& tree, const juce::Identifier& key, std::int64_t fallback,
                     std::int64_t minimum = kInt32Min, std::int64_t maximum = kInt32Max)
{
    return static_cast<std::int32_t>(std::clamp(readInt64(tree, key, fallback), minimum, maximum));
}

float readFloat(const juce::ValueTree& tree, const juce::Identifier& key, float fallback, float minimum, float maximum)
{
    const double v = tree.getProperty(key, fallback);
    return std::isfinite(v)
        ? static_cast<float>(std::clamp(v, static_cast<double>(minimum), static_cast<double>(maximum)))
        : fallback;
}

float readUnit(const juce::ValueTree& tree, const juce::Identifier& key, float fallback)
{
    return readFloat(tree, key, fallback, 0.0f, 1.0f);
}

bool readBool(const juce::ValueTree& tree, const juce::Identifier& key, bool fallback)
{
    return tree.getProperty(key, fallback);
}

std::int32_t readLength(const juce::ValueTree& tree, const juce::Identifier& key, std::int64_t fallback)
{
    return readInt(tree, key, fallback, 1, kMaxSteps);
}

std::int32_t readRowValue(const juce::ValueTree& tree, const juce::Identifier& key)
{
    return readInt(tree, key, 0, 0, kMaxRows);
}

// Seeds are reduced to 0..9999; a negative saved seed wraps into that range
// rather than becoming a huge unsigned one.
void readSeed(const juce::ValueTree& tree, const juce::Identifier& key, std::atomic<std::uint32_t>& seed)
{
    if (const auto* value = tree.getPropertyPointer(key))
    {
        auto v = toInt64Safely(*value, seed.load()) % static_cast<std::int64_t>(kSeedModulus);
        if (v < 0)
            v += kSeedModulus;
        seed = static_cast<std::uint32_t>(v);
    }
}

void writeLoop(juce::ValueTree& tree, const juce::String& prefix, const MiniLoop& loop)
{
    tree.setProperty(prefix + "Start", loop.start, nullptr);
    tree.setProperty(prefix + "Length", loop.length, nullptr);
    tree.setProperty(prefix + "Active", loop.active, nullptr);
    tree.setProperty(prefix + "TracksFullPattern", loop.tracksFullPattern, nullptr);
    tree.setProperty(prefix + "LinkMask", loop.linkMask, nullptr);
    tree.setProperty(prefix + "Overflow", loop.overflow ? 1 : 0, nullptr);
}

void readLoop(const juce::ValueTree& tree, const juce::String& prefix, MiniLoop& loop, std::int32_t laneLength)
{
    loop.start = readInt(tree, prefix + "Start", 0);
    loop.length = readLength(tree, prefix + "Length", laneLength);
    loop.active = readBool(tree, prefix + "Active", false);
    loop.tracksFullPattern = readBool(tree, prefix + "TracksFullPattern", true);
    loop.linkMask = readInt(tree, prefix + "LinkMask", 0);
    loop.overflow = (readInt(tree, prefix + "Overflow", 0) & 0xff) != 0;
}

// Both ends of a link: if either loop names the other, both do; then no mask
// keeps its own lane's bit.
void makeLinkMasksSymmetric(MiniLoop& rows, MiniLoop& gates, MiniLoop& volumes) noexcept
{
    const auto linkPair = [](MiniLoop& a, std::int32_t aBit, MiniLoop& b, std::int32_t bBit) {
        if ((a.linkMask & bBit) != 0 || (b.linkMask & aBit) != 0)
        {
            a.linkMask |= bBit;
            b.linkMask |= aBit;
        }
        else
        {
            a.linkMask &= ~bBit;
            b.linkMask &= ~aBit;
        }
    };

    linkPair(rows, 1, gates, 2);
    linkPair(rows, 1, volumes, 4);
    linkPair(gates, 2, volumes, 4);
    rows.linkMask &= ~1;
    gates.linkMask &= ~2;
    volumes.linkMask &= ~4;
}

bool sameShape(const EnvelopeShape& a, const EnvelopeShape& b) noexcept
{
    if (a.enabled != b.enabled || a.pointCount != b.pointCount)
        return false;

    const auto count = std::clamp(a.pointCount, 0, kMaxShapePoints);
    for (int i = 0; i < count; ++i)
        if (a.x[i] != b.x[i] || a.y[i] != b.y[i] || a.curve[i] != b.curve[i] || a.tension[i] != b.tension[i])
            return false;
    return true;
}

template <typename Step>
void appendValueSteps(juce::ValueTree& tree, const char* type, const char* valueKey,
                      const std::array<Step, kMaxSteps>& store)
{
    for (int i = 0; i < kMaxSteps; ++i)
    {
        juce::ValueTree child(type);
        child.setProperty("index", i, nullptr);
        child.setProperty(valueKey, static_cast<double>(stepValue(store[static_cast<std::size_t>(i)])), nullptr);
        tree.appendChild(child, nullptr);
    }
}

template <std::size_t N, typename Flag>
void appendFlags(juce::ValueTree& tree, const char* type, const std::array<Flag, N>& flags)
{
    juce::ValueTree child(type);
    for (std::size_t i = 0; i < N; ++i)
        child.setProperty(indexedKey("lock", static_cast<int>(i)), static_cast<bool>(flags[i]), nullptr);
    tree.appendChild(child, nullptr);
}

template <std::size_t N, typename Flag>
void readFlags(const juce::ValueTree& child, std::array<Flag, N>& flags)
{
    for (std::size_t i = 0; i < N; ++i)
        flags[i] = readBool(child, indexedKey("lock", static_cast<int>(i)), false);
}

// The step's index, or -1 when it lies outside the store.
int readStepIndex(const juce::ValueTree& child)
{
    const auto index = readInt(child, "index", 0);
    return index >= 0 && index < kMaxSteps ? index : -1;
}

// The parameters' settings in the order saved projects hold them: the
// rows' keys but the seeds', which come after the model's own settings. A
// row not named here, added later, is written after the seeds.
constexpr std::array<std::string_view, 26> kSettingsInSavedOrder {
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
};

bool isNamedInSavedOrder(const ParameterDefinition& row)
{
    return std::find(kSettingsInSavedOrder.begin(), kSettingsInSavedOrder.end(), row.stateKey)
        != kSettingsInSavedOrder.end();
}

// A lane's length, which its count parameter's key holds.
std::int32_t laneLength(const SequencerModel::Fields& stored, std::atomic<std::int32_t> ModelFields::*count)
{
    const auto size = count == &ModelFields::numSteps ? stored.rowLane.size()
        : count == &ModelFields::numGateSteps         ? stored.gateLane.size()
                                                      : stored.volumeLane.size();
    return static_cast<std::int32_t>(size);
}

// A parameter's model member as the saved tree holds it: switches as bools,
// whole numbers as ints, seeds as the unsigned value widened, the rest as
// the f32 value widened.
void writeSetting(juce::ValueTree& tree, const ParameterDefinition& row, const SequencerModel::Fields& stored)
{
    const juce::var value = std::visit(
        [&](auto member) -> juce::var {
            const auto& field = stored.*member;
            using T = typename std::remove_cvref_t<decltype(field)>::value_type;
            if constexpr (std::is_same_v<T, float>)
                return static_cast<double>(field.load());
            else if constexpr (std::is_same_v<T, std::uint32_t>)
                return static_cast<juce::int64>(field.load());
            else if constexpr (std::is_same_v<T, std::int32_t>)
                return row.kind == ParameterKind::laneCount ? laneLength(stored, member) : field.load();
            else
                return field.load();
        },
        row.member);
    tree.setProperty(row.stateKey, value, nullptr);
}

// A parameter's model member from the saved tree, with the row's value for
// a missing key; a missing seed leaves the model's. The step counts are the
// lanes' lengths, which the lanes' own rebuild reads.
void readSetting(const juce::ValueTree& tree, const ParameterDefinition& row, SequencerModel::Fields& stored)
{
    const juce::Identifier key { row.stateKey };
    switch (row.kind)
    {
    case ParameterKind::laneCount: break;
    case ParameterKind::seed:
        readSeed(tree, key, stored.*std::get<std::atomic<std::uint32_t> ModelFields::*>(row.member));
        break;
    case ParameterKind::whole:
        stored.*std::get<std::atomic<std::int32_t> ModelFields::*>(row.member) =
            readInt(tree, key, static_cast<std::int64_t>(row.stateDefault));
        break;
    case ParameterKind::onOff:
    case ParameterKind::linkCounts:
        stored.*std::get<std::atomic<bool> ModelFields::*>(row.member) = readBool(tree, key, row.stateDefault > 0.5f);
        break;
    default:
        // Stored as read: the setters' rules (the fades' sum, a range's
        // order) are not applied to a saved value.
        stored.*std::get<std::atomic<float> ModelFields::*>(row.member) = readUnit(tree, key, row.stateDefault);
        break;
    }
}

// The scalar settings, switches, seeds and transport of a saved model.
void readScalars(const juce::ValueTree& tree, SequencerModel::Fields& stored)
{
    for (const auto& row : parameterTable)
        readSetting(tree, row, stored);
    stored.legatoMode = readBool(tree, "legatoMode", true);
    stored.releaseSteps = readFloat(tree, "releaseSteps", 0.0f, 0.0f, kMaxReleaseSteps);
    stored.volumeSmoothingSeconds = readFloat(tree, "volumeSmoothingSeconds", 0.0f, 0.0f, kMaxVolumeSmoothingSeconds);
    stored.currentStep = readInt(tree, "currentStep", 0, 0, kMaxSteps - 1);
    stored.playing = readBool(tree, "playing", false);
    if (tree.hasProperty("soloRow"))
    {
        const auto solo = readInt(tree, "soloRow", -1);
        stored.soloRow = solo >= 0 && solo <= kMaxRows ? solo : -1;
    }
}

// The per-row volumes, mutes, exclusions and gains of a "RowVolumes" child;
// a mute or an exclusion the child does not hold stays as it was.
void readRowRecords(const juce::ValueTree& child, SequencerModel::Fields& stored)
{
    for (int i = 0; i < kMaxRows; ++i)
    {
        const auto r = static_cast<std::size_t>(i);
        stored.rowVolumes[r] = readUnit(child, indexedKey("vol", i), 1.0f);
        if (const auto mute = indexedKey("mute", i); child.hasProperty(mute))
            stored.rowMutes[r] = readBool(child, mute, false);
        if (const auto excluded = indexedKey("excluded", i); child.hasProperty(excluded))
            stored.rowExcluded[r] = readBool(child, excluded, false);
        stored.rowGains[r] = readUnit(child, indexedKey("gain", i), 0.0f);
    }
}

// The row and repeat probabilities of a "RowProbabilities" child.
void readRowProbabilities(const juce::ValueTree& child, SequencerModel::Fields& stored)
{
    for (int v = 0; v < kNumRowValues; ++v)
    {
        const auto r = static_cast<std::size_t>(v);
        stored.rowProbabilities[r] = readUnit(child, indexedKey("prob", v), 1.0f);
        stored.repeatProbabilities[r] = readUnit(child, indexedKey("repeatProb", v), kDefaultRepeatProbability);
    }
}

// One child of a saved model: a step of a store, or a record of rows or locks.
// Children of another type are left alone.
void readChild(const juce::ValueTree& child, SequencerModel::Fields& stored)
{
    if (child.hasType("Step"))
    {
        if (const auto i = readStepIndex(child); i >= 0)
            stored.rowSteps[static_cast<std::size_t>(i)] =
                RowStepData { readRowValue(child, "activeRow"), readBool(child, "wasTouched", true) };
    }
    else if (child.hasType("GateStep"))
    {
        if (const auto i = readStepIndex(child); i >= 0)
            stored.gateSteps[static_cast<std::size_t>(i)] = GateStepData { readUnit(child, "gateLength", 1.0f) };
    }
    else if (child.hasType("VolumeStep"))
    {
        if (const auto i = readStepIndex(child); i >= 0)
            stored.volumeSteps[static_cast<std::size_t>(i)] = VolumeStepData { readUnit(child, "volume", 1.0f) };
    }
    else if (child.hasType("RowVolumes"))
        readRowRecords(child, stored);
    else if (child.hasType("RowLocks"))
        readFlags(child, stored.rowLocks);
    else if (child.hasType("RowCellLocks"))
        readFlags(child, stored.cellLocks);
    else if (child.hasType("GateStepLocks"))
        readFlags(child, stored.gateStepLocks);
    else if (child.hasType("VolumeStepLocks"))
        readFlags(child, stored.volumeStepLocks);
    else if (child.hasType("LockedStepSnapshot"))
    {
        for (int i = 0; i < kMaxSteps; ++i)
            stored.lockedStepSnapshot[static_cast<std::size_t>(i)] = readRowValue(child, indexedKey("step", i));
    }
    else if (child.hasType("RowProbabilities"))
        readRowProbabilities(child, stored);
}
} // namespace

juce::ValueTree SequencerModel::saveToValueTree() const
{
    juce::ValueTree tree(kSequencerType);
    const auto set = [&tree](const char* key, const juce::var& value) { tree.setProperty(key, value, nullptr); };
    const auto setDouble = [&set](const char* key, const std::atomic<float>& value) {
        set(key, static_cast<double>(value.load()));
    };

    for (const auto key : kSettingsInSavedOrder)
        for (const auto& row : parameterTable)
            if (key == row.stateKey)
                writeSetting(tree, row, stored);
    set("legatoMode", stored.legatoMode.load());
    setDouble("releaseSteps", stored.releaseSteps);
    set("envelopeShape", juce::String::fromUTF8(formatEnvelopeShape(stored.envelopeShape).text));
    setDouble("volumeSmoothingSeconds", stored.volumeSmoothingSeconds);
    for (const auto& row : parameterTable)
        if (! isNamedInSavedOrder(row))
            writeSetting(tree, row, stored);
    set("currentStep", stored.currentStep.load());
    set("playing", stored.playing.load());
    set("soloRow", stored.soloRow.load());
    writeLoop(tree, "miniLoop", stored.rowLoop);
    writeLoop(tree, "gateMiniLoop", stored.gateLoop);
    writeLoop(tree, "volumeMiniLoop", stored.volumeLoop);

    for (int i = 0; i < kMaxSteps; ++i)
    {
        const auto& step = stored.rowSteps[static_cast<std::size_t>(i)];
        juce::ValueTree child("Step");
        child.setProperty("index", i, nullptr);
        child.setProperty("activeRow", step.activeRow.load(), nullptr);
        child.setProperty("wasTouched", step.wasTouched, nullptr);
        tree.appendChild(child, nullptr);
    }
    appendValueSteps(tree, "GateStep", "gateLength", stored.gateSteps);
    appendValueSteps(tree, "VolumeStep", "volume", stored.volumeSteps);

    juce::ValueTree rows("RowVolumes");
    for (int i = 0; i < kMaxRows; ++i)
    {
        const auto r = static_cast<std::size_t>(i);
        rows.setProperty(indexedKey("vol", i), static_cast<double>(stored.rowVolumes[r].load()), nullptr);
        rows.setProperty(indexedKey("mute", i), stored.rowMutes[r].load(), nullptr);
        rows.setProperty(indexedKey("excluded", i), stored.rowExcluded[r].load(), nullptr);
        rows.setProperty(indexedKey("gain", i), static_cast<double>(stored.rowGains[r]), nullptr);
    }
    tree.appendChild(rows, nullptr);

    appendFlags(tree, "RowLocks", stored.rowLocks);
    appendFlags(tree, "RowCellLocks", stored.cellLocks);
    appendFlags(tree, "GateStepLocks", stored.gateStepLocks);
    appendFlags(tree, "VolumeStepLocks", stored.volumeStepLocks);

    juce::ValueTree snapshot("LockedStepSnapshot");
    for (int i = 0; i < kMaxSteps; ++i)
        snapshot.setProperty(indexedKey("step", i), stored.lockedStepSnapshot[static_cast<std::size_t>(i)], nullptr);
    tree.appendChild(snapshot, nullptr);

    juce::ValueTree probabilities("RowProbabilities");
    for (int v = 0; v < kNumRowValues; ++v)
    {
        const auto r = static_cast<std::size_t>(v);
        const auto rowProbability = static_cast<double>(stored.rowProbabilities[r].load());
        const auto repeatProbability = static_cast<double>(stored.repeatProbabilities[r].load());
        probabilities.setProperty(indexedKey("prob", v), rowProbability, nullptr);
        probabilities.setProperty(indexedKey("repeatProb", v), repeatProbability, nullptr);
    }
    tree.appendChild(probabilities, nullptr);

    return tree;
}

void SequencerModel::loadFromValueTree(const juce::ValueTree& tree)
{
    if (! tree.isValid() || ! tree.hasType(kSequencerType))
        return;

    const auto& rowCount = parameterTable[ParameterIndex::numSteps];
    const auto& gateCount = parameterTable[ParameterIndex::numGateSteps];
    const auto rowLength = readLength(tree, rowCount.stateKey, static_cast<std::int64_t>(rowCount.stateDefault));
    const auto gateLength = readLength(tree, gateCount.stateKey, static_cast<std::int64_t>(gateCount.stateDefault));
    // A state without the volume lane's length gives it the row lane's.
    const auto volumeLength = readLength(tree, parameterTable[ParameterIndex::numVolumeSteps].stateKey, rowLength);

    readScalars(tree, stored);
    readLoop(tree, "miniLoop", stored.rowLoop, rowLength);
    readLoop(tree, "gateMiniLoop", stored.gateLoop, gateLength);
    readLoop(tree, "volumeMiniLoop", stored.volumeLoop, volumeLength);

    // An unchanged shape keeps its revision, so it is not republished.
    EnvelopeShape shape;
    clearEnvelopeShape(shape);
    if (! parseEnvelopeShape(tree.getProperty("envelopeShape").toString().toRawUTF8(), shape))
        clearEnvelopeShape(shape);
    normaliseEnvelopeShape(shape);
    replaceEnvelopeShape(shape);

    makeLinkMasksSymmetric(stored.rowLoop, stored.gateLoop, stored.volumeLoop);

    for (const auto& child : tree)
        readChild(child, stored);

    // Stores and loops are taken as read: no inheriting, no loop tracking.
    stored.rowLane.resize(static_cast<std::size_t>(rowLength));
    stored.gateLane.resize(static_cast<std::size_t>(gateLength));
    stored.volumeLane.resize(static_cast<std::size_t>(volumeLength));
    syncRowLane();
    std::copy_n(stored.gateSteps.begin(), stored.gateLane.size(), stored.gateLane.begin());
    std::copy_n(stored.volumeSteps.begin(), stored.volumeLane.size(), stored.volumeLane.begin());
    updateCounts();
    updatePackedLoopRanges();
}

void SequencerModel::replaceEnvelopeShape(const EnvelopeShape& shape) noexcept
{
    if (sameShape(shape, stored.envelopeShape))
        return;

    stored.envelopeShape = shape;
    stored.envelopeRevision.fetch_add(1);
}
