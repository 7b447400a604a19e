// The keyboard after each gesture in the sequencer's window: no component of
// the window keeps the focus, so the keys it does not use go on to the host.
// A text field has the focus only while the user types into it, a dialog only
// while it is open.

#include "EditorTestSupport.h"

#include "look/AboutDialog.h"
#include "look/CustomConfirmDialog.h"
#include "platform/HostKeyboard.h"
#include "support/VirtualDisplay.h"
#include "support/XWindows.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
struct KeyboardFocusTest : MainEditorTest
{
    std::unique_ptr<CorvaneMainEditor> editor;
    Mouse mouse;

    void SetUp() override
    {
        MainEditorTest::SetUp();
        addGateOn("Kick", 61, processor->getSlotIndex(), 0);
        editor = openEditor();
        editor->pollAssignedRows();
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        editor.reset();
        MainEditorTest::TearDown();
    }

    ToolbarPanel& toolbar() { return internals(*editor).getToolbar(); }
    SequencerGridPanel& panel() { return internals(*editor).getGrid().getPanel(); }
    GridRowLabels& labels() { return internals(*editor).getRowLabels(); }
    int steps() { return internals(toolbar()).getStepBox().getValue(); }

    // The component of the window that has the keyboard focus, null for none.
    juce::Component* focusInWindow()
    {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        return focused != nullptr && (focused == editor.get() || editor->isParentOf(focused)) ? focused : nullptr;
    }

    void dismissMenus()
    {
        pumpMessages(20);
        juce::PopupMenu::dismissAllActiveMenus();
        pumpMessages(20);
    }

    void pressEscape() { pressKey(*editor, juce::KeyPress(juce::KeyPress::escapeKey)); }
};

// A right click sent through the window, as the window system sends it.
void rightClick(juce::Component& target, juce::Point<int> position)
{
    auto* peer = target.getPeer();
    ASSERT_NE(peer, nullptr);
    const auto at = peer->getComponent().getLocalPoint(&target, position).toFloat();
    const auto time = juce::Time::currentTimeMillis();
    for (const auto buttons : { juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier), juce::ModifierKeys() })
    {
        juce::ModifierKeys::currentModifiers = buttons;
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, buttons,
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    }
}

juce::Button* buttonWithText(juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
        if (auto* button = dynamic_cast<juce::Button*>(child); button != nullptr && button->getButtonText() == text)
            return button;
    return nullptr;
}
} // namespace

