// Parameter values carried into the model: what may run on any thread at
// once, what waits for the message thread, the linking of the three step
// counts, and the application of all parameters together.
//
// A host, an automation lane or a saved project may deliver any float, NaN
// included: every value is first brought into its parameter's range (the
// default for a value that is not a number), so no count, index or range in
// the model can go wrong.

#include "CorvaneMainProcessor.h"

#include "shared/link/BlockAccess.h"
#include "shared/link/HostCallGuard.h"

#include <cmath>

namespace
{
using namespace ParameterIndex;

int tableIndexOf(const juce::String& parameterId) noexcept
{
    for (int i = 0; i < kNumTableParameters; ++i)
        if (parameterId == parameterTable[static_cast<std::size_t>(i)].id)
            return i;
    return -1;
}

float sanitised(int index, float value) noexcept
{
    const auto& p = parameterTable[static_cast<std::size_t>(index)];
    return std::isfinite(value) ? std::clamp(value, p.minimum, p.maximum) : p.defaultValue;
}

bool isOn(float value) noexcept { return value > 0.5f; }

// Parameter values are whole numbers for counts and grid settings.
std::int32_t truncated(float value) noexcept { return static_cast<std::int32_t>(value); }

std::int32_t seedValue(float value) noexcept
{
    if (! std::isfinite(value))
        return 0;
    return static_cast<std::int32_t>(std::clamp(static_cast<double>(value), 0.0, static_cast<double>(kMaxSeedParameterValue)));
}

void setModelSeed(SequencerModel& model, int index, std::uint32_t seed) noexcept
{
    if (index == ParameterIndex::rowSeed)
        model.setRowSeed(seed);
    else if (index == ParameterIndex::gateSeed)
        model.setGateSeed(seed);
    else
        model.setVolumeSeed(seed);
}

std::int32_t laneSize(const SequencerModel& model, int lane) noexcept
{
    switch (lane)
    {
    case 2: return static_cast<std::int32_t>(model.fields().gateLane.size());
    case 3: return static_cast<std::int32_t>(model.fields().volumeLane.size());
    default: return static_cast<std::int32_t>(model.fields().rowLane.size());
    }
}
} // namespace

float CorvaneMainProcessor::currentParameterValue(int index) const noexcept
{
    const auto* raw = parameterSlots[static_cast<std::size_t>(index)].raw;
    const float value = raw != nullptr ? raw->load() : parameterTable[static_cast<std::size_t>(index)].defaultValue;
    return sanitised(index, value);
}

void CorvaneMainProcessor::setParameterNotifyingHost(int index, float plainValue)
{
    if (auto* parameter = parameterSlots[static_cast<std::size_t>(index)].parameter)
        parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
}

// The host saves and shows the model's seed through its parameter.
void CorvaneMainProcessor::setSeedParameter(int index, std::uint32_t seed)
{
    if (auto* parameter = parameterSlots[static_cast<std::size_t>(index)].parameter)
        parameter->setValueNotifyingHost(static_cast<float>(seed & 0x7fffffffu) * 4.656612873077393e-10f); // 2^-31
}

void CorvaneMainProcessor::parameterChanged(const juce::String& parameterId, float newValue)
{
    guardHostCall([&] {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        if (mm == nullptr || mm->isThisTheMessageThread())
        {
            if (hostView.isAnnouncing())
                return; // the value the parameter already has, told to the host again
            applyParameterChange(parameterId, newValue);
            return;
        }

        applyParameterChangeRealtime(parameterId, newValue);
        noteSavedStateChanged();
        if (const int index = tableIndexOf(parameterId); index >= 0)
            parameterChanges.markChanged(index);
    });
}

bool CorvaneMainProcessor::applyParameterChangeRealtime(const juce::String& parameterId, float value) noexcept
{
    const int index = tableIndexOf(parameterId);
    if (index < 0)
        return false;

    const float v = sanitised(index, value);

    switch (index)
    {
    case stepFadeIn: model.setFadeIn(v); return true;
    case stepFadeOut: model.setFadeOut(v); return true;
    case stepFadeInCurve: model.setFadeInCurve(v); return true;
    case stepFadeOutCurve: model.setFadeOutCurve(v); return true;
    case gateRangeMin: model.setGateRangeMin(v); return true;
    case gateRangeMax: model.setGateRangeMax(v); return true;
    case volumeRangeMin: model.setVolumeRangeMin(v); return true;
    case volumeRangeMax: model.setVolumeRangeMax(v); return true;
    case randomizeGateBias: model.setRandomizeGateBias(v); return true;
    case randomizeGateSpread: model.setRandomizeGateSpread(v); return true;
    case randomizeVolumeBias: model.setRandomizeVolumeBias(v); return true;
    case randomizeVolumeSpread: model.setRandomizeVolumeSpread(v); return true;
    case gridResolution: model.setGridResolution(truncated(v)); return true;
    case gridModifier: model.setGridModifier(truncated(v)); return true;
    default: return false;
    }
}

