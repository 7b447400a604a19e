/*
 * Makes one plug-in from a loaded module as a host does and keeps the host's view of its
 * automatable parameters. Host edits (setParameter, the controller's performEdit, load) update
 * hostValues and are queued in pending, which the next process call hands to the processor at
 * sample offset 0. The processor's output changes and the controller's restarts update hostValues
 * too. Values marked in controllerBehind are sent to the controller when hostParameterValues is
 * next called. prepare must come before process, which records every output channel, and mutex
 * guards the values, the queue, the marks and the recording.
 */
#include "Vst3PluginInstance.h"

#include <pluginterfaces/vst/ivstmessage.h>
#include <public.sdk/source/common/memorystream.h>

#include <algorithm>

using namespace Steinberg;

namespace
{
// MemoryStream takes non-const memory; the block must outlive the stream.
IPtr<MemoryStream> readingStream(const juce::MemoryBlock& data)
{
    // The stream reads the block in place; the plug-in only reads it.
    return owned(new MemoryStream(const_cast<void*>(data.getData()), static_cast<TSize>(data.getSize())));
}

juce::MemoryBlock contentsOf(const MemoryStream& stream)
{
    return { stream.getData(), static_cast<size_t>(stream.getSize()) };
}

// A part of the plug-in made by its factory and initialised, null when either fails.
template <typename Part>
IPtr<Part> createPart(IPluginFactory& factory, const TUID classId, FUnknown* hostContext)
{
    Part* made = nullptr;
    if (factory.createInstance(classId, Part::iid, reinterpret_cast<void**>(&made)) != kResultOk || made == nullptr)
        return {};
    // The factory's object comes with one reference, which owned takes; a part that fails
    // initialize is released on return.
    auto part = owned(made);
    if (part->initialize(hostContext) != kResultOk)
        return {};
    return part;
}
} // namespace

Vst3PluginInstance::Vst3PluginInstance(std::shared_ptr<Vst3Module> module, FUnknown* hostContext)
    : loadedModule(std::move(module)), handler(owned(new Vst3ComponentHandler))
{
    // readParameters needs the controller, so it runs only when connect got all three parts.
    connect(hostContext);
    if (failure.empty())
        readParameters();
}

Vst3PluginInstance::~Vst3PluginInstance()
{
    // The editor closes and processing stops first, then the handler is detached and the parts are
    // disconnected and terminated, controller before component.
    closeEditor();
    if (prepared)
        release();

    // Waits for a callback under way and sends no more, so no handler callback reaches this object
    // while it is destroyed.
    handler->detach();
    if (controllerPart != nullptr)
        controllerPart->setComponentHandler(nullptr);

    if (connected)
    {
        FUnknownPtr<Vst::IConnectionPoint> componentPoint(componentPart);
        FUnknownPtr<Vst::IConnectionPoint> controllerPoint(controllerPart);
        componentPoint->disconnect(controllerPoint);
        controllerPoint->disconnect(componentPoint);
    }

    if (controllerPart != nullptr)
        calling("IEditController::terminate", [&] { controllerPart->terminate(); });
    if (componentPart != nullptr)
        calling("IComponent::terminate", [&] { componentPart->terminate(); });

    controllerPart = nullptr;
    processorPart = nullptr;
    componentPart = nullptr;
}

