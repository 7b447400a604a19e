#include "SequencerParameters.h"

#include "ParameterLayout.h"

#include "shared/link/BlockAccess.h"
#include "shared/link/HostCallGuard.h"
#include "shared/link/MessageThreadHold.h"

#include <cmath>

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

std::int32_t seedValue(float value) noexcept
{
    if (! std::isfinite(value))
        return 0;
    return static_cast<std::int32_t>(std::clamp(static_cast<double>(value), 0.0, static_cast<double>(kMaxSeedParameterValue)));
}

void setRange(std::atomic<float>& minimum, std::atomic<float>& maximum, bool settingMinimum, float v) noexcept
{
    // Whichever end is set is held against the other end's current value.
    if (settingMinimum)
        minimum = v < 0.0f ? 0.0f : std::min(v, maximum.load());
    else
        maximum = v < minimum.load() ? minimum.load() : std::min(v, 1.0f);
}

std::int32_t laneSize(const SequencerModel& model, int lane) noexcept
{
    switch (lane)
    {
    case 2: return static_cast<std::int32_t>(model.gateLane.size());
    case 3: return static_cast<std::int32_t>(model.volumeLane.size());
    default: return static_cast<std::int32_t>(model.rowLane.size());
    }
}
} // namespace

SequencerParameters::SequencerParameters(juce::AudioProcessor& processorToUse, SequencerModel& modelToUse,
                                         SlotPublisher& slotPublisher, SequencerStateNotices& stateNotices,
                                         const SequencerEditorHooks& editorHooks,
                                         const std::shared_ptr<MessageThreadEntry>& entry,
                                         const StateLoadOnMessageThread& stateLoader)
    : processor(processorToUse), model(modelToUse), publisher(slotPublisher), notices(stateNotices),
      hooks(editorHooks), messageThreadEntry(entry),
      parameters(processorToUse, nullptr, "Parameters", createSequencerParameterLayout())
{
    for (int i = 0; i < ParameterIndex::count; ++i)
    {
        const juce::String id = i < kNumTableParameters ? parameterTable[static_cast<std::size_t>(i)].id
                                                        : kSeedParameters[static_cast<std::size_t>(i - kNumTableParameters)].id;
        parameterSlots[static_cast<std::size_t>(i)] = { parameters.getRawParameterValue(id), parameters.getParameter(id) };
    }

    processor.addListener(&saveCacheInvalidator);
    parameterChanges.isBusy = [&stateLoader] { return stateLoader.hasPendingState(); };
    parameterChanges.onChange = [this](int index) {
        if (index >= 0 && index < kNumTableParameters)
            guardHostCall([&] {
                applyParameterChange(parameterTable[static_cast<std::size_t>(index)].id, currentParameterValue(index));
            });
    };
}

void SequencerParameters::addListenersOnce()
{
    if (parameterListenersAdded)
        return;

    // The model's lanes change size here: nothing on the message thread (the
    // timer, an editor) may read them meanwhile.
    const MessageThreadHold hold { MessageThreadHold::Engage::now };

    messageThreadEntry->enter([this] {
        for (const auto& p : parameterTable)
            parameters.addParameterListener(p.id, this);
        applyAllParametersToModel();
        parameterListenersAdded = true;
    });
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

float SequencerParameters::currentParameterValue(int index) const noexcept
{
    const auto* raw = parameterSlots[static_cast<std::size_t>(index)].raw;
    const float value = raw != nullptr ? raw->load() : parameterTable[static_cast<std::size_t>(index)].defaultValue;
    return sanitised(index, value);
}

void SequencerParameters::setParameterNotifyingHost(int index, float plainValue)
{
    if (auto* parameter = parameterSlots[static_cast<std::size_t>(index)].parameter)
        parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
}

void SequencerParameters::setSeedParameter(int index, std::uint32_t seed)
{
    if (auto* parameter = parameterSlots[static_cast<std::size_t>(index)].parameter)
        parameter->setValueNotifyingHost(static_cast<float>(seed & 0x7fffffffu) * 4.656612873077393e-10f); // 2^-31
}

void SequencerParameters::parameterChanged(const juce::String& parameterId, float newValue)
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
    const auto republish = [this] {
        model.markPublishedChange();
        return true;
    };

    switch (index)
    {
    case stepFadeIn: model.setFadeIn(v); return true;
    case stepFadeOut: model.setFadeOut(v); return true;
    case stepFadeInCurve: model.fadeInCurve = v; return republish();
    case stepFadeOutCurve: model.fadeOutCurve = v; return republish();
    case gateRangeMin: setRange(model.gateRangeMin, model.gateRangeMax, true, v); return republish();
    case gateRangeMax: setRange(model.gateRangeMin, model.gateRangeMax, false, v); return republish();
    case volumeRangeMin: setRange(model.volumeRangeMin, model.volumeRangeMax, true, v); return republish();
    case volumeRangeMax: setRange(model.volumeRangeMin, model.volumeRangeMax, false, v); return republish();
    case randomizeGateBias: model.randomizeGateBias = v; return republish();
    case randomizeGateSpread: model.randomizeGateSpread = v; return republish();
    case randomizeVolumeBias: model.randomizeVolumeBias = v; return republish();
    case randomizeVolumeSpread: model.randomizeVolumeSpread = v; return republish();
    case gridResolution: model.gridResolution = truncated(v); return republish();
    case gridModifier: model.gridModifier = truncated(v); return republish();
    default: return false;
    }
}