void CorvaneMainProcessor::applyParameterChange(const juce::String& parameterId, float value)
{
    const int index = tableIndexOf(parameterId);
    if (index < 0)
        return;

    const float v = sanitised(index, value);

    switch (index)
    {
    case numSteps:
    case numGateSteps:
    case numVolumeSteps:
        applyCountChange(index, v);
        break;

    case linkNumSteps:
        model.setLinkNumSteps(isOn(v), laneSize(model, lastEditedLane));
        if (isOn(v))
            matchCountParametersToLanes();
        if (onPatternChanged)
            onPatternChanged();
        break;

    case autoRandomizeGate: model.setAutoRandomizeGate(isOn(v)); break;
    case autoRandomizeVolume: model.setAutoRandomizeVolume(isOn(v)); break;
    case lockGates: model.setGatesLocked(isOn(v)); break;
    case lockVolumes: model.setVolumesLocked(isOn(v)); break;

    case allowRepeats:
        model.setAllowRepeats(isOn(v));
        if (onAllowRepeatsChanged)
            onAllowRepeatsChanged();
        break;

    case includeSilence:
        model.setIncludeSilence(isOn(v));
        if (onIncludeSilenceChanged)
            onIncludeSilenceChanged();
        break;

    case autoRandomize:
    case lockRows:
    {
        const bool wasActive = autoRowsActive(model);
        if (index == autoRandomize)
            model.setAutoRandomize(isOn(v));
        else
            model.setRowsLocked(isOn(v));
        autoRowsStateChanged(wasActive, autoRowsActive(model));
        break;
    }

    default:
        applyParameterChangeRealtime(parameterId, v);
        break;
    }

    noteSavedStateChanged();
}

void CorvaneMainProcessor::applyCountChange(int index, float value)
{
    const std::int32_t n = std::min(truncated(value), 32);

    switch (index)
    {
    case numSteps:
        lastEditedLane = 1;
        model.setNumSteps(n);
        break;
    case numGateSteps:
        lastEditedLane = 2;
        model.setNumGateSteps(n);
        break;
    default:
        lastEditedLane = 3;
        model.setNumVolumeSteps(n);
        break;
    }

    if (model.fields().linkNumSteps && ! linkedCountsGuard.exchange(true))
    {
        linkCountParameters(index, n);
        linkedCountsGuard = false;
    }

    if (onPatternChanged)
        onPatternChanged();
}

// The other two count parameters follow, in table order; their changes come
// back through parameterChanged, find the guard taken and link no further.
void CorvaneMainProcessor::linkCountParameters(int changedIndex, std::int32_t count)
{
    for (const int other : { numSteps, numGateSteps, numVolumeSteps })
        if (other != changedIndex)
            setParameterNotifyingHost(other, static_cast<float>(count));
}

// Turning the link on gives the three lanes one length; the count parameters
// must say the same, or a saved project would reopen with the old lengths.
void CorvaneMainProcessor::matchCountParametersToLanes()
{
    const bool wasHeld = linkedCountsGuard.exchange(true);
    const int editedLane = lastEditedLane;

    const std::pair<int, int> countsAndLanes[] { { numSteps, 1 }, { numGateSteps, 2 }, { numVolumeSteps, 3 } };
    for (const auto& [index, lane] : countsAndLanes)
    {
        const auto size = static_cast<float>(laneSize(model, lane));
        if (currentParameterValue(index) != size)
            setParameterNotifyingHost(index, size);
    }

    lastEditedLane = editedLane;
    linkedCountsGuard = wasHeld;
}

void CorvaneMainProcessor::autoRowsStateChanged(bool wasActive, bool isActive)
{
    auto* slot = ownSlot();
    if (slot == nullptr || wasActive == isActive)
        return;

    if (isActive)
        publishRowOverrides(*slot, model, linkLoad(slot->currentCycle)); // locked rows stay, the rest keep this cycle
    else
        freezeDisplayedRows();
}

