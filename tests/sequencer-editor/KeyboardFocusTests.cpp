// The keyboard after each gesture in the sequencer's window: no component of
// the window keeps the focus, so the keys it does not use go on to the host.
// A text field has the focus only while the user types into it, a dialog only
// while it is open.

#include "EditorTestSupport.h"

#include "look/AboutDialog.h"
#include "look/CustomConfirmDialog.h"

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

    ToolbarPanel& toolbar() { return editor->getToolbar(); }
    SequencerGridPanel& panel() { return editor->getGrid().getPanel(); }
    GridRowLabels& labels() { return editor->getGrid().getRowLabels(); }
    int steps() { return toolbar().getStepBox().getValue(); }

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
              auto& box = t.toolbar().getStepBox();
              const auto from = box.getLocalBounds().getCentre();
              t.mouse.press(box, from);
              t.mouse.dragTo(box, from.translated(0, -8));
              t.mouse.release(box, from.translated(0, -8));
          } },
        { "Randomize", [](KeyboardFocusTest& t) { t.mouse.clickCentreOf(t.toolbar().getRandomizeButton()); } },
        { "Reset", [](KeyboardFocusTest& t) { t.mouse.clickCentreOf(t.toolbar().getResetButton()); } },
        { "Gaps", [](KeyboardFocusTest& t) { t.mouse.clickCentreOf(t.editor->getGapsButton()); } },
        { "Repeats", [](KeyboardFocusTest& t) { t.mouse.clickCentreOf(t.editor->getRepeatsButton()); } },
        { "Bypass tracks", [](KeyboardFocusTest& t) { t.mouse.clickCentreOf(t.toolbar().getBypassButton()); } },
        { "Claim tracks, answered with Escape",
          [](KeyboardFocusTest& t) {
              t.mouse.clickCentreOf(t.toolbar().getClaimButton());
              pumpUntil([&] { return getOpenConfirmDialogs().size() == 1 && t.focusInWindow() != nullptr; }, 2000);
              t.pressEscape();
          } },
        { "Release tracks, cancelled with its button",
          [](KeyboardFocusTest& t) {
              t.mouse.clickCentreOf(t.toolbar().getReleaseButton());
              ASSERT_TRUE(pumpUntil([] { return getOpenConfirmDialogs().size() == 1; }, 2000));
              t.mouse.clickCentreOf(*getOpenConfirmDialogs().getFirst()->getButtons()[0]);
          } },
        { "the grid-step menu, dismissed",
          [](KeyboardFocusTest& t) {
              t.mouse.clickCentreOf(t.editor->getGridStepButton());
              t.dismissMenus();
          } },
        { "the Options menu, dismissed",
          [](KeyboardFocusTest& t) {
              t.mouse.clickCentreOf(t.editor->getOptionsButton());
              t.dismissMenus();
          } },
        { "the About dialog from the wordmark, closed with Close",
          [](KeyboardFocusTest& t) {
              t.mouse.clickCentreOf(t.editor->getWordmark());
              const auto about = t.editor->getAboutDialog();
              ASSERT_NE(about, nullptr);
              ASSERT_TRUE(pumpUntil([&] { return about->hasKeyboardFocus(true); }, 2000));
              auto* close = buttonWithText(*about, "Close");
              ASSERT_NE(close, nullptr);
              t.mouse.clickCentreOf(*close);
          } },
        { "the About dialog, closed with Escape",
          [](KeyboardFocusTest& t) {
              t.editor->showAboutDialog();
              const auto about = t.editor->getAboutDialog();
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
