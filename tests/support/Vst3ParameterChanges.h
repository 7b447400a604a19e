#pragma once

// The parameter changes of one process call, as a host hands them over
// (ProcessData::inputParameterChanges) or takes them back
// (outputParameterChanges): one queue of (sample offset, value) points per
// parameter. Owned by the host, not reference counted: the plug-in only uses
// it during the call.
//
// Threads: whoever owns it (the host's audio thread during a call).

#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <deque>
#include <utility>
#include <vector>

class Vst3ParameterChanges : public Steinberg::Vst::IParameterChanges
{
public:
    Vst3ParameterChanges() = default;
    virtual ~Vst3ParameterChanges() = default;

    void clear();
    void add(Steinberg::Vst::ParamID id, Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value);
    // The last point of each parameter that has one.
    std::vector<std::pair<Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue>> lastValues() const;

    // ---- IParameterChanges --------------------------------------------------
    Steinberg::int32 PLUGIN_API getParameterCount() override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& id,
                                                                  Steinberg::int32& index) override;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    class Queue : public Steinberg::Vst::IParamValueQueue
    {
    public:
        explicit Queue(Steinberg::Vst::ParamID parameter) : id(parameter) {}
        virtual ~Queue() = default;

        Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        Steinberg::int32 PLUGIN_API getPointCount() override { return static_cast<Steinberg::int32>(points.size()); }
        Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                               Steinberg::Vst::ParamValue& value) override;
        Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value,
                                               Steinberg::int32& index) override;

        Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
        Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }

        Steinberg::Vst::ParamID id;
        std::vector<std::pair<Steinberg::int32, Steinberg::Vst::ParamValue>> points;
    };

    // Queues are kept across calls (cleared, not freed) so that a call
    // allocates only when it has more parameters than any before.
    std::deque<Queue> queues; // a queue stays where it is while others are added
    std::size_t used = 0;
};