void CorvaneMainProcessor::freezeDisplayedRows()
{
    auto* slot = ownSlot();
    if (slot == nullptr)
        return;

    std::array<std::int32_t, kMaxSteps> shown {};
    for (int i = 0; i < kMaxSteps; ++i)
        shown[static_cast<std::size_t>(i)] = getDisplayedStepRow(i);

    model.freezeRows(shown);
    publishStepRows(*slot, model);
}

void CorvaneMainProcessor::applyAllParametersToModel()
{
    const bool wasHeld = linkedCountsGuard.exchange(true);

    model.setLinkNumStepsFlag(false); // each count below resizes only its own lane
    model.setNumSteps(std::min(truncated(currentParameterValue(numSteps)), 32));
    model.setNumGateSteps(std::min(truncated(currentParameterValue(numGateSteps)), 32));
    model.setNumVolumeSteps(std::min(truncated(currentParameterValue(numVolumeSteps)), 32));

    model.setLinkNumStepsFlag(isOn(currentParameterValue(linkNumSteps)));
    if (model.fields().linkNumSteps)
    {
        auto length = laneSize(model, lastEditedLane);
        if (length < 1)
            length = laneSize(model, 1);
        model.setNumSteps(length);
        model.setNumGateSteps(length);
        model.setNumVolumeSteps(length);
        matchCountParametersToLanes();
    }

    model.setGridResolution(truncated(currentParameterValue(gridResolution)));
    model.setGridModifier(truncated(currentParameterValue(gridModifier)));

    model.setAutoRandomize(isOn(currentParameterValue(autoRandomize)));
    model.setAutoRandomizeGate(isOn(currentParameterValue(autoRandomizeGate)));
    model.setAllowRepeats(isOn(currentParameterValue(allowRepeats)));
    model.setIncludeSilence(isOn(currentParameterValue(includeSilence)));

    model.setGateRange(currentParameterValue(gateRangeMin), currentParameterValue(gateRangeMax));
    model.setVolumeRange(currentParameterValue(volumeRangeMin), currentParameterValue(volumeRangeMax));

    model.setRandomizeGateBias(currentParameterValue(randomizeGateBias));
    model.setRandomizeGateSpread(currentParameterValue(randomizeGateSpread));
    model.setRandomizeVolumeBias(currentParameterValue(randomizeVolumeBias));
    model.setRandomizeVolumeSpread(currentParameterValue(randomizeVolumeSpread));

    model.setAutoRandomizeVolume(isOn(currentParameterValue(autoRandomizeVolume)));
    model.setRowsLocked(isOn(currentParameterValue(lockRows)));
    model.setGatesLocked(isOn(currentParameterValue(lockGates)));
    model.setVolumesLocked(isOn(currentParameterValue(lockVolumes)));

    // Fade-out is applied last, so it wins when the two add up to more than 1.
    model.setFadeIn(currentParameterValue(stepFadeIn));
    model.setFadeOut(currentParameterValue(stepFadeOut));
    model.setFadeInCurve(currentParameterValue(stepFadeInCurve));
    model.setFadeOutCurve(currentParameterValue(stepFadeOutCurve));

    // A seed of 0 asks for the model's own seed, which the host is told.
    for (const int index : { rowSeed, gateSeed, volumeSeed })
    {
        if (const auto s = seedParameterValue(index); s != 0)
            setModelSeed(model, index, static_cast<std::uint32_t>(s));
        else
            adoptModelSeed(index);
    }

    linkedCountsGuard = wasHeld;
    noteSavedStateChanged();
}

std::uint32_t CorvaneMainProcessor::modelSeed(int index) const noexcept
{
    const auto& fields = model.fields();
    return index == rowSeed ? fields.rowSeed : index == gateSeed ? fields.gateSeed : fields.volumeSeed;
}

std::int32_t CorvaneMainProcessor::seedParameterValue(int index) const noexcept
{
    const auto* raw = parameterSlots[static_cast<std::size_t>(index)].raw;
    return seedValue(raw != nullptr ? raw->load() : 0.0f);
}

// Off the message thread (a host's first preparation on a thread of its own)
// the seed is adopted on the message thread instead: JUCE's VST3 wrapper
// passes a value announced elsewhere on only with its next process call, so
// the host would hear this seed after a state it hands over meanwhile, and
// keep it in place of the state's.
void CorvaneMainProcessor::adoptModelSeed(int index)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm != nullptr && ! mm->isThisTheMessageThread()
        && messageThreadEntry->post([this, index] { guardHostCall([&] { adoptModelSeed(index); }); }))
        return;

    if (seedParameterValue(index) == 0) // a state or the host may have set it meanwhile
        setSeedParameter(index, modelSeed(index));
}
