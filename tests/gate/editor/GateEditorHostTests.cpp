// What the host gets from a gate editor: one notice for each choice that
// changes what a gate saves (for the other gates that the choice moves too,
// from their own timers), none for a choice that changes nothing; and, after
// every gesture, no keyboard focus left in the window, so keys it does not
// use go on to the host.

#include "gate/editor/GateEditorTestSupport.h"
#include "look/CustomMessageDialog.h"
#include "look/LookTestSupport.h"
#include "shared/settings/DataFolders.h"
#include "support/HostedPlugin.h"
#include "support/JuceTestSupport.h"
#include "support/KeyboardHost.h"
#include "support/TypedKeys.h"

#include <functional>
#include <map>

namespace
{
// Three 3-row sequencers; Kick and Snare on the first, Hat on the third, and
// Bass (whose editor is open) unassigned. No gate assigns itself.
struct GateEditorHostTest : GateEditorTest
{
    std::unique_ptr<CorvaneSendProcessor> kick, snare, hat, bass;
    std::unique_ptr<CorvaneSendEditor> editor;
    std::map<CorvaneSendProcessor*, HostNoticeCounter> hosts;

    void SetUp() override
    {
        context.autoAssignNewSends = false;
        claimSequencer(2, sequencerId(3));
        claimSequencer(1, sequencerId(2));
        claimSequencer(0, sequencerId(1));
        kick = makeGateOn(0, 0, "Kick");
        snare = makeGateOn(0, 1, "Snare");
        hat = makeGateOn(2, 0, "Hat");
        bass = makeGate();
        tick(*bass); // named by its first tick, then renamed
        bass->gateLink().setGateName("Bass");
        for (auto* gate : gates())
        {
            tick(*gate);
            gate->addListener(&hosts[gate]);
        }
    }

    void TearDown() override
    {
        editor.reset();
        for (auto* gate : gates())
            gate->removeListener(&hosts[gate]);
    }

    std::vector<CorvaneSendProcessor*> gates() { return { kick.get(), snare.get(), hat.get(), bass.get() }; }

    // What each gate's host heard since the last call, after every gate's
    // timer ran twice (the second run must add nothing).
    std::map<juce::String, int> heard()
    {
        for (int i = 0; i < 2; ++i)
            for (auto* gate : gates())
                tick(*gate);
        std::map<juce::String, int> notices;
        for (auto* gate : gates())
            if (const int n = std::exchange(hosts[gate].notices, 0); n != 0)
                notices[gate->gateLink().gateName()] = n;
        return notices;
    }
};
} // namespace

