// Which threads the built modules call their host on. A VST3 host takes its
// component handler's calls on the threads it calls the plug-in on; on Linux,
// with no editor open, JUCE's message thread is a thread of the module's own,
// so a change that only the module's timer sees must reach the host some
// other way, or not at all. A sequencer and its gates play in the VST3 host
// double while the sequencer's editor moves and renames gates, a second
// sequencer is added and a gate joins by itself; every call the host hears
// must come on its own thread (the test's), and each gate's next save holds
// what changed.

#include "support/HostedProductSupport.h"
#include "support/JuceTestSupport.h"
#include "support/SavedSequencerState.h"

#include "shared/link/BlockAccess.h"
#include "shared/link/LinkNames.h"
#include "shared/link/LinkServices.h"
#include "shared/link/WriterLock.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <thread>

namespace
{
using BusActivation = Vst3PluginInstance::BusActivation;
using Kind = Vst3ComponentHandler::Notice::Kind;

constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 512;
constexpr int kNumGates = 3;
constexpr int kTimerMillis = 100; // both plug-ins' timers
// How long a new gate's own assignment may still give way to a saved one.
constexpr juce::int64 kAssignmentStandsAfterMillis = 10000;

const SharedLinkBlock& sharedBlock() { return *getLinkContext().block; }

// The calls the host heard on a thread other than `hostThread`, one a line.
std::string callsOffThread(Vst3PluginInstance& instance, std::thread::id hostThread)
{
    const char* const kinds[] { "beginEdit", "performEdit", "endEdit", "restartComponent", "setDirty" };
    std::string text;
    for (const auto& notice : instance.heard().notices())
        if (notice.thread != hostThread)
            text += std::string(kinds[static_cast<int>(notice.kind)]) + "("
                + (notice.kind == Kind::restartComponent ? std::to_string(notice.flags)
                                                         : std::to_string(static_cast<int>(notice.value)))
                + ")\n";
    return text;
}

std::unique_ptr<juce::XmlElement> savedGate(Vst3PluginInstance& gate)
{
    return savedStateXml(gate.save().componentState);
}

// What the sequencer's editor does to a gate, made as it makes it: one step
// under the cross-module writer lock.
void asTheSequencersEditor(const std::function<void(LinkContext&)>& change)
{
    auto& context = getLinkContext();
    const ScopedLinkWriterLock oneStep(context.block);
    change(context);
}

struct Scenario
{
    const char* name;
    // Makes the change; returns the check that the gates' saves hold it.
    std::function<std::function<bool()>()> make;
};

// The sequencer slot the gate entry plays for, -1 for none.
int gateSlot(const SharedLinkBlock& block, int entry)
{
    return entry >= 0 ? static_cast<int>(linkLoad(block.gates[entry].slotIndex)) : -1;
}

TEST(CallsIntoTheHost, ComeOnlyOnTheHostsOwnThread)
{
    preferAutoAssign();
    const auto hostThread = std::this_thread::get_id();

    Vst3Host host { kSampleRate, kBlockSize };
    std::vector<Vst3PluginInstance*> everyone { addPlugin(host, CORVANE_FREE_VST3_PATH) };
    std::array<Vst3PluginInstance*, kNumGates> gates {};
    for (auto*& gate : gates)
        everyone.push_back(gate = addPlugin(host, CORVANE_GATE_VST3_PATH));
    ASSERT_TRUE(std::find(everyone.begin(), everyone.end(), nullptr) == everyone.end());

    const auto savedField = [&](size_t g, const char* attribute) {
        const auto saved = savedGate(*gates[g]);
        return saved != nullptr ? saved->getStringAttribute(attribute) : juce::String("no state");
    };
    const auto savedRow = [&](size_t g) { return savedField(g, "linkRow").getIntValue(); };
    const auto slotOf = [&](size_t g) {
        return gateSlot(sharedBlock(), gateEntryOf(sharedBlock(), identityOf(*gates[g])));
    };
    const auto entryOf = [&](size_t g) { return gateEntryOf(sharedBlock(), identityOf(*gates[g])); };
    std::array<int, kNumGates> rows {};

    const Scenario scenarios[] {
        { "a sequencer started after its gates takes them",
          [&] {
              host.prepare(BusActivation::all);
              return [&] {
                  for (size_t g = 0; g < kNumGates; ++g)
                      if ((rows[g] = savedRow(g)) < 0)
                          return false;
                  return true;
              };
          } },
        { "a second sequencer is added and started, and the first releases a gate, which the second takes",
          [&] {
              everyone.push_back(addPlugin(host, CORVANE_FREE_VST3_PATH));
              host.prepare(BusActivation::all);
              asTheSequencersEditor([&](LinkContext& context) { unassignGate(context, entryOf(0)); });
              return
                  [&] { return savedRow(0) >= 0 && savedField(0, "linkMainIdLow") != savedField(1, "linkMainIdLow"); };
          } },
        { "the sequencer swaps two gates' rows",
          [&] {
              asTheSequencersEditor([&](LinkContext& context) {
                  const int slot = slotOf(1);
                  ASSERT_TRUE(assignGate(context, entryOf(1), slot, rows[2]));
                  ASSERT_TRUE(assignGate(context, entryOf(2), slot, rows[1]));
              });
              return [&] { return savedRow(1) == rows[2] && savedRow(2) == rows[1]; };
          } },
        { "the sequencer renames a gate",
          [&] {
              asTheSequencersEditor(
                  [&](LinkContext& context) { writeSharedName(context.block->gates[entryOf(1)], "Lead Vocal"); });
              return [&] { return savedField(1, "sendName") == "Lead Vocal"; };
          } },
        { "the host automates a step count, which the linked counts follow",
          [&] {
              // The host's control, as automation or its generic editor sets it.
              auto& sequencer = *everyone.front();
              const auto gateSteps = sequencer.parameterId("Number of Gate Steps");
              const auto volumeSteps = sequencer.parameterId("Number of Volume Steps");
              const double hostsBefore = sequencer.hostParameterValue(gateSteps);
              sequencer.setParameter(sequencer.parameterId("Number of Steps"), 7.0 / 31.0); // 8 steps
              return [&, gateSteps, volumeSteps, hostsBefore] {
                  const auto saved = savedParameters(sequencer.save().componentState);
                  const double hostsGateSteps = sequencer.hostParameterValue(gateSteps);
                  return saved.at("numGateSteps") == 8.0 && saved.at("numVolumeSteps") == 8.0
                      && hostsGateSteps != hostsBefore && hostsGateSteps == sequencer.hostParameterValue(volumeSteps);
              };
          } },
        { "a gate added later joins by itself, and its assignment stands",
          [&] {
              const auto addedAt = juce::Time::currentTimeMillis();
              auto* gate = addPlugin(host, CORVANE_GATE_VST3_PATH);
              everyone.push_back(gate);
              host.prepare(BusActivation::all);
              return [&, gate, addedAt] {
                  const auto saved = gate != nullptr ? savedGate(*gate) : nullptr;
                  return saved != nullptr && saved->getIntAttribute("linkRow", -1) >= 0
                      && juce::Time::currentTimeMillis() - addedAt > kAssignmentStandsAfterMillis + 3 * kTimerMillis;
              };
          } },
    };

    for (const auto& scenario : scenarios)
    {
        SCOPED_TRACE(scenario.name);
        const auto holdsIt = scenario.make();
        EXPECT_TRUE(pumpUntil(
            [&] {
                host.run(2);
                return holdsIt();
            },
            kAssignmentStandsAfterMillis + 5000))
            << "the change reaches what a save holds";
        // The modules' timers, a few more times.
        for (int tick = 0; tick < 3; ++tick)
        {
            host.run(kTimerMillis * static_cast<int>(kSampleRate) / 1000 / kBlockSize);
            pumpMessages(kTimerMillis);
        }

        for (size_t i = 0; i < everyone.size(); ++i)
        {
            EXPECT_EQ(callsOffThread(*everyone[i], hostThread), "") << everyone[i]->name() << " " << i;
            everyone[i]->heard().clear();
        }
    }
}
} // namespace
