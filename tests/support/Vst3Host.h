#pragma once

// A VST3 host double: loads built plug-in modules and drives their instances
// through the VST3 interfaces themselves, as a DAW does, below JUCE's own
// hosting. One host context (IHostApplication) for every instance, one audio
// thread, and one transport that every cycle hands to all instances as one
// ProcessContext object, filled as Qtractor fills it: the playing flag, the
// position in samples, the musical position and the bar position given the
// same value, tempo and time signature, and no continuous or system time.
//
// Threads: add, remove, prepare, the transport and the runs belong to one
// controlling thread (the test's, the host's main thread). Process calls run
// on the host's audio thread: run waits for its cycles, startPlaying runs
// them in real time until stopPlaying while the controlling thread goes on
// (then only the instances' own calls, which are safe against process, may be
// made: save, load, setParameter, reading what the host heard). The modules
// answer on their own message threads.

#include "support/HostAudioThread.h"
#include "support/Vst3PluginInstance.h"

#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class Vst3Host
{
public:
    struct Transport
    {
        bool playing = true;
        double tempo = 120.0;
        int timeSigNumerator = 4;
        int timeSigDenominator = 4;
        Steinberg::int64 positionSamples = 0;
    };

    explicit Vst3Host(double sampleRate = 48000.0, int blockSize = 512, bool offline = false);
    ~Vst3Host();
    Vst3Host(const Vst3Host&) = delete;
    Vst3Host& operator=(const Vst3Host&) = delete;

    // A new instance of the bundle's plug-in, created and connected; null with
    // `error` set when the bundle or the plug-in cannot be loaded.
    Vst3PluginInstance* add(const std::string& bundlePath, std::string& error);
    // The host deletes the plug-in (released first when prepared).
    void remove(Vst3PluginInstance& instance);

    // Prepares every instance not prepared yet at the host's rate and block size.
    void prepare(Vst3PluginInstance::BusActivation activation);

    // Read and changed between runs; while playing the audio thread owns it.
    Transport transport;

    // `cycles` cycles of `numSamples` samples (the host's block size when 0)
    // on the audio thread; returns when they are done.
    void run(int cycles, int numSamples = 0);
    // Cycles of the host's block size, one per block's duration, until
    // stopPlaying.
    void startPlaying();
    void stopPlaying();
    // Cycles run so far.
    long cyclesRun() const { return cycleCount.load(); }

    double sampleRate() const { return rate; }
    int blockSize() const { return block; }
    // The context of the last cycle.
    const Steinberg::Vst::ProcessContext& lastContext() const { return context; }

private:
    class HostContext;

    void runCycle(int numSamples); // audio thread

    const double rate;
    const int block;
    const bool offline;
    Steinberg::IPtr<Steinberg::FUnknown> hostContext;
    std::vector<std::unique_ptr<Vst3PluginInstance>> instances;
    Steinberg::Vst::ProcessContext context {};
    std::atomic<long> cycleCount { 0 };
    HostAudioThread audioThread;
};
