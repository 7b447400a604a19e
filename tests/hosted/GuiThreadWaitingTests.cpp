// Host calls made on a thread that the host's GUI thread is waiting for, in
// the VST3 host double (support/Vst3Host.h). Hosts built with JUCE make the
// preparation and the state calls on a thread of their own while they hold
// their message-manager lock, so that their GUI thread waits inside it; and
// the host's GUI thread is a plug-in's message thread on Windows, and on
// Linux while one of the plug-in's editors is open. A plug-in whose call
// waits for its message thread then waits for ever. Every call returns here,
// and what a call handed to the message thread is done once the GUI thread
// is free again.

#include "support/HostedProductSupport.h"
#include "support/JuceTestSupport.h"

#include "shared/link/LinkNames.h"

#if ! defined(_WIN32)
#include "support/VirtualDisplay.h"
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace
{
using BusActivation = Vst3PluginInstance::BusActivation;

// Far longer than any call of a working plug-in takes on a loaded machine: a
// call still under way then is taken never to return.
constexpr auto kCallLimit = std::chrono::seconds(60);

// While this lives, the host's GUI thread (the test's) runs the plug-ins'
// messages. On Windows it always does. On Linux their editors are open in a
// window of the host's, with the host's run loop (support/Vst3PlugFrame.h).
class GuiThreadRunsThePlugins
{
public:
    explicit GuiThreadRunsThePlugins(std::vector<Vst3PluginInstance*> instancesToShow)
        : instances(std::move(instancesToShow))
    {
#if ! defined(_WIN32)
        window.setSize(1000, 700);
        showOnTheVirtualDisplay(window);
        for (auto* instance : instances)
            EXPECT_TRUE(instance->openEditor(window.getWindowHandle())) << instance->name();
#endif
    }

    ~GuiThreadRunsThePlugins()
    {
        for (auto* instance : instances)
            instance->closeEditor();
    }

private:
    std::vector<Vst3PluginInstance*> instances;
#if ! defined(_WIN32)
    juce::Component window;
#endif
};

// Runs `call` on a host thread while this thread, the host's GUI thread,
// waits for it and runs none of its messages. Empty when the call returned;
// else, once this thread has run its messages again until the call ended,
// what never returned: `what`, and the call into a plug-in under way then.
std::string hangIn(const std::string& what, const std::vector<Vst3PluginInstance*>& callees,
                   const std::function<void()>& call)
{
    auto returned = std::async(std::launch::async, call);
    if (returned.wait_for(kCallLimit) == std::future_status::ready)
        return {};

    std::string hang = what + " never returned while the GUI thread waited for it";
    for (auto* callee : callees)
        if (const auto underWay = callee->callUnderWay(); ! underWay.empty())
            hang += ", inside " + callee->name() + "'s " + underWay;
    pumpUntil([&] { return returned.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 600000);
    return hang;
}

// A gate's first tick has named it: it has looked for a sequencer to join.
bool hasTicked(const SharedLinkBlock& block, Vst3PluginInstance& gate)
{
    const int entry = gateEntryOf(block, identityOf(gate));
    return entry >= 0 && readSharedName(block.gates[entry]).isNotEmpty();
}

TEST(GuiThreadWaiting, EachHostCallReturnsAndWhatItHandedOverIsDoneOnceTheGuiThreadIsFree)
{
    preferAutoAssign();
    const auto& block = *getLinkContext().block;
    Vst3Host host;

    // A gate that found no sequencer on its first tick waits for one, which
    // takes it once the host has started it: by its first preparation.
    auto* gate = addPlugin(host, CORVANE_GATE_VST3_PATH);
    ASSERT_NE(gate, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return hasTicked(block, *gate); }));
    auto* sequencer = addPlugin(host, CORVANE_FREE_VST3_PATH);
    ASSERT_NE(sequencer, nullptr);
    const int slot = firstClaimedSlot(block);
    ASSERT_GE(slot, 0);
    const std::vector<Vst3PluginInstance*> both { sequencer, gate };

    {
        const GuiThreadRunsThePlugins gui(both);

        EXPECT_EQ(hangIn("the first preparation (setupProcessing, setActive, setProcessing)", both,
                         [&] { host.prepare(BusActivation::defaultActiveOnly); }),
                  "");

        for (auto* instance : both)
        {
            std::size_t savedBytes = 0;
            EXPECT_EQ(hangIn(instance->name() + "'s save", { instance },
                             [&] { savedBytes = instance->componentState().getSize(); }),
                      "");
            EXPECT_GT(savedBytes, 0u) << instance->name();
        }

        EXPECT_GE(waitForRows(block, slot, { gate })[0], 0) << "the sequencer, once started, takes the waiting gate";

#if defined(_WIN32)
        // On Linux JUCE's wrapper asks for the state calls on the host's GUI
        // thread while an editor is open, and a host closes the editors
        // before it deletes a plug-in, which gives the module its own message
        // thread back.
        const auto saved = sequencer->save();
        EXPECT_EQ(hangIn("a load (setState, setComponentState)", { sequencer }, [&] { sequencer->load(saved); }), "");

        Vst3PluginInstance* second = nullptr;
        std::string error;
        EXPECT_EQ(hangIn("a new sequencer", {}, [&] { second = host.add(CORVANE_FREE_VST3_PATH, error); }), "");
        ASSERT_NE(second, nullptr) << error;
        EXPECT_EQ(hangIn("a sequencer's deletion", {}, [&] { host.remove(*second); }), "");
#endif
    }
}
} // namespace