void SequencerParameters::applyParameterChange(const juce::String& parameterId, float value)
{
    const int index = tableIndexOf(parameterId);
    if (index < 0)
        return;

    const float v = sanitised(index, value);
    const juce::ScopeGuard republish { [this] { model.markPublishedChange(); } };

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
        hooks.patternChanged();
        break;

    case autoRandomizeGate: model.autoRandomizeGate = isOn(v); break;
    case autoRandomizeVolume: model.autoRandomizeVolume = isOn(v); break;
    case lockGates: model.gatesLocked = isOn(v); break;
    case lockVolumes: model.volumesLocked = isOn(v); break;

    case allowRepeats:
        model.allowRepeats = isOn(v);
        hooks.allowRepeatsChanged();
        break;

    case includeSilence:
        model.includeSilence = isOn(v);
        hooks.includeSilenceChanged();
        break;

    case autoRandomize:
    case lockRows:
    {
        const bool wasActive = autoRowsActive(model);
        (index == autoRandomize ? model.autoRandomize : model.rowsLocked) = isOn(v);
        publisher.autoRowsStateChanged(wasActive, autoRowsActive(model));
        break;
    }

    default:
        applyParameterChangeRealtime(parameterId, v);
        break;
    }

    notices.noteStateChanged();
}

void SequencerParameters::applyCountChange(int index, float value)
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

    if (model.linkNumSteps && ! linkedCountsGuard.exchange(true))
    {
        linkCountParameters(index, n);
        linkedCountsGuard = false;
    }

    hooks.patternChanged();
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
void SequencerParameters::matchCountParametersToLanes()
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