// What a host does when it adds a plug-in: the component, its processor and
// its controller made and initialised, the controller given the handler, the
// two connected directly, the controller told the component's state.
void Vst3PluginInstance::connect(FUnknown* hostContext)
{
    auto& factory = loadedModule->factory();

    componentPart = createPart<Vst::IComponent>(factory, loadedModule->audioClassId(), hostContext);
    // Each failure stops here with failure set and the later parts left null, which the destructor
    // checks.
    if (componentPart == nullptr)
    {
        failure = "no component could be made and initialised";
        return;
    }

    processorPart = FUnknownPtr<Vst::IAudioProcessor>(componentPart);
    if (processorPart == nullptr)
    {
        failure = "the component has no audio processor";
        return;
    }

    TUID controllerClass {};
    // A failed getControllerClassId leaves the controller null and counts as a failure.
    if (componentPart->getControllerClassId(controllerClass) == kResultOk)
        controllerPart = createPart<Vst::IEditController>(factory, controllerClass, hostContext);
    if (controllerPart == nullptr)
    {
        failure = "no edit controller could be made and initialised";
        return;
    }

    // The controller's own edits mark the project modified; takeHostValue expects the mutex held,
    // as every caller holds it.
    handler->onPerformEdit = [this](Vst::ParamID id, Vst::ParamValue value) {
        modified = true;
        const std::lock_guard<std::mutex> lock(mutex);
        takeHostValue(id, value);
    };
    handler->onRestartComponent = [this](int32 flags) {
        // Only a restart for changed parameter values makes the host read the controller.
        if ((flags & Vst::kParamValuesChanged) != 0)
            takeControllerValues();
    };
    handler->onDirty = [this] { modified = true; };
    controllerPart->setComponentHandler(handler);

    FUnknownPtr<Vst::IConnectionPoint> componentPoint(componentPart);
    FUnknownPtr<Vst::IConnectionPoint> controllerPoint(controllerPart);
    // connected is set only when both parts are connection points, so the destructor disconnects
    // only then.
    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        componentPoint->connect(controllerPoint);
        controllerPoint->connect(componentPoint);
        connected = true;
    }
}

void Vst3PluginInstance::readParameters()
{
    for (int32 i = 0; i < controllerPart->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        // Only automatable parameters that are not program changes are followed; setParameter and
        // process ignore all others.
        if (controllerPart->getParameterInfo(i, info) == kResultOk
            && (info.flags & Vst::ParameterInfo::kCanAutomate) != 0
            && (info.flags & Vst::ParameterInfo::kIsProgramChange) == 0)
            automatable.push_back(info);
    }

    {
        const std::lock_guard<std::mutex> lock(mutex);
        for (const auto& info : automatable)
            hostValues[info.id] = info.defaultNormalizedValue;
    }

    // The controller starts from the component's state.
    auto stream = owned(new MemoryStream);
    // getState leaves the stream at its end, so it is rewound before the controller reads it.
    if (componentPart->getState(stream) == kResultOk)
    {
        stream->seek(0, IBStream::kIBSeekSet, nullptr);
        controllerPart->setComponentState(stream);
    }
    // Values the component's state moved away from the defaults are queued. A default of 0.5
    // restored as 0.25 puts 0.25 into hostValues and (id, 0.25) into pending. modified is then
    // reset, as setting up is no change to the project.
    takeControllerValues();
    modified = false;
}

// hostValues holds only the automatable ids filled in by readParameters, so this tests membership
// in that set.
bool Vst3PluginInstance::isAutomatable(Vst::ParamID id) const { return hostValues.count(id) != 0; }

void Vst3PluginInstance::queueChange(Vst::ParamID id, double value) { pending.emplace_back(id, value); }

void Vst3PluginInstance::takeHostValue(Vst::ParamID id, double value)
{
    if (! isAutomatable(id))
        return;
    hostValues[id] = value;
    // Marked so that hostParameterValues passes the value on to the controller.
    controllerBehind[id] = true;
    queueChange(id, value);
}

void Vst3PluginInstance::takeControllerValues()
{
    std::vector<std::pair<Vst::ParamID, double>> values;
    // The controller is read outside the lock, and a value is queued only when it differs exactly
    // from the host's.
    for (const auto& info : automatable)
        values.emplace_back(info.id, controllerPart->getParamNormalized(info.id));

    const std::lock_guard<std::mutex> lock(mutex);
    for (const auto& [id, value] : values)
        if (hostValues[id] != value)
        {
            hostValues[id] = value;
            queueChange(id, value);
        }
}

// ---- processing ----------------------------------------------------------------

