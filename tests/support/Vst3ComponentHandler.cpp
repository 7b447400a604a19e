/*
 * Acts as a host's VST3 component handler for tests. Each call from the plug-in is recorded as a
 * Notice, together with the calling thread, under recordMutex. Edits, restarts and dirty flags are
 * then also passed to optional test callbacks under callbackMutex. Tests read copies or counts of
 * the log, and detach drops the callbacks while the handler itself stays alive.
 */
#include "Vst3ComponentHandler.h"

#include <algorithm>

using namespace Steinberg;
using Kind = Vst3ComponentHandler::Notice::Kind;

// Reference counting comes from the SDK macro; the object deletes itself when its count reaches
// zero.
IMPLEMENT_REFCOUNT(Vst3ComponentHandler)

Vst3ComponentHandler::Vst3ComponentHandler() { FUNKNOWN_CTOR }

Vst3ComponentHandler::~Vst3ComponentHandler() = default;

tresult PLUGIN_API Vst3ComponentHandler::queryInterface(const TUID iid, void** obj)
{
    // A request for FUnknown is answered with the IComponentHandler interface.
    QUERY_INTERFACE(iid, obj, FUnknown::iid, Vst::IComponentHandler)
    QUERY_INTERFACE(iid, obj, Vst::IComponentHandler::iid, Vst::IComponentHandler)
    QUERY_INTERFACE(iid, obj, Vst::IComponentHandler2::iid, Vst::IComponentHandler2)
    *obj = nullptr;
    // Any other interface clears the out-pointer and is refused.
    return kNoInterface;
}

void Vst3ComponentHandler::detach()
{
    // Taking the lock makes a callback that is running finish before detach returns.
    const std::lock_guard<std::mutex> lock(callbackMutex);
    onPerformEdit = nullptr;
    onRestartComponent = nullptr;
    onDirty = nullptr;
}

void Vst3ComponentHandler::record(Notice notice)
{
    // The thread is stamped here, so the notice names the thread that called the handler.
    notice.thread = std::this_thread::get_id();
    const std::lock_guard<std::mutex> lock(recordMutex);
    heard.push_back(notice);
}

std::vector<Vst3ComponentHandler::Notice> Vst3ComponentHandler::notices() const
{
    const std::lock_guard<std::mutex> lock(recordMutex);
    // Returns a copy, so the caller reads it without holding the lock.
    return heard;
}

int Vst3ComponentHandler::count(Notice::Kind kind) const
{
    const std::lock_guard<std::mutex> lock(recordMutex);
    return static_cast<int>(
        std::count_if(heard.begin(), heard.end(), [kind](const Notice& n) { return n.kind == kind; }));
}

int Vst3ComponentHandler::countRestarts(int32 flag) const
{
    const std::lock_guard<std::mutex> lock(recordMutex);
    // A restart counts when any bit of `flag` is among its flags. Flags 0x3 count both for flag 1
    // and for flag 2.
    return static_cast<int>(std::count_if(heard.begin(), heard.end(), [flag](const Notice& n) {
        return n.kind == Kind::restartComponent && (n.flags & flag) != 0;
    }));
}

void Vst3ComponentHandler::clear()
{
    const std::lock_guard<std::mutex> lock(recordMutex);
    heard.clear();
}

tresult PLUGIN_API Vst3ComponentHandler::beginEdit(Vst::ParamID id)
{
    record({ Kind::beginEdit, id });
    return kResultOk;
}

tresult PLUGIN_API Vst3ComponentHandler::performEdit(Vst::ParamID id, Vst::ParamValue value)
{
    record({ Kind::performEdit, id, value });
    // Recorded before the callback runs. The callback runs under callbackMutex, so it must not
    // call detach.
    const std::lock_guard<std::mutex> lock(callbackMutex);
    if (onPerformEdit)
        onPerformEdit(id, value);
    return kResultOk;
}

tresult PLUGIN_API Vst3ComponentHandler::endEdit(Vst::ParamID id)
{
    record({ Kind::endEdit, id });
    return kResultOk;
}

tresult PLUGIN_API Vst3ComponentHandler::restartComponent(int32 flags)
{
    // The id and the value are unused for a restart and are recorded as 0.
    record({ Kind::restartComponent, 0, 0.0, flags });
    const std::lock_guard<std::mutex> lock(callbackMutex);
    if (onRestartComponent)
        onRestartComponent(flags);
    return kResultOk;
}

tresult PLUGIN_API Vst3ComponentHandler::setDirty(TBool state)
{
    // The state is recorded as 1.0 or 0.0; onDirty is called only when the state is set.
    record({ Kind::setDirty, 0, state ? 1.0 : 0.0 });
    const std::lock_guard<std::mutex> lock(callbackMutex);
    if (state && onDirty)
        onDirty();
    return kResultOk;
}
