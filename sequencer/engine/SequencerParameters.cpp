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
using ParameterRows::parameterTable;

// The seeds' rows are the last ones.
constexpr int kFirstSeed = kNumTableParameters;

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

// The model's seed that a seed parameter's row names.
std::atomic<std::uint32_t> ModelFields::*seedMember(int index) noexcept
{
    return std::get<std::atomic<std::uint32_t> ModelFields::*>(parameterTable[static_cast<std::size_t>(index)].member);
}

// The kinds of setting that may reach the model on any thread: single words
// that the audio thread reads whole.
bool appliesOnAnyThread(ParameterKind kind) noexcept
{
    switch (kind)
    {
    case ParameterKind::unit:
    case ParameterKind::whole:
    case ParameterKind::fadeIn:
    case ParameterKind::fadeOut:
    case ParameterKind::rangeMinimum:
    case ParameterKind::rangeMaximum: return true;
    default: return false;
    }
}

// A value, in its parameter's range, into the model member of its row. The
// step counts, their link and the seeds have their own rules, below.
void setModelSetting(SequencerModel& model, const ParameterDefinition& row, float v) noexcept
{
    using FloatMember = std::atomic<float> ModelFields::*;
    switch (row.kind)
    {
    case ParameterKind::unit: model.setSetting(std::get<FloatMember>(row.member), v); break;
    case ParameterKind::whole:
        model.setSetting(std::get<std::atomic<std::int32_t> ModelFields::*>(row.member), truncated(v));
        break;
    case ParameterKind::fadeIn: model.setFadeIn(v); break;
    case ParameterKind::fadeOut: model.setFadeOut(v); break;
    case ParameterKind::rangeMinimum:
    case ParameterKind::rangeMaximum:
        model.setRangeEnd(std::get<FloatMember>(row.member), row.otherEnd, row.kind == ParameterKind::rangeMinimum, v);
        break;
    case ParameterKind::onOff: model.setSetting(std::get<std::atomic<bool> ModelFields::*>(row.member), isOn(v)); break;
    case ParameterKind::laneCount:
    case ParameterKind::linkCounts:
    case ParameterKind::seed: break;
    }
}

// Carrying all values in sets the fades in table order: the fade-out last.
static_assert(ParameterRows::indexOf("stepFadeIn") < ParameterRows::indexOf("stepFadeOut"));

// The row whose member is `member`.
int indexOfMember(std::atomic<float> ModelFields::*member) noexcept
{
    for (int i = 0; i < ParameterIndex::count; ++i)
        if (parameterTable[static_cast<std::size_t>(i)].member == ModelMember { member })
            return i;
    return -1;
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
        const juce::String id = parameterTable[static_cast<std::size_t>(i)].id;
        parameterSlots[static_cast<std::size_t>(i)] = { parameters.getRawParameterValue(id),
                                                        parameters.getParameter(id) };
    }

    // The seeds the model drew are the parameters' from the start, before any
    // host reads them: a host that reads the values as it adds the plug-in
    // holds them, and no later drawing can replace a seed a state or the host
    // has set meanwhile.
    for (int index = kFirstSeed; index < ParameterIndex::count; ++index)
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
    for (int i = 0; i < kNumTableParameters; ++i)
        parameters.addParameterListener(parameterTable[static_cast<std::size_t>(i)].id, this);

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
        if (const auto seed = seedsOfTheFirstPreparation[static_cast<std::size_t>(index - kFirstSeed)].load();
            seed != 0)
            return static_cast<std::uint32_t>(seed);
    return modelSeed(index);
}

void SequencerParameters::removeListeners()
{
    processor.removeListener(&saveCacheInvalidator);

    for (int i = 0; i < kNumTableParameters; ++i)
        parameters.removeParameterListener(parameterTable[static_cast<std::size_t>(i)].id, this);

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
    if (index < 0 || ! appliesOnAnyThread(parameterTable[static_cast<std::size_t>(index)].kind))
        return false;
    setModelSetting(model, parameterTable[static_cast<std::size_t>(index)], sanitised(index, value));
    return true;
}