void Vst3PluginInstance::activateBuses(Vst::MediaType type, Vst::BusDirection direction, BusActivation activation,
                                       std::vector<AudioBus>* audio)
{
    for (int32 i = 0; i < componentPart->getBusCount(type, direction); ++i)
    {
        AudioBus bus;
        componentPart->getBusInfo(type, direction, i, bus.info);
        // all activates every bus, defaultActiveOnly only those flagged kDefaultActive, and any
        // other choice none; event buses are activated the same way but not kept.
        bus.active = activation == BusActivation::all
            || (activation == BusActivation::defaultActiveOnly && (bus.info.flags & Vst::BusInfo::kDefaultActive) != 0);
        if (bus.active)
            calling("IComponent::activateBus", [&] { componentPart->activateBus(type, direction, i, true); });
        if (audio != nullptr)
            audio->push_back(std::move(bus));
    }
}

void Vst3PluginInstance::prepare(double sampleRate, int maxBlockSize, BusActivation activation, bool offline)
{
    if (prepared)
        return;

    inputs.clear();
    outputs.clear();
    activateBuses(Vst::kAudio, Vst::kInput, activation, &inputs);
    activateBuses(Vst::kAudio, Vst::kOutput, activation, &outputs);
    activateBuses(Vst::kEvent, Vst::kInput, activation, nullptr);
    activateBuses(Vst::kEvent, Vst::kOutput, activation, nullptr);

    // Every bus gets its buffers, active or not, as most hosts allocate them.
    for (auto* buses : { &inputs, &outputs })
        for (auto& bus : *buses)
        {
            // Pointers are taken after channels is sized and it is never resized later, so they
            // stay valid for process.
            bus.channels.assign(static_cast<size_t>(bus.info.channelCount),
                                std::vector<float>(static_cast<size_t>(maxBlockSize)));
            for (auto& channel : bus.channels)
                bus.pointers.push_back(channel.data());
        }
    inputBuffers.assign(inputs.size(), {});
    outputBuffers.assign(outputs.size(), {});

    {
        const std::lock_guard<std::mutex> lock(mutex);
        size_t outputChannels = 0;
        for (const auto& bus : outputs)
            outputChannels += bus.channels.size();
        // One recording per output channel across all buses in order; a stereo bus and a mono bus
        // give 3.
        recorded.assign(outputChannels, {});
    }

    processMode = offline ? Vst::kOffline : Vst::kRealtime;
    maxSamplesPerBlock = maxBlockSize;
    Vst::ProcessSetup setup { processMode, Vst::kSample32, maxBlockSize, sampleRate };
    // Setup, activation and processing are switched on in this order; release switches them off in
    // reverse.
    calling("IAudioProcessor::setupProcessing", [&] { processorPart->setupProcessing(setup); });
    calling("IComponent::setActive(true)", [&] { componentPart->setActive(true); });
    calling("IAudioProcessor::setProcessing(true)", [&] { processorPart->setProcessing(true); });
    prepared = true;
}

void Vst3PluginInstance::release()
{
    if (! prepared)
        return;
    calling("IAudioProcessor::setProcessing(false)", [&] { processorPart->setProcessing(false); });
    calling("IComponent::setActive(false)", [&] { componentPart->setActive(false); });
    prepared = false;
}

std::vector<Vst::BusInfo> Vst3PluginInstance::audioBuses(Vst::BusDirection direction) const
{
    std::vector<Vst::BusInfo> buses;
    // Asks the component each time, unlike inputs and outputs, which hold what prepare found.
    for (int32 i = 0; i < componentPart->getBusCount(Vst::kAudio, direction); ++i)
    {
        Vst::BusInfo info {};
        componentPart->getBusInfo(Vst::kAudio, direction, i, info);
        buses.push_back(info);
    }
    return buses;
}

bool Vst3PluginInstance::isBusActive(Vst::BusDirection direction, int index) const
{
    const auto& buses = direction == Vst::kInput ? inputs : outputs;
    return index >= 0 && static_cast<size_t>(index) < buses.size() && buses[static_cast<size_t>(index)].active;
}

