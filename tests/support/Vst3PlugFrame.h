#pragma once

// The frame a VST3 host gives a plug-in's editor view. It resizes the view as
// the plug-in asks, and on Linux it is also the host's run loop (IRunLoop):
// the plug-in's event handlers and timers run on the host's GUI thread, here
// the test's own message loop on its main thread. JUCE's wrapper on Linux
// makes the thread that attaches a view with such a frame its message thread
// for as long as one of its views is open, as a host's GUI thread is a
// plug-in's message thread on Windows: the plug-in's timers and async calls
// then run only while the test runs its message loop.
//
// Its owner keeps it for as long as the view holds it, and counts no
// references: JUCE's wrapper takes one to the run loop that it never gives
// back.
//
// Threads: the host's GUI thread (the test's main thread) only.

#include <pluginterfaces/gui/iplugview.h>

#include <juce_events/juce_events.h>

#include <memory>
#include <utility>
#include <vector>

#if defined(__linux__)
using Vst3HostRunLoop = Steinberg::Linux::IRunLoop;
#else
struct Vst3HostRunLoop // a host's run loop is for Linux only
{
};
#endif

class Vst3PlugFrame : public Steinberg::IPlugFrame, public Vst3HostRunLoop
{
public:
    Vst3PlugFrame();
    virtual ~Vst3PlugFrame();
    Vst3PlugFrame(const Vst3PlugFrame&) = delete;
    Vst3PlugFrame& operator=(const Vst3PlugFrame&) = delete;

    Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override;

#if defined(__linux__)
    Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                                       Steinberg::Linux::FileDescriptor fd) override;
    Steinberg::tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override;
    Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                                Steinberg::Linux::TimerInterval milliseconds) override;
    Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override;
#endif

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
#if defined(__linux__)
    class TimerCaller;

    std::vector<std::pair<Steinberg::IPtr<Steinberg::Linux::IEventHandler>, int>> handlers;
    std::vector<std::unique_ptr<TimerCaller>> timers;
#endif
};
