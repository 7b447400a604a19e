/*
 * Collects one process call's parameter points. add on the host side, or the plug-in's
 * addParameterData, finds or opens a queue for the id and appends a point. The plug-in reads the
 * points through getParameterCount, getParameterData and getPoint. clear empties the queues for
 * the next call without freeing them.
 */
#include "Vst3ParameterChanges.h"

using namespace Steinberg;

void Vst3ParameterChanges::clear()
{
    for (std::size_t i = 0; i < used; ++i)
        queues[i].points.clear();
    used = 0;
}

void Vst3ParameterChanges::add(Vst::ParamID id, int32 sampleOffset, Vst::ParamValue value)
{
    int32 index = 0;
    if (auto* queue = addParameterData(id, index))
        queue->addPoint(sampleOffset, value, index);
}

std::vector<std::pair<Vst::ParamID, Vst::ParamValue>> Vst3ParameterChanges::lastValues() const
{
    std::vector<std::pair<Vst::ParamID, Vst::ParamValue>> values;
    // Queues the plug-in opened but left empty are skipped; the order is the order in which
    // parameters were first added.
    for (std::size_t i = 0; i < used; ++i)
        if (! queues[i].points.empty())
            values.emplace_back(queues[i].id, queues[i].points.back().second);
    return values;
}

int32 PLUGIN_API Vst3ParameterChanges::getParameterCount() { return static_cast<int32>(used); }

Vst::IParamValueQueue* PLUGIN_API Vst3ParameterChanges::getParameterData(int32 index)
{
    // Negative or past the used count gives null, also for queues kept from earlier calls.
    return index >= 0 && static_cast<std::size_t>(index) < used ? &queues[static_cast<std::size_t>(index)] : nullptr;
}

Vst::IParamValueQueue* PLUGIN_API Vst3ParameterChanges::addParameterData(const Vst::ParamID& id, int32& index)
{
    // A linear search, so a repeated id gets its existing queue and index.
    for (std::size_t i = 0; i < used; ++i)
        if (queues[i].id == id)
        {
            index = static_cast<int32>(i);
            return &queues[i];
        }

    // A queue left from an earlier call is reused with the new id and no points, and one is added
    // only when none is left. After a call with 3 parameters and clear, a call with 2 reuses slots
    // 0 and 1.
    if (used == queues.size())
        queues.emplace_back(id);
    queues[used].id = id;
    queues[used].points.clear();
    index = static_cast<int32>(used);
    return &queues[used++];
}

tresult PLUGIN_API Vst3ParameterChanges::queryInterface(const TUID iid, void** obj)
{
    QUERY_INTERFACE(iid, obj, FUnknown::iid, Vst::IParameterChanges)
    QUERY_INTERFACE(iid, obj, Vst::IParameterChanges::iid, Vst::IParameterChanges)
    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API Vst3ParameterChanges::Queue::getPoint(int32 index, int32& sampleOffset, Vst::ParamValue& value)
{
    if (index < 0 || static_cast<std::size_t>(index) >= points.size())
        return kResultFalse;
    sampleOffset = points[static_cast<std::size_t>(index)].first;
    value = points[static_cast<std::size_t>(index)].second;
    return kResultTrue;
}

tresult PLUGIN_API Vst3ParameterChanges::Queue::addPoint(int32 sampleOffset, Vst::ParamValue value, int32& index)
{
    // Points are appended as given, not sorted or merged by offset; the index is the new point's
    // position.
    index = static_cast<int32>(points.size());
    points.emplace_back(sampleOffset, value);
    return kResultTrue;
}

tresult PLUGIN_API Vst3ParameterChanges::Queue::queryInterface(const TUID iid, void** obj)
{
    QUERY_INTERFACE(iid, obj, FUnknown::iid, Vst::IParamValueQueue)
    QUERY_INTERFACE(iid, obj, Vst::IParamValueQueue::iid, Vst::IParamValueQueue)
    *obj = nullptr;
    return kNoInterface;
}
