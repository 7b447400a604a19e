#pragma once

// What a VST3 host hears from a plug-in's edit controller: every call of
// IComponentHandler and IComponentHandler2, recorded in order with the thread
// it came on, then handed to the host's own handling (its view of the
// parameter values) through the two callbacks. JUCE's wrapper tells a change
// of state outside the parameters as setDirty(true), followed by
// restartComponent with whatever other flags it gathered (often none).
//
// Threads: the plug-in calls it on any thread (JUCE's wrapper on Linux, from
// the module's own message thread, or from within the host call that caused
// it); the record is guarded by a mutex, the callbacks run on the calling
// thread. detach, from the host's thread, waits for a running callback and
// then sends none.

#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class Vst3ComponentHandler : public Steinberg::Vst::IComponentHandler, public Steinberg::Vst::IComponentHandler2
{
public:
    struct Notice
    {
        enum class Kind
        {
            beginEdit,
            performEdit,
            endEdit,
            restartComponent,
            setDirty
        };

        Kind kind;
        Steinberg::Vst::ParamID id = 0;         // the edits
        Steinberg::Vst::ParamValue value = 0.0; // performEdit; setDirty: 1 or 0
        Steinberg::int32 flags = 0;             // restartComponent
        std::thread::id thread;
    };

    Vst3ComponentHandler();
    virtual ~Vst3ComponentHandler();

    // The host's own handling, set before the handler is given to the plug-in.
    std::function<void(Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue)> onPerformEdit;
    std::function<void(Steinberg::int32 flags)> onRestartComponent;
    std::function<void()> onDirty;
    void detach();

    std::vector<Notice> notices() const;
    int count(Notice::Kind kind) const;
    // Restarts that carried `flag`.
    int countRestarts(Steinberg::int32 flag) const;
    void clear();

    // ---- IComponentHandler, IComponentHandler2 ---------------------------------
    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override;
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override;
    Steinberg::tresult PLUGIN_API setDirty(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API requestOpenEditor(Steinberg::FIDString) override
    {
        return Steinberg::kNotImplemented;
    }
    Steinberg::tresult PLUGIN_API startGroupEdit() override { return Steinberg::kNotImplemented; }
    Steinberg::tresult PLUGIN_API finishGroupEdit() override { return Steinberg::kNotImplemented; }

    DECLARE_FUNKNOWN_METHODS

private:
    void record(Notice notice);

    mutable std::mutex recordMutex;
    std::vector<Notice> heard;
    std::mutex callbackMutex; // held while a callback runs
};
