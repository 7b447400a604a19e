/*
 * Drives every loaded plug-in instance from one host object. add loads a module and makes an
 * instance with the shared host context, and prepare sets each instance up. runCycle fills one
 * ProcessContext from the transport and hands it to each instance in the order they were added.
 * run and startPlaying differ only in how cycles are scheduled on the audio thread: one waits for
 * its cycles, the other runs them in real time. The transport position advances only while
 * playing.
 */
#include "Vst3Host.h"

#include <pluginterfaces/vst/ivsthostapplication.h>

#include <algorithm>
#include <chrono>
#include <cstring>

using namespace Steinberg;

// What every instance is initialised with: a host application that names
// itself and makes nothing.
class Vst3Host::HostContext : public Vst::IHostApplication
{
public:
    HostContext() { FUNKNOWN_CTOR }
    virtual ~HostContext() = default;

    tresult PLUGIN_API getName(Vst::String128 name) override
    {
        const char* text = "Corvane test host";
        // All 128 characters are zeroed first, so the copied name ends with a zero; each char is
        // widened to a TChar on its own.
        std::fill(name, name + 128, Vst::TChar(0));
        for (size_t i = 0; text[i] != 0; ++i)
            name[i] = static_cast<Vst::TChar>(text[i]);
        return kResultOk;
    }

    // A plug-in that asks the host to create any object gets null and kNotImplemented.
    tresult PLUGIN_API createInstance(TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kNotImplemented;
    }

    DECLARE_FUNKNOWN_METHODS
};

IMPLEMENT_REFCOUNT(Vst3Host::HostContext)

tresult PLUGIN_API Vst3Host::HostContext::queryInterface(const TUID iid, void** obj)
{
    QUERY_INTERFACE(iid, obj, FUnknown::iid, Vst::IHostApplication)
    QUERY_INTERFACE(iid, obj, Vst::IHostApplication::iid, Vst::IHostApplication)
    *obj = nullptr;
    return kNoInterface;
}

Vst3Host::Vst3Host(double sampleRate, int blockSize, bool offlineRendering)
    : rate(sampleRate), block(blockSize), offline(offlineRendering), hostContext(owned(new HostContext))
{
}

Vst3Host::~Vst3Host()
{
    // Playback stops first so no process call runs while instances are torn down; they are removed
    // last-added first.
    stopPlaying();
    while (! instances.empty())
        remove(*instances.back());
}

Vst3PluginInstance* Vst3Host::add(const std::string& bundlePath, std::string& error)
{
    auto module = Vst3Module::load(bundlePath, error);
    if (module == nullptr)
        return nullptr;

    // Modules are shared by bundle, so instances of one bundle use one factory; an instance whose
    // connect failed is destroyed here on return.
    auto instance = std::make_unique<Vst3PluginInstance>(module, hostContext);
    if (! instance->error().empty())
    {
        error = bundlePath + ": " + instance->error();
        return nullptr;
    }
    instances.push_back(std::move(instance));
    return instances.back().get();
}

void Vst3Host::remove(Vst3PluginInstance& instance)
{
    const auto found =
        std::find_if(instances.begin(), instances.end(), [&](const auto& i) { return i.get() == &instance; });
    if (found == instances.end())
        return;
    (*found)->release();
    instances.erase(found);
}

void Vst3Host::prepare(Vst3PluginInstance::BusActivation activation)
{
    for (auto& instance : instances)
        instance->prepare(rate, block, activation, offline);
}

void Vst3Host::runCycle(int numSamples)
{
    using Context = Vst::ProcessContext;
    // Seconds times beats per second: 96000 samples at 48000 Hz and 120 bpm give 2 s × 2 = 4
    // quarter notes.
    const double quarterNotes = static_cast<double>(transport.positionSamples) / rate * transport.tempo / 60.0;

    context = {};
    context.state = Context::kProjectTimeMusicValid | Context::kBarPositionValid | Context::kTempoValid
        | Context::kTimeSigValid | (transport.playing ? static_cast<Steinberg::uint32>(Context::kPlaying) : 0u);
    context.sampleRate = rate;
    context.projectTimeSamples = transport.positionSamples;
    context.projectTimeMusic = quarterNotes;
    context.barPositionMusic = quarterNotes; // as Qtractor gives it
    context.tempo = transport.tempo;
    context.timeSigNumerator = transport.timeSigNumerator;
    context.timeSigDenominator = transport.timeSigDenominator;

    for (auto& instance : instances)
        instance->process(&context, numSamples);

    if (transport.playing)
        transport.positionSamples += numSamples;
    ++cycleCount;
}

void Vst3Host::run(int cycles, int numSamples)
{
    // Zero or negative means the block size, and longer requests are cut to it: 1000 with a block
    // of 512 gives 512.
    const int length = numSamples > 0 ? std::min(numSamples, block) : block;
    audioThread.run([this, cycles, length] {
        for (int i = 0; i < cycles; ++i)
            runCycle(length);
    });
}

void Vst3Host::startPlaying()
{
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(block / rate));
    audioThread.runInBackground([this, period, next = Clock::now()](bool stop) mutable {
        if (stop)
            return false;
        runCycle(block);
        // The deadline advances from the start time by whole periods of about 10.7 ms at 512 /
        // 48000, so a late cycle doesn't shift the ones after it.
        next += period;
        std::this_thread::sleep_until(next);
        return true;
    });
}

void Vst3Host::stopPlaying() { audioThread.stopBackground(); }