void Vst3PluginInstance::process(const Vst::ProcessContext* context, int numSamples)
{
    // Makes no call when unprepared or outside 0..maxSamplesPerBlock; 0 samples still makes a
    // call.
    if (! prepared || numSamples < 0 || numSamples > maxSamplesPerBlock)
        return;

    inputChanges.clear();
    outputChanges.clear();
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // Every pending change goes in at offset 0; two changes to one id become two points of one
        // queue, in the order they were queued.
        for (const auto& [id, value] : pending)
            inputChanges.add(id, 0, value);
        pending.clear();
    }

    const float level = inputLevel.load();
    const auto setUp = [numSamples](std::vector<AudioBus>& buses, std::vector<Vst::AudioBusBuffers>& buffers,
                                    float fill) {
        for (size_t b = 0; b < buses.size(); ++b)
        {
            for (auto& channel : buses[b].channels)
                std::fill(channel.begin(), channel.begin() + numSamples, fill);
            buffers[b].numChannels = static_cast<int32>(buses[b].pointers.size());
            buffers[b].silenceFlags = 0;
            buffers[b].channelBuffers32 = buses[b].pointers.data();
        }
    };
    setUp(inputs, inputBuffers, level);
    // Inputs carry the constant input level, and outputs start at kUntouchedOutput so samples the
    // plug-in left alone can be told apart.
    setUp(outputs, outputBuffers, kUntouchedOutput);

    Vst::ProcessData data;
    data.processMode = processMode;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = numSamples;
    data.numInputs = static_cast<int32>(inputBuffers.size());
    data.numOutputs = static_cast<int32>(outputBuffers.size());
    data.inputs = inputBuffers.data();
    data.outputs = outputBuffers.data();
    data.inputParameterChanges = &inputChanges;
    data.outputParameterChanges = &outputChanges;
    data.processContext = const_cast<Vst::ProcessContext*>(context);
    // The callback runs on the audio thread just before and just after the call, with true and
    // then false.
    if (aroundProcessCall)
        aroundProcessCall(true);
    processorPart->process(data);
    if (aroundProcessCall)
        aroundProcessCall(false);

    const std::lock_guard<std::mutex> lock(mutex);
    // The processor's last value for each parameter becomes the host's and is marked for the
    // controller.
    for (const auto& [id, value] : outputChanges.lastValues())
        if (isAutomatable(id))
        {
            hostValues[id] = value;
            controllerBehind[id] = true;
        }

    // Each output channel's numSamples samples are appended to its recording, in bus then channel
    // order.
    size_t channelIndex = 0;
    for (const auto& bus : outputs)
        for (const auto& channel : bus.channels)
        {
            auto& into = recorded[channelIndex++];
            into.insert(into.end(), channel.begin(), channel.begin() + numSamples);
        }
}

std::vector<float> Vst3PluginInstance::recordedOutput(int channel) const
{
    const std::lock_guard<std::mutex> lock(mutex);
    // Returns a copy; an out-of-range channel gives an empty vector.
    return channel >= 0 && static_cast<size_t>(channel) < recorded.size() ? recorded[static_cast<size_t>(channel)]
                                                                          : std::vector<float> {};
}

void Vst3PluginInstance::clearRecording()
{
    const std::lock_guard<std::mutex> lock(mutex);
    for (auto& channel : recorded)
        channel.clear();
}

// ---- parameters ----------------------------------------------------------------

Vst::ParamID Vst3PluginInstance::parameterId(const std::string& title) const
{
    for (const auto& info : automatable)
    {
        std::string text;
        // The UTF-16 title up to its first zero, each unit narrowed to char, so only ASCII titles
        // compare as written; the first match wins and no match gives kNoParamId.
        for (const auto c : info.title)
        {
            if (c == 0)
                break;
            text += static_cast<char>(c);
        }
        if (text == title)
            return info.id;
    }
    return Vst::kNoParamId;
}

void Vst3PluginInstance::setParameter(Vst::ParamID id, double value)
{
    const std::lock_guard<std::mutex> lock(mutex);
    takeHostValue(id, value);
}