TEST_F(KeyboardFocusTest, NoGestureLeavesTheFocusInTheWindowAndUnusedKeysGoOn)
{
    const struct
    {
        const char* gesture;
        std::function<void(KeyboardFocusTest&)> act;
    } cases[] = {
        { "a click on a cell", [](KeyboardFocusTest& t) { t.mouse.click(t.panel(), { 5, t.panel().getHeight() * 3 / 4 }); } },
        { "a right click on a cell, its menu dismissed",
          [](KeyboardFocusTest& t) {
              rightClick(t.panel(), { 5, t.panel().getHeight() / 4 });
              t.dismissMenus();
          } },
        { "a drag on the step box",
          [](KeyboardFocusTest& t) {
              auto& box = internals(t.toolbar()).getStepBox();
              const auto from = box.getLocalBounds().getCentre();
              t.mouse.press(box, from);
              t.mouse.dragTo(box, from.translated(0, -8));
              t.mouse.release(box, from.translated(0, -8));
          } },
        { "Randomize", [](KeyboardFocusTest& t) { t.mouse.clickCentreOf(internals(t.toolbar()).getRandomizeButton()); } },
        { "Reset", [](KeyboardFocusTest& t) { t.mouse.clickCentreOf(internals(t.toolbar()).getResetButton()); } },
        { "Gaps", [](KeyboardFocusTest& t) { t.mouse.clickCentreOf(internals(*t.editor).getGapsButton()); } },
        { "Repeats", [](KeyboardFocusTest& t) { t.mouse.clickCentreOf(internals(*t.editor).getRepeatsButton()); } },
        { "Bypass tracks", [](KeyboardFocusTest& t) { t.mouse.clickCentreOf(internals(t.toolbar()).getBypassButton()); } },
        { "Claim tracks, answered with Escape",
          [](KeyboardFocusTest& t) {
              t.mouse.clickCentreOf(internals(t.toolbar()).getClaimButton());
              pumpUntil([&] { return getOpenConfirmDialogs().size() == 1 && t.focusInWindow() != nullptr; }, 2000);
              t.pressEscape();
          } },
        { "Release tracks, cancelled with its button",
          [](KeyboardFocusTest& t) {
              t.mouse.clickCentreOf(internals(t.toolbar()).getReleaseButton());
              ASSERT_TRUE(pumpUntil([] { return getOpenConfirmDialogs().size() == 1; }, 2000));
              t.mouse.clickCentreOf(*internals(*getOpenConfirmDialogs().getFirst()).getButtons()[0]);
          } },
        { "the grid-step menu, dismissed",
          [](KeyboardFocusTest& t) {
              t.mouse.clickCentreOf(internals(*t.editor).getGridStepButton());
              t.dismissMenus();
          } },
        { "the Options menu, dismissed",
          [](KeyboardFocusTest& t) {
              t.mouse.clickCentreOf(internals(*t.editor).getOptionsButton());
              t.dismissMenus();
          } },
        { "the About dialog from the wordmark, closed with Close",
          [](KeyboardFocusTest& t) {
              t.mouse.clickCentreOf(internals(*t.editor).getWordmark());
              const auto about = internals(*t.editor).getAboutDialog();
              ASSERT_NE(about, nullptr);
              ASSERT_TRUE(pumpUntil([&] { return about->hasKeyboardFocus(true); }, 2000));
              auto* close = buttonWithText(*about, "Close");
              ASSERT_NE(close, nullptr);
              t.mouse.clickCentreOf(*close);
          } },
        { "the About dialog, closed with Escape",
          [](KeyboardFocusTest& t) {
              t.editor->showAboutDialog();
              const auto about = internals(*t.editor).getAboutDialog();
              ASSERT_TRUE(pumpUntil([&] { return about != nullptr && about->hasKeyboardFocus(true); }, 2000));
              t.pressEscape();
          } },
        { "a click on a row name", [](KeyboardFocusTest& t) { t.mouse.click(t.labels(), t.labels().rowBounds(1).getCentre()); } },
        { "a row rename, applied with Return",
          [](KeyboardFocusTest& t) {
              t.labels().beginRename(1);
              ASSERT_TRUE(pumpUntil([&] { return t.focusInWindow() != nullptr; }, 2000)) << "the field types";
              pressKey(*t.editor, juce::KeyPress(juce::KeyPress::returnKey));
          } },
        { "a row rename, cancelled with Escape",
          [](KeyboardFocusTest& t) {
              t.labels().beginRename(1);
              ASSERT_TRUE(pumpUntil([&] { return t.focusInWindow() != nullptr; }, 2000));
              t.pressEscape();
          } },
        { "a row rename, applied by a click on a cell",
          [](KeyboardFocusTest& t) {
              t.labels().beginRename(1);
              ASSERT_TRUE(pumpUntil([&] { return t.focusInWindow() != nullptr; }, 2000));
              t.mouse.click(t.panel(), { 5, t.panel().getHeight() / 4 });
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.gesture);
        c.act(*this);
        pumpMessages(30);

        const auto* focused = focusInWindow();
        EXPECT_EQ(focused, nullptr) << "held by " << (focused != nullptr ? typeid(*focused).name() : "");
        EXPECT_EQ(labels().getEditingRow(), -1);

        // Keys the window does not use are not consumed: the host's to have.
        const int before = steps();
        for (const auto key : { juce::KeyPress(juce::KeyPress::spaceKey), juce::KeyPress(juce::KeyPress::upKey),
                                juce::KeyPress(juce::KeyPress::pageUpKey), juce::KeyPress(juce::KeyPress::returnKey) })
            EXPECT_FALSE(pressKey(*editor, key)) << key.getTextDescription();
        EXPECT_EQ(steps(), before) << "Up changed the step count";
    }
}

namespace
{
// A host's window holding the plug-in's own window, as JUCE's VST3 wrapper
// on Linux makes it: the editor inside a component of its own that is put
// into the host's X window. The host takes the keys it is given.
struct HostWindow : juce::Component
{
    juce::Array<juce::KeyPress> keys;

    HostWindow() { setWantsKeyboardFocus(true); }
    bool keyPressed(const juce::KeyPress& key) override
    {
        keys.add(key);
        return true;
    }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::darkgrey); }
};

