// Gate editors going away: two editors of one module closed in either order
// while each shows a "No Available Rows" message and one is renaming; and
// the built Corvane Gate module opening its editor in a host's window.

#include "gate/editor/GateEditorTestSupport.h"
#include "look/CustomMessageDialog.h"
#include "support/HostedPlugin.h"
#include "support/JuceTestSupport.h"
#include "support/NativeWindows.h"
#include "support/VirtualDisplay.h"

namespace
{
int liveMessageDialogs()
{
    int live = 0;
    for (const auto& dialog : getOpenMessageDialogs())
        live += dialog != nullptr ? 1 : 0;
    return live;
}

int modalComponents()
{
    auto* manager = juce::ModalComponentManager::getInstanceWithoutCreating();
    return manager != nullptr ? manager->getNumModalComponents() : 0;
}
} // namespace

TEST_F(GateEditorTest, ClosingTwoEditorsInEitherOrderLeavesNothingBehind)
{
    claimSequencer(0, sequencerId(1));
    for (const bool firstOpenedClosesFirst : { true, false })
    {
        SCOPED_TRACE(firstOpenedClosesFirst ? "first opened closes first" : "last opened closes first");
        auto gateA = makeGateOn(0, 0, "Kick");
        auto gateB = makeGateOn(0, 1, "Snare");
        std::unique_ptr<CorvaneSendEditor> editors[] { makeEditor(*gateA, true), makeEditor(*gateB, true) };

        // Each list offers the free row; another gate takes it; each user
        // chooses it anyway and gets the message.
        auto hat = makeGateOn(0, 2, "Hat");
        for (auto& editor : editors)
            choose(internals(*editor).rowCombo(), 1000);
        ASSERT_EQ(liveMessageDialogs(), 2);
        ASSERT_EQ(modalComponents(), 2);
        internals(*editors[1]).nameBand().startRename();

        auto& first = editors[firstOpenedClosesFirst ? 0 : 1];
        auto& second = editors[firstOpenedClosesFirst ? 1 : 0];
        first.reset();
        EXPECT_EQ(liveMessageDialogs(), 1) << "its own message went with it";
        EXPECT_EQ(modalComponents(), 0) << "the other's message has ended";

        // The other closes before the ended message is deleted.
        second.reset();
        EXPECT_EQ(liveMessageDialogs(), 0);
        pumpMessages(50);
        EXPECT_EQ(modalComponents(), 0);
        EXPECT_EQ(juce::Component::getCurrentlyFocusedComponent(), nullptr);
        EXPECT_EQ(gateA->gateLink().gateName(), "Kick");
        EXPECT_EQ(gateB->gateLink().gateName(), "Snare");
    }

    // And once more, with the ended message deleted before the other closes.
    auto gateA = makeGateOn(0, 0, "Kick");
    auto gateB = makeGateOn(0, 1, "Snare");
    auto a = makeEditor(*gateA, true);
    auto b = makeEditor(*gateB, true);
    auto hat = makeGateOn(0, 2, "Hat");
    choose(internals(*b).rowCombo(), 1000);
    ASSERT_EQ(liveMessageDialogs(), 1);
    a.reset();
    EXPECT_TRUE(pumpUntil([] { return liveMessageDialogs() == 0; }, 2000));
    internals(*b).refresh();
    b.reset();
    pumpMessages(20);
    EXPECT_EQ(modalComponents(), 0);
}

// The built module in a host's window: the host's editor takes the size the
// plug-in's view asks for, and the plug-in's editor window sits inside it.
TEST(GateEditorHosted, TheBuiltModuleOpensItsEditorAt480By310InARealWindow)
{
    ignoreErrorsOfTheVirtualDisplay();
    auto hosted = loadVst3(CORVANE_GATE_VST3);
    ASSERT_NE(hosted.instance, nullptr) << hosted.error;
    EXPECT_TRUE(hosted.instance->hasEditor());

    auto* editor = hosted.instance->createEditorIfNeeded();
    ASSERT_NE(editor, nullptr);
    {
        juce::DocumentWindow window("Corvane Gate", juce::Colours::black, 0);
        window.setUsingNativeTitleBar(false);
        window.setContentOwned(editor, true);
        window.setVisible(true);
        EXPECT_TRUE(pumpUntil([&] { return editor->getWidth() == 480 && editor->getHeight() == 310; }, 3000))
            << editor->getWidth() << " x " << editor->getHeight();
        ASSERT_NE(window.getPeer(), nullptr);

        // The plug-in's own window, 480 x 310, inside the host's.
        auto* const hostWindow = window.getPeer()->getNativeHandle();
        bool found = false;
        EXPECT_TRUE(pumpUntil(
            [&] {
                const auto sizes = windowsUnder(hostWindow);
                found = std::count_if(sizes.begin(), sizes.end(),
                                      [](const auto& r) { return r.getWidth() == 480 && r.getHeight() == 310; })
                    >= 2; // the host's editor and the plug-in's window in it
                return found;
            },
            3000));
        pumpMessages(300); // the plug-in's editor refreshes a few times
    }
    EXPECT_EQ(hosted.instance->getActiveEditor(), nullptr);
    hosted.instance.reset();
    pumpMessages(50);
}
