#pragma once

// One plug-in as a VST3 host holds it, below JUCE's hosting: the component
// and its audio processor, the edit controller connected to it, a component
// handler that records what the host hears, the host's own view of the
// parameter values, and the audio buffers the host passes. Made by Vst3Host.
//
// The host's parameter values follow what a DAW that stores them beside the
// plug-in's state does (Ardour's order): a value it sets, or hears of
// through performEdit, from the controller after restartComponent with
// kParamValuesChanged, or from the processor's output changes, becomes its
// value; each value it sets or hears of by performEdit is also sent to the
// processor as a parameter change in the next process call; values it set
// itself reach the controller (setParamNormalized) only when it next reads
// them for its display or a save. A load first sets every stored value, then
// hands the state to the component (setState) and the controller
// (setComponentState), then takes the controller's values where they differ
// (sending those to the processor too). A host that reads nothing after the
// state call hands the state to the component alone and keeps its own values
// until it hears of others. A save reads the values, then asks for the
// component's and the controller's state.
//
// Threads, as hosts make the calls: construction, prepare, release, the
// state calls and setParameter on the host's main thread (the test's thread,
// not the module's own message thread), or on a thread the main thread waits
// for; the editor on the main thread; process on the host's audio thread;
// the handler's notices on whichever thread the plug-in uses. The host's
// values, the pending changes and the recorded output are guarded by a
// mutex, never held while the plug-in is called.

#include "support/Vst3ComponentHandler.h"
#include "support/Vst3Module.h"
#include "support/Vst3ParameterChanges.h"
#include "support/Vst3PlugFrame.h"