std::map<Vst::ParamID, double> Vst3PluginInstance::hostParameterValues()
{
    std::vector<std::pair<Vst::ParamID, double>> toController;
    std::map<Vst::ParamID, double> values;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // Marks are taken and cleared under the lock, but the controller is called after the lock
        // is released, as it may call back into the handler, whose performEdit callback takes the
        // same mutex.
        for (auto& [id, behind] : controllerBehind)
            if (std::exchange(behind, false))
                toController.emplace_back(id, hostValues[id]);
        values = hostValues;
    }
    for (const auto& [id, value] : toController)
        controllerPart->setParamNormalized(id, value);
    return values;
}

double Vst3PluginInstance::hostParameterValue(Vst::ParamID id)
{
    const auto values = hostParameterValues();
    const auto found = values.find(id);
    // Gives -1 for an id that isn't automatable; like hostParameterValues, it also brings the
    // controller up to date.
    return found != values.end() ? found->second : -1.0;
}

std::vector<std::pair<Vst::ParamID, double>> Vst3PluginInstance::pendingParameterChanges() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return pending;
}

// ---- the project ----------------------------------------------------------------

Vst3PluginInstance::Saved Vst3PluginInstance::save()
{
    Saved saved;
    // Also gives the controller any values it is behind on, so the controller state saved below
    // matches them.
    saved.parameterValues = hostParameterValues();
    saved.componentState = componentState();

    auto controllerStream = owned(new MemoryStream);
    // A controller state is kept only when getState succeeds; otherwise it is left empty.
    if (calling("IEditController::getState", [&] { return controllerPart->getState(controllerStream); }) == kResultOk)
        saved.controllerState = contentsOf(*controllerStream);

    modified = false;
    return saved;
}

void Vst3PluginInstance::load(const Saved& saved, AfterState afterState)
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // Saved values are queued for the next process call before any state is set.
        for (const auto& [id, value] : saved.parameterValues)
            takeHostValue(id, value);
    }

    auto stream = readingStream(saved.componentState);
    calling("IComponent::setState", [&] { componentPart->setState(stream); });
    // readsNothing stops after the component, leaving the controller as it was.
    if (afterState == AfterState::readsNothing)
    {
        modified = false;
        return;
    }
    // The same stream is rewound for the controller; the controller's own state follows only when
    // one was saved, and then its values are taken.
    stream->seek(0, IBStream::kIBSeekSet, nullptr);
    calling("IEditController::setComponentState", [&] { controllerPart->setComponentState(stream); });
    if (saved.controllerState.getSize() > 0)
        calling("IEditController::setState", [&] { controllerPart->setState(readingStream(saved.controllerState)); });

    takeControllerValues();
    modified = false;
}

juce::MemoryBlock Vst3PluginInstance::componentState()
{
    auto stream = owned(new MemoryStream);
    // Returns an empty block when the component gives no state.
    if (calling("IComponent::getState", [&] { return componentPart->getState(stream); }) != kResultOk)
        return {};
    return contentsOf(*stream);
}

std::string Vst3PluginInstance::callUnderWay() const
{
    const char* name = callName.load();
    return name != nullptr ? name : "";
}

// ---- the editor ----------------------------------------------------------------

bool Vst3PluginInstance::openEditor(void* parent)
{
    // An open editor is kept, not made again.
    if (view != nullptr)
        return true;

#if defined(_WIN32)
    const auto platform = kPlatformTypeHWND;
#else
    const auto platform = kPlatformTypeX11EmbedWindowID;
#endif
    IPtr<IPlugView> made = owned(controllerPart->createView(Vst::ViewType::kEditor));
    if (made == nullptr || made->isPlatformTypeSupported(platform) != kResultTrue)
        return false;

    // The frame must outlive the view's hold on it; a view that fails to attach is given no frame,
    // and the frame is dropped.
    frame = std::make_unique<Vst3PlugFrame>();
    made->setFrame(frame.get());
    if (made->attached(parent, platform) != kResultOk)
    {
        made->setFrame(nullptr);
        frame = nullptr;
        return false;
    }
    view = made;
    return true;
}

void Vst3PluginInstance::closeEditor()
{
    if (view == nullptr)
        return;
    // The view is told of its removal and given no frame before the frame is destroyed, which on
    // Linux unregisters its handlers.
    view->removed();
    view->setFrame(nullptr);
    view = nullptr;
    frame = nullptr;
}
