// Allocations on the audio thread during the process calls of both built
// modules, counted by this program's replacement of the C and C++ allocation
// functions, which a module's own calls reach too (support/AllocationCount.h).
// In the VST3 host double the count runs inside the plug-ins' process calls
// alone: they make none. Hosted by JUCE, as a checker built with JUCE hosts
// them, the count runs around JUCE's processBlock, and whatever it finds is
// made by the host's code.

#include "support/AllocationCount.h"
#include "support/HostedPlugin.h"
#include "support/HostedProductSupport.h"
#include "support/JuceTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{
using BusActivation = Vst3PluginInstance::BusActivation;

constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 512;

// The file of a bundle's Linux module, as the dynamic loader names it.
std::string moduleFileOf(const std::string& bundlePath)
{
    auto name = bundlePath.substr(bundlePath.find_last_of('/') + 1);
    return name.substr(0, name.rfind(".vst3")) + ".so";
}

// The modules' own allocations are seen: a save on this thread makes some.
TEST(AudioThreadAllocations, TheCountSeesWhatAModuleAllocates)
{
    Vst3Host host;
    auto* sequencer = addPlugin(host, CORVANE_FREE_VST3_PATH);
    ASSERT_NE(sequencer, nullptr);

    takeAllocationTally();
    startCountingAllocations();
    const auto state = sequencer->componentState();
    stopCountingAllocations();
    const auto tally = takeAllocationTally();

    EXPECT_GT(state.getSize(), 0u);
    EXPECT_GT(tally.allocationCount, 0);
    if (allocationCallersAreKnown())
        EXPECT_GT(tally.madeBy(moduleFileOf(CORVANE_FREE_VST3_PATH)), 0) << tally.describe();
}

// A sequencer and a gate playing its row, as a host plays them: from the
// first process call after the preparation on, over many pattern cycles, in
// blocks of several sizes, with the host's automation, a stop and a restart,
// and a jump of the transport.
TEST(AudioThreadAllocations, NoProcessCallOfEitherModuleAllocates)
{
    preferAutoAssign();
    Vst3Host host(kSampleRate, kBlockSize);
    auto* sequencer = addPlugin(host, CORVANE_FREE_VST3_PATH);
    auto* gate = addPlugin(host, CORVANE_GATE_VST3_PATH);
    ASSERT_NE(sequencer, nullptr);
    ASSERT_NE(gate, nullptr);
    const auto& block = *getLinkContext().block;
    const int slot = firstClaimedSlot(block);
    ASSERT_GE(slot, 0);
    ASSERT_GE(waitForRows(block, slot, { gate })[0], 0) << "the gate joins the sequencer";

    std::map<Vst3PluginInstance*, AllocationTally> tallies;
    for (auto* instance : { sequencer, gate })
        instance->aroundProcessCall = [instance, &tallies](bool entering) {
            if (entering)
            {
                startCountingAllocations();
                return;
            }
            stopCountingAllocations();
            auto tally = takeAllocationTally();
            if (tally.allocationCount > 0 || tally.releaseCount > 0)
            {
                auto& total = tallies[instance];
                total.allocationCount += tally.allocationCount;
                total.releaseCount += tally.releaseCount;
                total.allocations.insert(total.allocations.end(), tally.allocations.begin(), tally.allocations.end());
            }
        };
    takeAllocationTally();

    host.prepare(BusActivation::defaultActiveOnly);
    host.run(1);
    pumpMessages(300); // the message threads catch up with the first preparation
    host.run(400);     // about four seconds: many steps and pattern cycles
    for (const int samples : { 64, 1, 333, 512 })
        host.run(20, samples);

    const auto fadeIn = sequencer->parameterId("Fade In");
    ASSERT_NE(fadeIn, Steinberg::Vst::kNoParamId);
    for (int change = 0; change < 20; ++change)
    {
        sequencer->setParameter(fadeIn, change % 2 == 0 ? 0.25 : 0.75);
        host.run(5);
    }

    host.transport.playing = false;
    host.run(20);
    host.transport.playing = true;
    host.transport.positionSamples = 48000 * 30;
    host.run(100);

    for (auto* instance : { sequencer, gate })
        instance->aroundProcessCall = nullptr;
    for (auto* instance : { sequencer, gate })
        EXPECT_EQ(tallies[instance].allocationCount + tallies[instance].releaseCount, 0)
            << instance->name() << ": " << tallies[instance].describe();
}

// Each module alone in JUCE's hosting, as a checker built with JUCE hosts it:
// prepared at each rate and block size, ten calls of processBlock each with
// noise in the buffer, on a thread of its own. Whatever is allocated is
// printed with the file whose code asked for it; none comes from a module.
TEST(AudioThreadAllocations, HostedByJuceTheOnlyAllocationsAreTheHostsOwn)
{
    for (const auto* bundle : { CORVANE_FREE_VST3_PATH, CORVANE_GATE_VST3_PATH })
    {
        SCOPED_TRACE(bundle);
        auto hosted = loadVst3(bundle, 44100.0, 64);
        ASSERT_NE(hosted.instance, nullptr) << hosted.error;
        auto& plugin = *hosted.instance;
        juce::Random random(1);

        long calls = 0;
        AllocationTally all;
        for (const double rate : { 44100.0, 48000.0, 96000.0 })
            for (const int size : { 64, 128, 256, 512, 1024 })
            {
                plugin.releaseResources();
                plugin.prepareToPlay(rate, size);
                const int channels = std::max(plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
                juce::AudioBuffer<float> buffer(channels, size);
                juce::MidiBuffer midi;

                std::thread audio([&] {
                    for (int i = 0; i < 10; ++i)
                    {
                        for (int c = 0; c < channels; ++c)
                            for (int s = 0; s < size; ++s)
                                buffer.setSample(c, s, random.nextFloat() * 2.0f - 1.0f);
                        startCountingAllocations();
                        plugin.processBlock(buffer, midi);
                        stopCountingAllocations();
                        midi.clear();
                        ++calls;
                    }
                });
                audio.join();

                auto tally = takeAllocationTally();
                all.allocationCount += tally.allocationCount;
                all.releaseCount += tally.releaseCount;
                all.allocations.insert(all.allocations.end(), tally.allocations.begin(), tally.allocations.end());
            }

        std::printf("[ figures ] %s hosted by JUCE, %ld process calls: %s\n", hosted.description->name.toRawUTF8(),
                    calls, all.describe().c_str());
        if (allocationCallersAreKnown())
            EXPECT_EQ(all.madeBy(moduleFileOf(bundle)), 0) << all.describe();
        plugin.releaseResources();
    }
}
} // namespace