#include <juce_core/juce_core.h>

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class Vst3PluginInstance
{
public:
    // Which audio and event buses the host activates before it plays.
    enum class BusActivation
    {
        defaultActiveOnly, // those flagged kDefaultActive (Qtractor and many others)
        all,               // every bus (Ardour)
        none               // none: the plug-in plays with its buses inactive
    };

    // What the host does right after handing a state to the component.
    enum class AfterState
    {
        readsTheValues, // the controller gets the state, the host reads its values (Ardour)
        readsNothing
    };

    // What a DAW stores for the plug-in in its project.
    struct Saved
    {
        std::map<Steinberg::Vst::ParamID, double> parameterValues;
        juce::MemoryBlock componentState;
        juce::MemoryBlock controllerState;
    };

    // The host fills every output channel with this before each call, so that
    // what the plug-in did not write shows.
    static constexpr float kUntouchedOutput = -2.0f;

    Vst3PluginInstance(std::shared_ptr<Vst3Module> module, Steinberg::FUnknown* hostContext);
    ~Vst3PluginInstance();
    Vst3PluginInstance(const Vst3PluginInstance&) = delete;
    Vst3PluginInstance& operator=(const Vst3PluginInstance&) = delete;

    // Empty when the plug-in was created and connected.
    const std::string& error() const { return failure; }
    const std::string& name() const { return loadedModule->audioClassName(); }

    // ---- processing ----------------------------------------------------------
    // Activates buses, then setupProcessing, setActive(true), setProcessing(true).
    void prepare(double sampleRate, int maxBlockSize, BusActivation activation, bool offline = false);
    // setProcessing(false), setActive(false).
    void release();
    bool isPrepared() const { return prepared; }

    std::vector<Steinberg::Vst::BusInfo> audioBuses(Steinberg::Vst::BusDirection direction) const;
    bool isBusActive(Steinberg::Vst::BusDirection direction, int index) const;

    // Every input channel carries this value in every call (1.0: the output
    // of a gate is its gain).
    std::atomic<float> inputLevel { 1.0f };

    // Called on the audio thread right before (true) and right after (false)
    // each process call into the plug-in, as a host's profiler would be; set
    // it while nothing plays.
    std::function<void(bool entering)> aroundProcessCall;

    // One process call with the host's context (Vst3Host calls it on its audio
    // thread): the pending parameter changes go in, the output changes come
    // back into the host's values, and the output is recorded.
    void process(const Steinberg::Vst::ProcessContext* context, int numSamples);

    // Output channel `channel` (counted over all output buses) of every call
    // since the last clearRecording.
    std::vector<float> recordedOutput(int channel) const;
    void clearRecording();

    // ---- parameters, as the host sees them -------------------------------------
    // The automatable parameters, as a DAW lists them.
    const std::vector<Steinberg::Vst::ParameterInfo>& parameters() const { return automatable; }
    // The automatable parameter with this title, kNoParamId without one.
    Steinberg::Vst::ParamID parameterId(const std::string& title) const;
    // The host sets a value (automation, its generic controls).
    void setParameter(Steinberg::Vst::ParamID id, double value);
    // The values the host shows and stores: what it last set or heard of. Like
    // a DAW reading them for its display, it first hands the controller those
    // it set itself.
    std::map<Steinberg::Vst::ParamID, double> hostParameterValues();
    double hostParameterValue(Steinberg::Vst::ParamID id);
    // Changes waiting for the next process call.
    std::vector<std::pair<Steinberg::Vst::ParamID, double>> pendingParameterChanges() const;

    // ---- the project -------------------------------------------------------------
    Saved save();
    void load(const Saved& saved, AfterState afterState = AfterState::readsTheValues);
    // IComponent::getState alone, outside any save.
    juce::MemoryBlock componentState();
    // A change the host heard of (setDirty, performEdit) since the last save
    // or load: what makes a DAW mark its project modified.
    bool isModified() const { return modified; }

    Vst3ComponentHandler& heard() { return *handler; }

    // ---- the editor ------------------------------------------------------------------
    // Opens the plug-in's editor view inside `parent` (an X window on Linux,
    // an HWND on Windows) with a frame of the host's (see Vst3PlugFrame.h);
    // false when the plug-in makes no view or refuses the window. A host
    // closes it before it deletes the plug-in.
    bool openEditor(void* parent);
    void closeEditor();

    // The call into the plug-in that the host is making now, named as the
    // VST3 interfaces name it; empty between calls. A test's own limit for a
    // call that may never return names it.
    std::string callUnderWay() const;

    Steinberg::Vst::IComponent& component() { return *componentPart; }
    Steinberg::Vst::IAudioProcessor& processor() { return *processorPart; }
    Steinberg::Vst::IEditController& controller() { return *controllerPart; }

private:
    struct AudioBus
    {
        Steinberg::Vst::BusInfo info {};
        bool active = false;
        std::vector<std::vector<float>> channels;
        std::vector<float*> pointers;
    };

    void connect(Steinberg::FUnknown* hostContext);
    void readParameters();
    void takeControllerValues();
    // Under `mutex`: a change for the next process call; a value the host
    // sets or hears of by performEdit (queued too).
    void queueChange(Steinberg::Vst::ParamID id, double value);
    void takeHostValue(Steinberg::Vst::ParamID id, double value);
    bool isAutomatable(Steinberg::Vst::ParamID id) const;
    void activateBuses(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection direction, BusActivation activation,
                       std::vector<AudioBus>* audio);
    // Makes the call `name`, which callUnderWay reports meanwhile.
    template <typename Call>
    auto calling(const char* name, Call&& call)
    {
        const char* const outer = callName.exchange(name);
        const struct Restore
        {
            std::atomic<const char*>& current;
            const char* outer;
            ~Restore() { current = outer; }
        } restore { callName, outer };
        return call();
    }

    std::shared_ptr<Vst3Module> loadedModule;
    Steinberg::IPtr<Steinberg::Vst::IComponent> componentPart;
    Steinberg::IPtr<Steinberg::Vst::IAudioProcessor> processorPart;
    Steinberg::IPtr<Steinberg::Vst::IEditController> controllerPart;
    Steinberg::IPtr<Vst3ComponentHandler> handler;
    std::string failure;

    std::vector<Steinberg::Vst::ParameterInfo> automatable;
    std::vector<AudioBus> inputs, outputs;
    bool prepared = false;
    bool connected = false;
    Steinberg::int32 processMode = 0;
    int maxSamplesPerBlock = 0;
    std::atomic<bool> modified { false };
    std::atomic<const char*> callName { nullptr };

    Steinberg::IPtr<Steinberg::IPlugView> view;
    std::unique_ptr<Vst3PlugFrame> frame;

    // Audio thread only, during process.
    Vst3ParameterChanges inputChanges, outputChanges;
    std::vector<Steinberg::Vst::AudioBusBuffers> inputBuffers, outputBuffers;

    mutable std::mutex mutex;
    std::map<Steinberg::Vst::ParamID, double> hostValues;
    std::map<Steinberg::Vst::ParamID, bool> controllerBehind; // set by the host, not yet handed to the controller
    std::vector<std::pair<Steinberg::Vst::ParamID, double>> pending;
    std::vector<std::vector<float>> recorded;
};
