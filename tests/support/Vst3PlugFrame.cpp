/*
 * Gives a plug-in view its frame and, on Linux, a run loop backed by JUCE's message loop.
 * Registered file descriptors become fd callbacks and timers become juce::Timer objects, and both
 * call the plug-in's handlers on the message thread. Each holds a reference to its handler until
 * it is unregistered or the frame is destroyed.
 */
#include "Vst3PlugFrame.h"

#include <algorithm>

using namespace Steinberg;

Vst3PlugFrame::Vst3PlugFrame() = default;

Vst3PlugFrame::~Vst3PlugFrame()
{
#if defined(__linux__)
    // Descriptors still registered are removed so the event loop calls no handler after the frame
    // is gone; timers stop as their callers are destroyed.
    for (const auto& [handler, fd] : handlers)
        juce::LinuxEventLoop::unregisterFdCallback(fd);
#endif
}

tresult PLUGIN_API Vst3PlugFrame::queryInterface(const TUID iid, void** obj)
{
    QUERY_INTERFACE(iid, obj, FUnknown::iid, IPlugFrame)
    QUERY_INTERFACE(iid, obj, IPlugFrame::iid, IPlugFrame)
#if defined(__linux__)
    QUERY_INTERFACE(iid, obj, Linux::IRunLoop::iid, Linux::IRunLoop)
#endif
    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API Vst3PlugFrame::resizeView(IPlugView* view, ViewRect* newSize)
{
    if (view == nullptr || newSize == nullptr)
        return kInvalidArgument;
    // The requested size is applied as given and the view's answer is returned.
    return view->onSize(newSize);
}

#if defined(__linux__)

class Vst3PlugFrame::TimerCaller : public juce::Timer
{
public:
    TimerCaller(Linux::ITimerHandler* timerHandler, int intervalMillis) : handler(timerHandler)
    {
        startTimer(intervalMillis);
    }
    ~TimerCaller() override { stopTimer(); }

    void timerCallback() override { handler->onTimer(); }

    const IPtr<Linux::ITimerHandler> handler;
};

tresult PLUGIN_API Vst3PlugFrame::registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    if (handler == nullptr)
        return kInvalidArgument;
    handlers.emplace_back(handler, fd);
    // The lambda holds the raw pointer; the reference stored in handlers keeps the handler alive
    // while the callback can run.
    juce::LinuxEventLoop::registerFdCallback(fd, [handler](int readyFd) { handler->onFDIsSet(readyFd); });
    return kResultOk;
}

tresult PLUGIN_API Vst3PlugFrame::unregisterEventHandler(Linux::IEventHandler* handler)
{
    // Every entry of the handler is dropped and its descriptor unregistered; an unknown handler
    // still gives kResultOk.
    const auto gone = std::remove_if(handlers.begin(), handlers.end(), [handler](const auto& registered) {
        if (registered.first.get() != handler)
            return false;
        juce::LinuxEventLoop::unregisterFdCallback(registered.second);
        return true;
    });
    handlers.erase(gone, handlers.end());
    return kResultOk;
}

tresult PLUGIN_API Vst3PlugFrame::registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
    if (handler == nullptr)
        return kInvalidArgument;
    timers.push_back(std::make_unique<TimerCaller>(handler, static_cast<int>(milliseconds)));
    return kResultOk;
}

tresult PLUGIN_API Vst3PlugFrame::unregisterTimer(Linux::ITimerHandler* handler)
{
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                                [handler](const auto& timer) { return timer->handler.get() == handler; }),
                 timers.end());
    return kResultOk;
}

#endif