struct PluginWindow : juce::Component
{
    void resized() override
    {
        if (auto* editor = getChildComponent(0))
            editor->setBounds(getLocalBounds());
    }
};
} // namespace

// Inside a host's window the window system's input focus stays with the host
// through clicks on cells, buttons and the wordmark; the plug-in's window has
// it only while a rename field or a dialog uses the keyboard, and gives it
// back when that is done.
TEST_F(MainEditorTest, InAHostsWindowTheInputFocusStaysWithTheHost)
{
    addGateOn("Kick", 62, processor->getSlotIndex(), 0);
    HostWindow host;
    host.setSize(1000, 700);
    showOnTheVirtualDisplay(host);

    auto editor = openEditor(false);
    editor->pollAssignedRows();
    PluginWindow plugin;
    plugin.addAndMakeVisible(*editor);
    plugin.setBounds(30, 40, 940, 600);
    plugin.addToDesktop(0, host.getWindowHandle());
    plugin.setVisible(true);
    ASSERT_TRUE(pumpUntil([&] { return plugin.isShowing() && plugin.getPeer() != nullptr; }, 2000));

    host.grabKeyboardFocus();
    ASSERT_TRUE(pumpUntil([&] { return platform::windowHoldsKeyboard(host.getWindowHandle()); }, 2000));
    auto pluginHoldsKeys = [&] { return platform::windowHoldsKeyboard(plugin.getWindowHandle()); };
    auto inPlugin = [&](juce::Component& c, juce::Point<int> p) { return plugin.getLocalPoint(&c, p); };

    // A click on a cell edits the grid; the host keeps the input focus.
    auto& panel = internals(*editor).getGrid().getPanel();
    const auto before = processor->getModel().fields().rowSteps[0].activeRow;
    const juce::Point<int> cell { 5, panel.getHeight() * 3 / 4 }; // step 0 on the gate's line
    sendClickToXWindow(reinterpret_cast<unsigned long>(plugin.getWindowHandle()), inPlugin(panel, cell));
    ASSERT_TRUE(pumpUntil([&] { return processor->getModel().fields().rowSteps[0].activeRow != before; }, 2000))
        << "the click arrived";
    pumpMessages(30);
    EXPECT_FALSE(pluginHoldsKeys());
    EXPECT_TRUE(platform::windowHoldsKeyboard(host.getWindowHandle()));
    EXPECT_TRUE(host.hasKeyboardFocus(false));

    // So do a toolbar button and the wordmark; the About dialog it opens has
    // the keys while it is open, and gives them back when it closes.
    sendClickToXWindow(reinterpret_cast<unsigned long>(plugin.getWindowHandle()),
                       inPlugin(internals(*editor).getGapsButton(), internals(*editor).getGapsButton().getLocalBounds().getCentre()));
    pumpMessages(30);
    EXPECT_FALSE(pluginHoldsKeys()) << "after Gaps";
    auto& wordmark = internals(*editor).getWordmark();
    sendClickToXWindow(reinterpret_cast<unsigned long>(plugin.getWindowHandle()),
                       inPlugin(wordmark, wordmark.getLocalBounds().getCentre()));
    ASSERT_TRUE(pumpUntil([&] { return internals(*editor).getAboutDialog() != nullptr && pluginHoldsKeys(); }, 2000));
    EXPECT_TRUE(pressKey(plugin, juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_TRUE(pumpUntil([&] { return internals(*editor).getAboutDialog() == nullptr && ! pluginHoldsKeys(); }, 2000));
    EXPECT_TRUE(platform::windowHoldsKeyboard(host.getWindowHandle()));

    // A row rename types into the plug-in's window, then gives the keys back.
    auto& labels = internals(*editor).getRowLabels();
    labels.beginRename(1);
    ASSERT_TRUE(pumpUntil([&] { return pluginHoldsKeys(); }, 2000));
    EXPECT_TRUE(pressKey(plugin, juce::KeyPress(juce::KeyPress::returnKey)));
    EXPECT_TRUE(pumpUntil([&] { return labels.getEditingRow() == -1 && ! pluginHoldsKeys(); }, 2000));
    EXPECT_TRUE(platform::windowHoldsKeyboard(host.getWindowHandle()));

    plugin.removeFromDesktop();
    plugin.removeChildComponent(editor.get());
    editor.reset();
}