void SequencerParameters::applyAllParametersToModel()
{
    const bool wasHeld = linkedCountsGuard.exchange(true);
    const juce::ScopeGuard republish { [this] { model.markPublishedChange(); } };

    model.linkNumSteps = false; // each count below resizes only its own lane
    model.setNumSteps(std::min(truncated(currentParameterValue(numSteps)), 32));
    model.setNumGateSteps(std::min(truncated(currentParameterValue(numGateSteps)), 32));
    model.setNumVolumeSteps(std::min(truncated(currentParameterValue(numVolumeSteps)), 32));

    model.linkNumSteps = isOn(currentParameterValue(linkNumSteps));
    if (model.linkNumSteps)
    {
        auto length = laneSize(model, lastEditedLane);
        if (length < 1)
            length = laneSize(model, 1);
        model.setNumSteps(length);
        model.setNumGateSteps(length);
        model.setNumVolumeSteps(length);
        matchCountParametersToLanes();
    }

    model.gridResolution = truncated(currentParameterValue(gridResolution));
    model.gridModifier = truncated(currentParameterValue(gridModifier));

    model.autoRandomize = isOn(currentParameterValue(autoRandomize));
    model.autoRandomizeGate = isOn(currentParameterValue(autoRandomizeGate));
    model.allowRepeats = isOn(currentParameterValue(allowRepeats));
    model.includeSilence = isOn(currentParameterValue(includeSilence));

    const float gateMin = currentParameterValue(gateRangeMin);
    const float gateMax = currentParameterValue(gateRangeMax);
    model.gateRangeMin = gateMin;
    model.gateRangeMax = gateMax < gateMin ? gateMin : gateMax;

    const float volumeMin = currentParameterValue(volumeRangeMin);
    const float volumeMax = currentParameterValue(volumeRangeMax);
    model.volumeRangeMin = volumeMin;
    model.volumeRangeMax = volumeMax < volumeMin ? volumeMin : volumeMax;

    model.randomizeGateBias = currentParameterValue(randomizeGateBias);
    model.randomizeGateSpread = currentParameterValue(randomizeGateSpread);
    model.randomizeVolumeBias = currentParameterValue(randomizeVolumeBias);
    model.randomizeVolumeSpread = currentParameterValue(randomizeVolumeSpread);

    model.autoRandomizeVolume = isOn(currentParameterValue(autoRandomizeVolume));
    model.rowsLocked = isOn(currentParameterValue(lockRows));
    model.gatesLocked = isOn(currentParameterValue(lockGates));
    model.volumesLocked = isOn(currentParameterValue(lockVolumes));

    // Fade-out is applied last, so it wins when the two add up to more than 1.
    model.setFadeIn(currentParameterValue(stepFadeIn));
    model.setFadeOut(currentParameterValue(stepFadeOut));
    model.fadeInCurve = currentParameterValue(stepFadeInCurve);
    model.fadeOutCurve = currentParameterValue(stepFadeOutCurve);

    // A seed of 0 asks for the model's own seed, which the host is told.
    for (const int index : { rowSeed, gateSeed, volumeSeed })
    {
        if (const auto s = seedParameterValue(index); s != 0)
            modelSeed(index) = static_cast<std::uint32_t>(s);
        else
            adoptModelSeed(index);
    }

    linkedCountsGuard = wasHeld;
    notices.noteStateChanged();
}

std::atomic<std::uint32_t>& SequencerParameters::modelSeed(int index) noexcept
{
    return index == rowSeed ? model.rowSeed : index == gateSeed ? model.gateSeed : model.volumeSeed;
}

std::int32_t SequencerParameters::seedParameterValue(int index) const noexcept
{
    const auto* raw = parameterSlots[static_cast<std::size_t>(index)].raw;
    return seedValue(raw != nullptr ? raw->load() : 0.0f);
}

// Off the message thread (a host's first preparation on a thread of its own)
// the seed is adopted on the message thread instead: JUCE's VST3 wrapper
// passes a value announced elsewhere on only with its next process call, so
// the host would hear this seed after a state it hands over meanwhile, and
// keep it in place of the state's.
void SequencerParameters::adoptModelSeed(int index)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm != nullptr && ! mm->isThisTheMessageThread()
        && messageThreadEntry->post([this, index] { guardHostCall([&] { adoptModelSeed(index); }); }))
        return;

    if (seedParameterValue(index) == 0) // a state or the host may have set it meanwhile
        setSeedParameter(index, modelSeed(index));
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
        if (const auto seed = modelSeed(index).load(); seedParameterValue(index) != static_cast<std::int32_t>(seed & 0x7fffffffu))
            setSeedParameter(index, seed);

    hostView.announceUnheard();
}

void SequencerParameters::writeSeedParameters(juce::ValueTree& tree) const
{
    const std::pair<const char*, std::uint32_t> seeds[] { { kSeedParameters[0].id, model.rowSeed },
                                                          { kSeedParameters[1].id, model.gateSeed },
                                                          { kSeedParameters[2].id, model.volumeSeed } };
    for (auto child : tree)
        for (const auto& [id, seed] : seeds)
            if (child.hasType(kParameterElementType) && child[kParameterIdKey].toString() == id)
                child.setProperty(kParameterValueKey, static_cast<double>(seed & 0x7fffffffu), nullptr);
}