void SequencerParameters::applyParameterChange(const juce::String& parameterId, float value)
{
    const int index = tableIndexOf(parameterId);
    if (index < 0)
        return;

    const float v = sanitised(index, value);
    const auto& row = parameterTable[static_cast<std::size_t>(index)];

    switch (row.kind)
    {
    case ParameterKind::laneCount: applyCountChange(index, v); break;

    case ParameterKind::linkCounts:
        model.setLinkNumSteps(isOn(v), laneSize(model, lastEditedLane));
        if (isOn(v))
            matchCountParametersToLanes(true);
        changes.onPatternChanged();
        break;

    case ParameterKind::onOff:
    {
        const bool autoRowsWereActive = autoRowsActive(model);
        setModelSetting(model, row, v);
        switch (row.afterChange)
        {
        case AfterChange::allowRepeatsChanged: changes.onAllowRepeatsChanged(); break;
        case AfterChange::includeSilenceChanged: changes.onIncludeSilenceChanged(); break;
        case AfterChange::autoRowsChanged:
            publisher.autoRowsStateChanged(autoRowsWereActive, autoRowsActive(model));
            break;
        case AfterChange::nothing: break;
        }
        break;
    }

    default: setModelSetting(model, row, v); break;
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

    // Every other setting in table order, with no follow-up: the load
    // republishes afterwards. A range takes both its ends at once, and the
    // fade-out, set after the fade-in, wins when the two add up to more than 1.
    for (int index = 0; index < kNumTableParameters; ++index)
    {
        const auto& row = parameterTable[static_cast<std::size_t>(index)];
        if (row.kind == ParameterKind::rangeMinimum)
            model.setRange(std::get<std::atomic<float> ModelFields::*>(row.member), row.otherEnd,
                           currentParameterValue(index), currentParameterValue(indexOfMember(row.otherEnd)));
        else if (row.kind != ParameterKind::rangeMaximum && row.kind != ParameterKind::laneCount
                 && row.kind != ParameterKind::linkCounts)
            setModelSetting(model, row, currentParameterValue(index));
    }

    // A seed of 0 asks for the model's own seed, which the host is told with
    // the next process call.
    for (int index = kFirstSeed; index < ParameterIndex::count; ++index)
    {
        if (const auto s = seeds[static_cast<std::size_t>(index - kFirstSeed)]; s != 0)
            model.setSetting(seedMember(index), static_cast<std::uint32_t>(s));
        else
            adoptModelSeed(index);
    }

    linkedCountsGuard = wasHeld;
    notices.noteStateChanged();
}

std::uint32_t SequencerParameters::modelSeed(int index) const noexcept
{
    return (model.fields().*seedMember(index)).load();
}

std::int32_t SequencerParameters::seedParameterValue(int index) const noexcept { return seedValue(plainValue(index)); }

SequencerParameters::SeedValues SequencerParameters::seedParameterValues() const noexcept
{
    SeedValues seeds {};
    for (int index = kFirstSeed; index < ParameterIndex::count; ++index)
        seeds[static_cast<std::size_t>(index - kFirstSeed)] = seedParameterValue(index);
    return seeds;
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

    for (int index = kFirstSeed; index < ParameterIndex::count; ++index)
        if (const auto seed = modelSeed(index);
            seedParameterValue(index) != static_cast<std::int32_t>(seed & 0x7fffffffu))
            adoptModelSeed(index);

    hostView.announceUnheard();
}

void SequencerParameters::takeStateValues(juce::ValueTree& tree)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    const bool anEditOtherwise = mm != nullptr && mm->isThisTheMessageThread() && ! hostView.isInHostStateCall();

    // The state's values win over any still waiting from before (an earlier
    // load with no process call since): one left waiting would replace the
    // state's value at the next process call, and a save meanwhile would
    // write it.
    hostView.forgetWaitingValues();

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

    replaceStateWithCountsUnlinked(tree);
}

// A state's values reach the listeners one by one, in the order of its
// children, which may put the counts before "linkNumSteps": none may drag
// the others along by the link the state replaces, so each count resizes
// only its own lane, as when every value is carried in, which the load does
// next and which links them again if the state's link is on.
void SequencerParameters::replaceStateWithCountsUnlinked(const juce::ValueTree& tree)
{
    const bool wasHeld = linkedCountsGuard.exchange(true);
    // Also when the replacing throws: the load puts the old values back.
    const juce::ScopeGuard release { [this, wasHeld] {
        model.setLinkNumStepsFlag(isOn(currentParameterValue(linkNumSteps)));
        linkedCountsGuard = wasHeld;
    } };
    model.setLinkNumStepsFlag(false);
    parameters.replaceState(tree);
}

SequencerParameters::HeldValues SequencerParameters::holdValues()
{
    return { parameters.copyState(), hostView.waitingValues() };
}

void SequencerParameters::putBackValues(const HeldValues& held)
{
    hostView.putBackWaitingValues(held.waiting);
    replaceStateWithCountsUnlinked(held.state);
}

void SequencerParameters::writeSavedParameterValues(juce::ValueTree& tree) const
{
    for (auto child : tree)
    {
        if (! child.hasType(kParameterElementType))
            continue;
        const int index = indexOfParameter(child[kParameterIdKey].toString());
        if (index >= 0 && ! std::isnan(hostView.waitingValue(index)))
            child.setProperty(kParameterValueKey, static_cast<double>(plainValue(index)), nullptr);
        if (index >= kFirstSeed)
            child.setProperty(kParameterValueKey, static_cast<double>(seedThatPlays(index) & 0x7fffffffu), nullptr);
    }
}
