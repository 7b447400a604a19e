#include "SequencerParameters.h"

#include "ParameterLayout.h"

#include "shared/link/BlockAccess.h"
#include "shared/link/HostCallGuard.h"
#include "shared/link/HostThreads.h"

#include <cmath>
#include <limits>

namespace
{
using namespace ParameterIndex;

// The children JUCE's parameter tree writes, one per parameter.
const juce::Identifier kParameterElementType { "PARAM" };
const juce::Identifier kParameterIdKey { "id" };
const juce::Identifier kParameterValueKey { "value" };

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

// A lane's step count, never above its parameter's maximum.
std::int32_t stepCount(int index, float value) noexcept
{
    return std::min(truncated(value), truncated(parameterTable[static_cast<std::size_t>(index)].maximum));
}

std::int32_t seedValue(float value) noexcept
{
    if (! std::isfinite(value))
        return 0;
    return static_cast<std::int32_t>(
        std::clamp(static_cast<double>(value), 0.0, static_cast<double>(kMaxSeedParameterValue)));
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

SequencerParameters::SequencerParameters(juce::AudioProcessor& processorToUse, SequencerModel& modelToUse,
                                         SlotPublisher& slotPublisher, StateChangeNotices& stateNotices,
                                         const SequencerChangeSignal& changeSignal,
                                         const std::shared_ptr<MessageThreadEntry>& entry,
                                         std::function<bool()> isStateLoadPending)
    : processor(processorToUse), model(modelToUse), publisher(slotPublisher), notices(stateNotices),
      changes(changeSignal), messageThreadEntry(entry),
      parameters(processorToUse, "Parameters", createSequencerParameterLayout())
{
    for (int i = 0; i < ParameterIndex::count; ++i)
    {
        const juce::String id = i < kNumTableParameters
            ? parameterTable[static_cast<std::size_t>(i)].id
            : kSeedParameters[static_cast<std::size_t>(i - kNumTableParameters)].id;
        parameterSlots[static_cast<std::size_t>(i)] = { parameters.getRawParameterValue(id),
                                                        parameters.getParameter(id) };
    }

    // The seeds the model drew are the parameters' from the start, before any
    // host reads them: a host that reads the values as it adds the plug-in
    // holds them, and no later drawing can replace a seed a state or the host
    // has set meanwhile.
    for (const int index : { rowSeed, gateSeed, volumeSeed })
        setSeedParameter(index, modelSeed(index));

    processor.addListener(&saveCacheInvalidator);
    parameterChanges.isBusy = std::move(isStateLoadPending);
    parameterChanges.onChange = [this](int index) {
        if (index >= 0 && index < kNumTableParameters)
            guardHostCall([&] {
                applyParameterChange(parameterTable[static_cast<std::size_t>(index)].id, currentParameterValue(index));
            });
    };
}

void SequencerParameters::addListenersOnce()
{
    if (firstPreparationTaken.exchange(true))
        return;

    // From here on each value change reaches the model, on whatever thread
    // (JUCE's listener lists take a lock of their own).
    for (const auto& p : parameterTable)
        parameters.addParameterListener(p.id, this);

    // Carrying every value in changes the lanes' sizes, and the lanes belong
    // to the message thread (its timer and an editor read them). A host
    // thread hands that over rather than wait for the message thread: a host
    // may prepare from a thread its GUI thread, which may be the message
    // thread, is waiting for. The seeds the model takes are the parameters'
    // as they stand now: it takes none that a host sets after its first
    // preparation.
    const auto seeds = seedParameterValues();
    for (std::size_t i = 0; i < seeds.size(); ++i)
        seedsOfTheFirstPreparation[i] = seeds[i];
    carryInPending = true;

    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm != nullptr && ! mm->isThisTheMessageThread()
        && messageThreadEntry->post([this] { finishFirstPreparation(); }))
        return;
    messageThreadEntry->enter([this] { finishFirstPreparation(); });
}

void SequencerParameters::finishFirstPreparation()
{
    if (! carryInPending.exchange(false))
        return;

    SeedValues seeds {};
    for (std::size_t i = 0; i < seeds.size(); ++i)
        seeds[i] = seedsOfTheFirstPreparation[i];
    applyAllParametersToModel(seeds);
    parameterListenersAdded = true;
}

std::uint32_t SequencerParameters::seedThatPlays(int index) const noexcept
{
    if (carryInPending.load())
        if (const auto seed = seedsOfTheFirstPreparation[static_cast<std::size_t>(index - rowSeed)].load(); seed != 0)
            return static_cast<std::uint32_t>(seed);
    return modelSeed(index);
}

void SequencerParameters::removeListeners()
{
    processor.removeListener(&saveCacheInvalidator);

    for (const auto& p : parameterTable)
        parameters.removeParameterListener(p.id, this);

    parameterChanges.stopTimer();
}

void SequencerParameters::applyRestoredValuesAtOnce(const void* data, int sizeInBytes)
{
    applyParametersXml(data, sizeInBytes, parameters);
}

float SequencerParameters::plainValue(int index) const noexcept
{
    const auto& slots = parameterSlots[static_cast<std::size_t>(index)];
    if (const float waiting = hostView.waitingValue(index); ! std::isnan(waiting) && slots.parameter != nullptr)
        return slots.parameter->convertFrom0to1(waiting);
    return slots.raw != nullptr ? slots.raw->load() : std::numeric_limits<float>::quiet_NaN();
}

float SequencerParameters::currentParameterValue(int index) const noexcept
{
    return sanitised(index, plainValue(index));
}

void SequencerParameters::setParameterNotifyingHost(int index, float value)
{
    // Where the host may not be called (a count following the host's own
    // automation on this module's message thread), the host hears the value
    // as the processor's own, with the next process call.
    if (! isOnAHostThread())
    {
        setParameterWithTheNextProcessCall(index, value);
        return;
    }

    if (auto* parameter = parameterSlots[static_cast<std::size_t>(index)].parameter)
    {
        const MessageThreadEntry::ScopedCallOut callingTheHost { *messageThreadEntry };
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    }
}

void SequencerParameters::setParameterWithTheNextProcessCall(int index, float value) noexcept
{
    if (auto* parameter = parameterSlots[static_cast<std::size_t>(index)].parameter)
        hostView.setWithTheNextProcessCall(index, parameter->convertTo0to1(value));
}

int SequencerParameters::indexOfParameter(const juce::String& parameterId) const noexcept
{
    for (int i = 0; i < ParameterIndex::count; ++i)
        if (auto* parameter = parameterSlots[static_cast<std::size_t>(i)].parameter;
            parameter != nullptr && parameter->paramID == parameterId)
            return i;
    return -1;
}

void SequencerParameters::setSeedParameter(int index, std::uint32_t seed)
{
    if (auto* parameter = parameterSlots[static_cast<std::size_t>(index)].parameter)
    {
        const MessageThreadEntry::ScopedCallOut callingTheHost { *messageThreadEntry };
        parameter->setValueNotifyingHost(static_cast<float>(seed & 0x7fffffffu) * 4.656612873077393e-10f); // 2^-31
    }
}

void SequencerParameters::parameterChanged(const juce::String& parameterId, float newValue)
{
    guardHostCall([&] {
        // A value the processor set itself, told to the host: the model has it.
        if (hostView.isTellingOnThisThread())
            return;

        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        if (mm == nullptr || mm->isThisTheMessageThread())
        {
            applyParameterChange(parameterId, newValue);
            return;
        }

        applyParameterChangeRealtime(parameterId, newValue);
        notices.noteStateChanged();
        if (const int index = tableIndexOf(parameterId); index >= 0)
            parameterChanges.markChanged(index);
    });
}

bool SequencerParameters::applyParameterChangeRealtime(const juce::String& parameterId, float value) noexcept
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

void SequencerParameters::applyParameterChange(const juce::String& parameterId, float value)
{
    const int index = tableIndexOf(parameterId);
    if (index < 0)
        return;

    const float v = sanitised(index, value);

    switch (index)
    {
    case numSteps:
    case numGateSteps:
    case numVolumeSteps: applyCountChange(index, v); break;

    case linkNumSteps:
        model.setLinkNumSteps(isOn(v), laneSize(model, lastEditedLane));
        if (isOn(v))
            matchCountParametersToLanes(true);
        changes.onPatternChanged();
        break;

    case autoRandomizeGate: model.setAutoRandomizeGate(isOn(v)); break;
    case autoRandomizeVolume: model.setAutoRandomizeVolume(isOn(v)); break;
    case lockGates: model.setGatesLocked(isOn(v)); break;
    case lockVolumes: model.setVolumesLocked(isOn(v)); break;

    case allowRepeats:
        model.setAllowRepeats(isOn(v));
        changes.onAllowRepeatsChanged();
        break;

    case includeSilence:
        model.setIncludeSilence(isOn(v));
        changes.onIncludeSilenceChanged();
        break;

    case autoRandomize:
    case lockRows:
    {
        const bool wasActive = autoRowsActive(model);
        if (index == autoRandomize)
            model.setAutoRandomize(isOn(v));
        else
            model.setRowsLocked(isOn(v));
        publisher.autoRowsStateChanged(wasActive, autoRowsActive(model));
        break;
    }

    default: applyParameterChangeRealtime(parameterId, v); break;
    }

    notices.noteStateChanged();
}

void SequencerParameters::applyCountChange(int index, float value)
{
    const std::int32_t n = stepCount(index, value);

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

    changes.onPatternChanged();
}

// The other two count parameters follow, in table order; their changes come
// back through parameterChanged, find the guard taken and link no further.
void SequencerParameters::linkCountParameters(int changedIndex, std::int32_t count)
{
    for (const int other : { numSteps, numGateSteps, numVolumeSteps })
        if (other != changedIndex)
            setParameterNotifyingHost(other, static_cast<float>(count));
}

// Turning the link on gives the three lanes one length; the count parameters
// must say the same, or a saved project would reopen with the old lengths.
void SequencerParameters::matchCountParametersToLanes(bool asAnEdit)
{
    const bool wasHeld = linkedCountsGuard.exchange(true);
    const int editedLane = lastEditedLane;

    const std::pair<int, int> countsAndLanes[] { { numSteps, 1 }, { numGateSteps, 2 }, { numVolumeSteps, 3 } };
    for (const auto& [index, lane] : countsAndLanes)
    {
        const auto size = static_cast<float>(laneSize(model, lane));
        if (currentParameterValue(index) == size)
            continue;
        if (asAnEdit)
            setParameterNotifyingHost(index, size);
        else
            setParameterWithTheNextProcessCall(index, size);
    }

    lastEditedLane = editedLane;
    linkedCountsGuard = wasHeld;
}

void SequencerParameters::applyAllParametersToModel(const SeedValues& seeds)
{
    const bool wasHeld = linkedCountsGuard.exchange(true);

    model.setLinkNumStepsFlag(false); // each count below resizes only its own lane
    model.setNumSteps(stepCount(numSteps, currentParameterValue(numSteps)));
    model.setNumGateSteps(stepCount(numGateSteps, currentParameterValue(numGateSteps)));
    model.setNumVolumeSteps(stepCount(numVolumeSteps, currentParameterValue(numVolumeSteps)));

    model.setLinkNumStepsFlag(isOn(currentParameterValue(linkNumSteps)));
    if (model.fields().linkNumSteps)
    {
        auto length = laneSize(model, lastEditedLane);
        if (length < 1)
            length = laneSize(model, 1);
        model.setNumSteps(length);
        model.setNumGateSteps(length);
        model.setNumVolumeSteps(length);
        matchCountParametersToLanes(false);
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

    // A seed of 0 asks for the model's own seed, which the host is told with
    // the next process call.
    for (const int index : { rowSeed, gateSeed, volumeSeed })
    {
        if (const auto s = seeds[static_cast<std::size_t>(index - rowSeed)]; s != 0)
            setModelSeed(model, index, static_cast<std::uint32_t>(s));
        else
            adoptModelSeed(index);
    }

    linkedCountsGuard = wasHeld;
    notices.noteStateChanged();
}

std::uint32_t SequencerParameters::modelSeed(int index) const noexcept
{
    const auto& fields = model.fields();
    return index == rowSeed ? fields.rowSeed : index == gateSeed ? fields.gateSeed : fields.volumeSeed;
}

std::int32_t SequencerParameters::seedParameterValue(int index) const noexcept { return seedValue(plainValue(index)); }

SequencerParameters::SeedValues SequencerParameters::seedParameterValues() const noexcept
{
    return { seedParameterValue(rowSeed), seedParameterValue(gateSeed), seedParameterValue(volumeSeed) };
}

void SequencerParameters::adoptModelSeed(int index)
{
    setParameterWithTheNextProcessCall(index, static_cast<float>(modelSeed(index) & 0x7fffffffu));
}

// So that the values a host saves beside the state, and sends back on the
// next load, are the state's. The seeds that play are the model's: a seed
// parameter that a host has set since the load (a value it kept from before,
// sent back in a process call) shows the model's seed again.
void SequencerParameters::tellHostTheLoadedValues()
{
    if (hostView.isInHostStateCall())
        return; // that call's own follow-up tells it

    for (const int index : { ParameterIndex::rowSeed, ParameterIndex::gateSeed, ParameterIndex::volumeSeed })
        if (const auto seed = modelSeed(index);
            seedParameterValue(index) != static_cast<std::int32_t>(seed & 0x7fffffffu))
            adoptModelSeed(index);

    hostView.announceUnheard();
}

void SequencerParameters::takeStateValues(juce::ValueTree& tree)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    const bool anEditOtherwise = mm != nullptr && mm->isThisTheMessageThread() && ! hostView.isInHostStateCall();

    // The tree goes in holding the parameter's own value where the state's
    // differs: replacing it then changes nothing, and the state's value
    // follows with the next process call (read meanwhile as the parameter's).
    if (anEditOtherwise)
        for (auto child : tree)
        {
            if (! child.hasType(kParameterElementType) || ! child.hasProperty(kParameterValueKey))
                continue;
            const int index = indexOfParameter(child[kParameterIdKey].toString());
            const auto& slots = index >= 0 ? parameterSlots[static_cast<std::size_t>(index)] : ParameterSlots {};
            if (slots.parameter == nullptr || slots.raw == nullptr)
                continue;

            const float stateValue = static_cast<float>(static_cast<double>(child[kParameterValueKey]));
            if (const float own = slots.raw->load(); own != stateValue)
            {
                hostView.setWithTheNextProcessCall(index, slots.parameter->convertTo0to1(stateValue));
                child.setProperty(kParameterValueKey, static_cast<double>(own), nullptr);
            }
        }

    parameters.replaceState(tree);
}

SequencerParameters::HeldValues SequencerParameters::holdValues()
{
    return { parameters.copyState(), hostView.waitingValues() };
}

void SequencerParameters::putBackValues(const HeldValues& held)
{
    hostView.putBackWaitingValues(held.waiting);
    parameters.replaceState(held.state);
}

void SequencerParameters::writeSavedParameterValues(juce::ValueTree& tree) const
{
    const std::pair<const char*, std::uint32_t> seeds[] { { kSeedParameters[0].id, seedThatPlays(rowSeed) },
                                                          { kSeedParameters[1].id, seedThatPlays(gateSeed) },
                                                          { kSeedParameters[2].id, seedThatPlays(volumeSeed) } };
    for (auto child : tree)
    {
        if (! child.hasType(kParameterElementType))
            continue;
        const auto id = child[kParameterIdKey].toString();
        if (const int index = indexOfParameter(id); index >= 0 && ! std::isnan(hostView.waitingValue(index)))
            child.setProperty(kParameterValueKey, static_cast<double>(plainValue(index)), nullptr);
        for (const auto& [seedId, seed] : seeds)
            if (id == seedId)
                child.setProperty(kParameterValueKey, static_cast<double>(seed & 0x7fffffffu), nullptr);
    }
}