TEST_F(GateEditorHostTest, EachChoiceThatMovesAGateTellsItsHostOnce)
{
    editor = makeEditor(*bass);
    const auto parts = internals(*editor);
    auto& sequencers = parts.sequencerCombo();
    auto& rows = parts.rowCombo();
    auto refresh = [&] { parts.refresh(); };

    std::unique_ptr<CorvaneSendProcessor> tom, ride;
    auto autoAssign = [&] {
        parts.autoAssignButton().triggerClick();
        pumpMessages(5);
    };

    using Heard = std::map<juce::String, int>;
    const struct
    {
        const char* choice;
        std::function<void()> act;
        Heard expected;
    } cases[] = {
        { "Sequencer 1: its free row", [&] { choose(sequencers, 2); }, { { "Bass", 1 } } },
        { "its own row again", [&] { choose(rows, 4); }, {} },
        { "Snare's row, which Snare left after the list was made: Bass takes it",
          [&] {
              snare->gateLink().clearLink();
              choose(rows, 2001);
          },
          { { "Bass", 1 }, { "Snare", 1 } } },
        { "a swap with Kick: Kick moves too", [&] { choose(rows, 2000); }, { { "Bass", 1 }, { "Kick", 1 } } },
        { "Unassigned in the row list",
          [&] {
              choose(rows, 1);
              refresh();
          },
          { { "Bass", 1 } } },
        { "Auto Assign: the preferred sequencer's free row", autoAssign, { { "Bass", 1 } } },
        { "Auto Assign again: already there", autoAssign, {} },
        { "Sequencer 2: its first row", [&] { choose(sequencers, 3); }, { { "Bass", 1 } } },
        { "+ Create New Row", [&] { choose(rows, 1000); }, { { "Bass", 1 } } },
        { "Sequencer 3, whose rows are all taken: the gate leaves its row",
          [&] {
              tom = makeGateOn(2, 1, "Tom");
              ride = makeGateOn(2, 2, "Ride");
              choose(sequencers, 4);
          },
          { { "Bass", 1 } } },
        { "taking Hat's row over: Hat loses its row", [&] { choose(rows, 2000); }, { { "Bass", 1 }, { "Hat", 1 } } },
        { "Unassigned in the sequencer list", [&] { choose(sequencers, 1); }, { { "Bass", 1 } } },
        { "Unassigned again",
          [&] {
              refresh();
              choose(sequencers, 1);
          },
          {} },
        { "refreshes alone",
          [&] {
              refresh();
              refresh();
          },
          {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.choice);
        c.act();
        EXPECT_EQ(heard(), c.expected);
    }
}

TEST_F(GateEditorHostTest, NoGestureLeavesTheFocusInTheWindowAndUnusedKeysGoOn)
{
    editor = makeEditor(*bass, true);
    const auto parts = internals(*editor);
    choose(parts.sequencerCombo(), 2); // Bass on Sequencer 1, row 3
    std::unique_ptr<CorvaneSendProcessor> tom, ride;

    auto click = [](juce::Component& target) {
        const auto centre = target.getLocalBounds().getCentre();
        pressAt(target, centre);
        releaseAt(target, centre);
    };
    auto clickList = [&](juce::ComboBox& list) {
        click(list);
        pumpMessages(20);
        juce::PopupMenu::dismissAllActiveMenus();
    };
    auto openRename = [&] {
        click(parts.nameBand());
        ASSERT_TRUE(pumpUntil([&] { return parts.renameEditor().hasKeyboardFocus(true); }, 2000)) << "the field types";
        parts.renameEditor().setText("Bass 9");
    };

    const struct
    {
        const char* gesture;
        std::function<void()> act;
    } cases[] = {
        { "a click on the sequencer list", [&] { clickList(parts.sequencerCombo()); } },
        { "a click on the row list", [&] { clickList(parts.rowCombo()); } },
        { "a click on the auto-assign target list", [&] { clickList(parts.autoAssignTargetCombo()); } },
        { "Auto Assign", [&] { click(parts.autoAssignButton()); } },
        { "Auto-Assign New Instances", [&] { click(parts.autoAssignToggle()); } },
        { "Mute When Unassigned", [&] { click(parts.muteToggle()); } },
        { "a click on the window",
          [&] {
              pressAt(*editor, { 240, 300 });
              releaseAt(*editor, { 240, 300 });
          } },
        { "a rename applied with Return",
          [&] {
              openRename();
              pressKey(*editor, juce::KeyPress(juce::KeyPress::returnKey));
          } },
        { "a rename cancelled with Escape",
          [&] {
              openRename();
              pressKey(*editor, juce::KeyPress(juce::KeyPress::escapeKey));
          } },
        { "a rename applied by a click on a list",
          [&] {
              openRename();
              clickList(parts.rowCombo());
          } },
        { "No Available Rows, closed with Return",
          [&] {
              choose(parts.sequencerCombo(), 3); // the list offers a new row; then two gates take the last ones
              tom = makeGateOn(1, 1, "Tom");
              ride = makeGateOn(1, 2, "Ride");
              choose(parts.rowCombo(), 1000);
              ASSERT_TRUE(pumpUntil(
                  [&] {
                      return ! getOpenMessageDialogs().isEmpty()
                          && getOpenMessageDialogs().getFirst()->hasKeyboardFocus(true);
                  },
                  2000));
              pressKey(*editor, juce::KeyPress(juce::KeyPress::returnKey));
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.gesture);
        c.act();
        pumpMessages(30);

        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        EXPECT_FALSE(focused != nullptr && (focused == editor.get() || editor->isParentOf(focused)))
            << "held by " << typeid(*focused).name();
        EXPECT_FALSE(parts.renameEditor().isVisible());

        // Keys the window does not use are not consumed, and move no list.
        const auto link = std::pair { bass->gateLink().linkedSlot(), bass->gateLink().linkedRow() };
        for (const auto& key : { juce::KeyPress(juce::KeyPress::spaceKey), juce::KeyPress(juce::KeyPress::upKey),
                                 juce::KeyPress(juce::KeyPress::downKey), juce::KeyPress(juce::KeyPress::returnKey) })
            EXPECT_FALSE(pressKey(*editor, key)) << key.getTextDescription();
        pumpMessages(10);
        EXPECT_EQ(std::pair(bass->gateLink().linkedSlot(), bass->gateLink().linkedRow()), link);
    }
    for (auto* toggle : { &parts.autoAssignToggle(), &parts.muteToggle() })
        click(*toggle); // the module's preferences as they were
}

namespace
{
// The editor in a host's window: a JUCE window, and a GTK one as Ardour's.
struct GateEditorInAHostTest : GateEditorHostTest, ::testing::WithParamInterface<KeyboardHost::Kind>
{
};
} // namespace

// Inside a host's window the gate's name field and its lists have the
// keyboard only while they use it: Return and Escape end a rename and give
// the keys back, a list's menu answers the keys a menu uses and passes none
// of them to the host, and a click afterwards leaves the input focus with the
// host. Keys are typed as on the keyboard.
TEST_P(GateEditorInAHostTest, TheNameAndTheListsGiveTheKeysBack)
{
    if (const auto* why = KeyboardHost::whyUnavailable(GetParam()))
        GTEST_SKIP() << why;
    editor = makeEditor(*bass);
    const auto parts = internals(*editor);
    choose(parts.sequencerCombo(), 2); // Bass on Sequencer 1, row 3
    const auto hostWindow = KeyboardHost::make(GetParam(), *editor);
    auto& host = *hostWindow;
    auto modal = [] {
        auto* manager = juce::ModalComponentManager::getInstanceWithoutCreating();
        return manager != nullptr ? manager->getNumModalComponents() : 0;
    };

    const struct
    {
        const char* use;
        std::function<void()> act;
    } cases[] = {
        { "a rename applied with Return",
          [&] {
              host.clickCentreOf(parts.nameBand());
              ASSERT_TRUE(pumpUntil([&] { return host.pluginHoldsKeys(); }, 2000)) << "the field types";
              host.type({ XK_t, XK_o, XK_m, XK_Return });
              EXPECT_FALSE(parts.renameEditor().isVisible());
              EXPECT_EQ(bass->gateLink().gateName(), "tom");
          } },
        { "a rename cancelled with Escape",
          [&] {
              host.clickCentreOf(parts.nameBand());
              ASSERT_TRUE(pumpUntil([&] { return host.pluginHoldsKeys(); }, 2000));
              host.type({ XK_x, XK_Escape });
              EXPECT_FALSE(parts.renameEditor().isVisible());
              EXPECT_EQ(bass->gateLink().gateName(), "tom");
          } },
        { "the row list: Down, Up, Escape",
          [&] {
              host.clickCentreOf(parts.rowCombo());
              ASSERT_TRUE(pumpUntil([&] { return modal() == 1 && ! host.hostHoldsKeys(); }, 2000));
              host.type({ XK_Down, XK_Up, XK_Escape });
          } },
        { "the sequencer list: Return keeps the highlighted choice",
          [&] {
              host.clickCentreOf(parts.sequencerCombo());
              ASSERT_TRUE(pumpUntil([&] { return modal() == 1 && ! host.hostHoldsKeys(); }, 2000));
              host.type({ XK_Return });
              EXPECT_EQ(bass->gateLink().linkedSlot(), 0);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.use);
        host.keys.clear();
        c.act();
        EXPECT_TRUE(pumpUntil([&] { return modal() == 0; }, 2000)) << "still open";
        EXPECT_TRUE(host.keys.isEmpty()) << "keys the editor used reached the host";

        EXPECT_TRUE(pumpUntil([&] { return host.hostHoldsKeys(); }, 2000)) << "the plug-in's window kept the keys";
        host.type({ XK_space });
        EXPECT_EQ(host.keys.size(), 1) << "Space did not reach the host";
        host.click(*editor, { 240, 300 });
        EXPECT_TRUE(host.hostHoldsKeys()) << "a click after the keys came back took them";
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, GateEditorInAHostTest,
                         ::testing::Values(KeyboardHost::Kind::juceWindow, KeyboardHost::Kind::gtkSocket),
                         [](const auto& info) { return KeyboardHost::nameOf(info.param); });

// The gate a swap moves may live in another module (the other plug-in
// format, or a copy a host loaded twice): it learns of its new row through the
// block on its own timer, and its next save holds it. Its host (the same
// process's, which the gate whose editor swapped has told) is not called from
// that module's own message thread: on Linux with none of its editors open,
// it hears nothing. On Windows that timer runs on the host's GUI thread (here
// the test's message thread), where the module may call its host: there it
// hears of the move once. Here it is the built module, hosted as a host hosts
// it, beside a gate of this test's own module.
TEST(GateEditorAcrossModules, ASwapMovesTheOtherGateInWhatItSaves)
{
    // No gate of either module assigns itself.
    ASSERT_TRUE(getGateDataFolder()
                    .getChildFile("preferences.xml")
                    .replaceWithText("<CorvanePreferences autoAssignNewSends=\"0\" muteWhenUnassigned=\"0\"/>"));
    auto& context = getLinkContext();
    ASSERT_NE(context.block, nullptr);
    checkProcessStamp(context); // as this module's first processor would, before the slot is written
    context.autoAssignNewSends = false;

    // A sequencer's slot with three rows, written as a sequencer writes it.
    int slot = 0;
    while (slot < kNumSequencerSlots && linkLoad(context.block->slots[slot].inUse) != 0)
        ++slot;
    ASSERT_LT(slot, kNumSequencerSlots);
    GateTest::claimSequencerIn(*context.block, slot, GateTest::sequencerId(7));

    auto other = loadVst3(CORVANE_GATE_VST3);
    ASSERT_NE(other.instance, nullptr) << other.error;
    const auto saved = componentStateXml(*other.instance);
    ASSERT_NE(saved, nullptr);
    const auto otherId = static_cast<std::uint64_t>(saved->getStringAttribute("instanceIdLow").getLargeIntValue());
    int otherEntry = -1;
    for (int i = 0; i < kNumGateEntries; ++i)
        if (linkLoad(context.block->gates[i].inUse) != 0 && linkLoad(context.block->gates[i].instanceIdLow) == otherId)
            otherEntry = i;
    ASSERT_GE(otherEntry, 0);
    ASSERT_TRUE(assignGate(context, otherEntry, slot, 0));

    CorvaneSendProcessor gate(context);
    gate.gateLink().assignToRow(slot, 1);
    auto editor = std::make_unique<CorvaneSendEditor>(gate);
    const auto parts = internals(*editor);
    parts.stopRefreshTimer();

    // Both settle: the other gate has been named and has followed its
    // assignment on its own timer (what it saves shows it, and the notice it
    // sent its host meanwhile is queued here already), and this one has
    // ticked. From here on each host counts.
    ASSERT_TRUE(pumpUntil([&] {
        const auto state = componentStateXml(*other.instance);
        return state != nullptr && state->getIntAttribute("linkRow", -1) == 0
            && state->getStringAttribute("sendName").isNotEmpty();
    }));
    GateTest::tick(gate);
    GateTest::tick(gate);
    pumpMessages(50);
    HostNoticeCounter ownHost, otherHost;
    gate.addListener(&ownHost);
    other.instance->addListener(&otherHost);

    ASSERT_EQ(parts.rowCombo().indexOfItemId(2000), 1) << "the other gate's row, offered as a swap";
    GateEditorTest::choose(parts.rowCombo(), 2000);
    EXPECT_EQ(gate.gateLink().linkedRow(), 0);
    EXPECT_EQ(ownHost.notices, 1);
    EXPECT_TRUE(pumpUntil(
        [&] {
            const auto movedState = componentStateXml(*other.instance);
            return movedState != nullptr && movedState->getIntAttribute("linkRow") == 1;
        },
        2000))
        << "what the other gate saves";
    pumpMessages(400);
#if defined(_WIN32)
    EXPECT_EQ(otherHost.notices, 1) << "told once, on the host's own thread";
#else
    EXPECT_EQ(otherHost.notices, 0) << "called from the other module's own message thread";
#endif

    gate.removeListener(&ownHost);
    other.instance->removeListener(&otherHost);
    editor.reset();
    initSequencerSlot(context.block->slots[slot]);
}
