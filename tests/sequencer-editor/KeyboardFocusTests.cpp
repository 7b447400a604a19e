// The keyboard after each gesture in the sequencer's window: no component of
// the window keeps the focus, so the keys it does not use go on to the host.
// A text field has the focus only while the user types into it, a dialog only
// while it is open.

#include "EditorTestSupport.h"

#include "look/AboutDialog.h"
#include "look/CustomConfirmDialog.h"
#include "platform/HostKeyboard.h"
#include "support/KeyboardHost.h"
#include "support/NativeWindows.h"
#include "support/TypedKeys.h"
#if ! defined(_WIN32)
#include "support/WindowManagerDouble.h"
#endif

#include <gtest/gtest.h>

#include <functional>
#include <utility>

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
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               time);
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
        { "a click on a cell",
          [](KeyboardFocusTest& t) {
              t.mouse.click(t.panel(), { 5, t.panel().getHeight() * 3 / 4 });
          } },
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
        { "Randomize",
          [](KeyboardFocusTest& t) { t.mouse.clickCentreOf(internals(t.toolbar()).getRandomizeButton()); } },
        { "Reset", [](KeyboardFocusTest& t) { t.mouse.clickCentreOf(internals(t.toolbar()).getResetButton()); } },
        { "Gaps", [](KeyboardFocusTest& t) { t.mouse.clickCentreOf(internals(*t.editor).getGapsButton()); } },
        { "Repeats", [](KeyboardFocusTest& t) { t.mouse.clickCentreOf(internals(*t.editor).getRepeatsButton()); } },
        { "Bypass tracks",
          [](KeyboardFocusTest& t) { t.mouse.clickCentreOf(internals(t.toolbar()).getBypassButton()); } },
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
        { "a click on a row name",
          [](KeyboardFocusTest& t) { t.mouse.click(t.labels(), t.labels().rowBounds(1).getCentre()); } },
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
        // The focus goes back, and a rename ends, with the gesture's last
        // messages, however late a busy machine runs them.
        pumpUntil([&] { return focusInWindow() == nullptr && internals(labels()).getEditingRow() == -1; }, 2000);

        const auto* focused = focusInWindow();
        EXPECT_EQ(focused, nullptr) << "held by " << (focused != nullptr ? typeid(*focused).name() : "");
        EXPECT_EQ(internals(labels()).getEditingRow(), -1);

        // Keys the window does not use are not consumed: the host's to have.
        const int before = steps();
        for (const auto& key : { juce::KeyPress(juce::KeyPress::spaceKey), juce::KeyPress(juce::KeyPress::upKey),
                                 juce::KeyPress(juce::KeyPress::pageUpKey), juce::KeyPress(juce::KeyPress::returnKey) })
            EXPECT_FALSE(pressKey(*editor, key)) << key.getTextDescription();
        EXPECT_EQ(steps(), before) << "Up changed the step count";
    }
}

// Under a window manager the Rename window gets the input focus only once it
// is shown, after it asked for the focus itself: the keys typed then go into
// the name, as typed on the keyboard. On Linux the window manager is the
// tests' stand-in, an X client; on Windows the system shows and activates the
// window itself.
TEST_F(KeyboardFocusTest, UnderAWindowManagerTheRenameWindowTypesIntoTheName)
{
#if defined(_WIN32)
    const auto handleWindowManager = [] {};
#else
    WindowManagerDouble manager;
    ASSERT_TRUE(manager.isRunning());
    const auto handleWindowManager = [&] { manager.handlePending(); };
#endif
    editor->openRenameWindow();
    const auto window = internals(*editor).getRenameWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(pumpUntil(
        [&] {
            handleWindowManager();
            return window != nullptr && platform::windowHoldsKeyboard(window->getWindowHandle());
        },
        2000))
        << "the window manager never showed the window";

    for (const auto key : { XK_End, XK_x, XK_y })
        ASSERT_TRUE(typeKeyIntoFocusedWindow(key));
    EXPECT_TRUE(pumpUntil([&] { return window->getTextEditorContents("name").endsWith("xy"); }, 2000))
        << "typed: " << window->getTextEditorContents("name");

    ASSERT_TRUE(typeKeyIntoFocusedWindow(XK_Escape));
    EXPECT_TRUE(pumpUntil([&] { return window == nullptr; }, 2000));
}

namespace
{
int modalComponents()
{
    auto* manager = juce::ModalComponentManager::getInstanceWithoutCreating();
    return manager != nullptr ? manager->getNumModalComponents() : 0;
}

// The editor in a host's window, the host with the input focus: a JUCE
// window, and a GTK one as Ardour's.
struct HostedKeyboardTest : MainEditorTest, ::testing::WithParamInterface<KeyboardHost::Kind>
{
    std::unique_ptr<CorvaneMainEditor> editor;
    std::unique_ptr<KeyboardHost> host;

    void SetUp() override
    {
        MainEditorTest::SetUp();
        addGateOn("Kick", 62, processor->getSlotIndex(), 0);
        if (const auto* why = KeyboardHost::whyUnavailable(GetParam()))
            GTEST_SKIP() << why;
        editor = openEditor(false);
        editor->pollAssignedRows();
        host = KeyboardHost::make(GetParam(), *editor);
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        pumpMessages(20);
        host.reset();
        editor.reset();
        MainEditorTest::TearDown();
    }

    SequencerGridPanel& panel() { return internals(*editor).getGrid().getPanel(); }
    // A point in `step`'s cell on the gate's line (16 steps).
    juce::Point<int> cell(int step) { return { panel().getWidth() * step / 16 + 5, panel().getHeight() * 3 / 4 }; }
    int activeRow(int step)
    {
        return processor->getModel().fields().rowSteps[static_cast<std::size_t>(step)].activeRow;
    }
    float parameter(const char* id) { return processor->getParameterTree().getParameter(id)->getValue(); }

    // What the host has been given since the last call.
    juce::Array<juce::KeyPress> heard() { return std::exchange(host->keys, {}); }

    static std::string describe(const juce::Array<juce::KeyPress>& keys)
    {
        juce::StringArray names;
        for (const auto& key : keys)
            names.add(key.getTextDescription());
        return names.joinIntoString(", ").toStdString();
    }

    // The keyboard is back with the host: keys typed reach it, and a click on
    // a cell afterwards edits the grid and leaves the input focus there.
    void expectKeysBackWithTheHost(int stepToClick)
    {
        EXPECT_TRUE(pumpUntil([&] { return host->hostHoldsKeys(); }, 2000)) << "the plug-in's window kept the keys";
        heard();
        host->type({ XK_space });
        pumpUntil([&] { return ! host->keys.isEmpty(); }, 2000);
        EXPECT_EQ(heard(), juce::Array<juce::KeyPress>({ juce::KeyPress(juce::KeyPress::spaceKey, {}, ' ') }));

        const int before = activeRow(stepToClick);
        host->click(panel(), cell(stepToClick));
        EXPECT_TRUE(pumpUntil([&] { return activeRow(stepToClick) != before; }, 2000)) << "the click arrived";
        EXPECT_TRUE(host->hostHoldsKeys()) << "a click after the keys came back took them";
    }
};
} // namespace

// Inside a host's window the window system's input focus stays with the host
// through clicks on cells, buttons and the wordmark; the plug-in's window has
// it only while a rename field, a dialog or a menu uses the keyboard, and
// gives it back when that is done, so that the next click leaves it with the
// host too. Keys are typed as on the keyboard: into the window that holds the
// input focus.
TEST_P(HostedKeyboardTest, InAHostsWindowTheInputFocusStaysWithTheHost)
{
    const int before = activeRow(0);
    host->click(panel(), cell(0));
    ASSERT_TRUE(pumpUntil([&] { return activeRow(0) != before; }, 2000)) << "the click arrived";
    EXPECT_TRUE(host->hostHoldsKeys());

    host->clickCentreOf(internals(*editor).getGapsButton());
    EXPECT_TRUE(host->hostHoldsKeys()) << "after Gaps";
    host->type({ XK_space });
    pumpUntil([&] { return ! host->keys.isEmpty(); }, 2000);
    EXPECT_EQ(heard().size(), 1);

    auto& labels = internals(*editor).getRowLabels();
    const struct
    {
        const char* use;
        std::function<void()> act;
    } cases[] = {
        { "the About dialog, closed with Escape",
          [&] {
              host->clickCentreOf(internals(*editor).getWordmark());
              ASSERT_TRUE(pumpUntil(
                  [&] { return internals(*editor).getAboutDialog() != nullptr && host->pluginHoldsKeys(); }, 2000));
              host->type({ XK_Escape });
              EXPECT_TRUE(pumpUntil([&] { return internals(*editor).getAboutDialog() == nullptr; }, 2000));
          } },
        { "Release tracks, cancelled with Escape",
          [&] {
              host->clickCentreOf(internals(internals(*editor).getToolbar()).getReleaseButton());
              ASSERT_TRUE(
                  pumpUntil([&] { return getOpenConfirmDialogs().size() == 1 && host->pluginHoldsKeys(); }, 2000));
              host->type({ XK_Escape });
              EXPECT_TRUE(pumpUntil([] { return getOpenConfirmDialogs().isEmpty(); }, 2000));
          } },
        { "Release tracks, answered with Cancel",
          [&] {
              host->clickCentreOf(internals(internals(*editor).getToolbar()).getReleaseButton());
              ASSERT_TRUE(
                  pumpUntil([&] { return getOpenConfirmDialogs().size() == 1 && host->pluginHoldsKeys(); }, 2000));
              host->clickCentreOf(*internals(*getOpenConfirmDialogs().getFirst()).getButtons()[0]);
              EXPECT_TRUE(pumpUntil([] { return getOpenConfirmDialogs().isEmpty(); }, 2000));
          } },
        { "a row rename from a right click, applied with Return",
          [&] {
              host->click(labels, labels.rowBounds(1).getCentre(), 3);
              ASSERT_TRUE(pumpUntil([&] { return host->pluginHoldsKeys(); }, 2000)) << "the field types";
              host->type({ XK_h, XK_a, XK_t, XK_Return });
              EXPECT_TRUE(pumpUntil([&] { return internals(labels).getEditingRow() == -1; }, 2000));
              EXPECT_TRUE(pumpUntil([&] { return processor->getGateRoster().findTrackOnRow(0)->name == "hat"; }, 2000));
          } },
        { "a row rename from a right click, cancelled with Escape",
          [&] {
              host->click(labels, labels.rowBounds(1).getCentre(), 3);
              ASSERT_TRUE(pumpUntil([&] { return host->pluginHoldsKeys(); }, 2000));
              host->type({ XK_x, XK_Escape });
              EXPECT_TRUE(pumpUntil([&] { return internals(labels).getEditingRow() == -1; }, 2000));
              EXPECT_EQ(processor->getGateRoster().findTrackOnRow(0)->name, "hat");
          } },
    };

    int step = 1;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.use);
        heard();
        c.act();
        EXPECT_TRUE(heard().isEmpty()) << "keys the plug-in used reached the host";
        expectKeysBackWithTheHost(step++);
    }
}

// A menu opened from the editor takes the keys a menu uses while it is open,
// passes none of them to the host, and gives the keyboard back when it closes.
// Not under Wine: with the window manager that the Windows tests' display
// runs (which other Windows tests need), an open menu there often closes by
// itself after its first key, as JUCE closes a menu once no window of its
// process seems to hold the focus, and the keys after it reach the host; it
// passes without the window manager. Windows has no such window manager.
TEST_P(HostedKeyboardTest, MenusAnswerTheKeysAMenuUsesAndGiveThemBack)
{
#if defined(_WIN32)
    GTEST_SKIP() << "under Wine, the display's window manager takes the focus as a menu maps and the menu closes";
#endif
    const auto straight164 = processor->getParameterTree().getParameter("gridResolution")->convertTo0to1(0.0f);
    const struct
    {
        const char* use;
        std::function<void()> act;
    } cases[] = {
        { "Options, Escape",
          [&] {
              host->clickCentreOf(internals(*editor).getOptionsButton());
              ASSERT_TRUE(pumpUntil([&] { return modalComponents() == 1 && ! host->hostHoldsKeys(); }, 2000));
              host->type({ XK_Escape });
          } },
        { "Options: Down, Right into a submenu, Left out of it, Escape",
          [&] {
              host->clickCentreOf(internals(*editor).getOptionsButton());
              ASSERT_TRUE(pumpUntil([&] { return modalComponents() == 1 && ! host->hostHoldsKeys(); }, 2000));
              host->type({ XK_Down, XK_Right });
              EXPECT_TRUE(pumpUntil([] { return modalComponents() == 2; }, 2000)) << "Right opens the submenu";
              host->type({ XK_Left });
              EXPECT_TRUE(pumpUntil([] { return modalComponents() == 1; }, 2000)) << "Left closes it";
              host->type({ XK_Escape });
          } },
        { "the grid step: Down, Right, Return chooses 1/64",
          [&] {
              host->clickCentreOf(internals(*editor).getGridStepButton());
              ASSERT_TRUE(pumpUntil([&] { return modalComponents() == 1 && ! host->hostHoldsKeys(); }, 2000));
              host->type({ XK_Down, XK_Right, XK_Return });
              EXPECT_TRUE(pumpUntil([&] { return parameter("gridResolution") == straight164; }, 2000));
          } },
        { "a cell's menu, Escape",
          [&] {
              host->click(panel(), cell(3), 3);
              ASSERT_TRUE(pumpUntil([&] { return modalComponents() == 1 && ! host->hostHoldsKeys(); }, 2000));
              host->type({ XK_Down, XK_Up, XK_Escape });
          } },
        { "Options, Rename..., typed and answered with Return",
          [&] {
              host->clickCentreOf(internals(*editor).getOptionsButton());
              ASSERT_TRUE(pumpUntil([&] { return modalComponents() == 1; }, 2000));
              host->type({ XK_Down, XK_Down, XK_Down, XK_Return }); // Anti-click Fade, Tooltips, Rename...
              ASSERT_TRUE(pumpUntil([&] { return internals(*editor).getRenameWindow() != nullptr; }, 2000));
              // Typed as soon as the window holds the input focus (under a
              // window manager, once the window is shown): the first keys go
              // into the name.
              ASSERT_TRUE(pumpUntil(
                  [&] {
                      return platform::windowHoldsKeyboard(internals(*editor).getRenameWindow()->getWindowHandle());
                  },
                  2000));
              host->type({ XK_End });
              for (int i = processor->getSequencerName().length(); --i >= 0;)
                  host->type({ XK_BackSpace });
              host->type({ XK_b, XK_a, XK_s, XK_s, XK_Return });
              EXPECT_TRUE(pumpUntil([&] { return processor->getSequencerName() == "bass"; }, 2000));
          } },
    };

    int step = 6;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.use);
        heard();
        c.act();
        EXPECT_TRUE(pumpUntil([] { return modalComponents() == 0; }, 2000)) << "still open";
        const auto keys = heard();
        EXPECT_TRUE(keys.isEmpty()) << "keys the menu used reached the host: " << describe(keys);
        expectKeysBackWithTheHost(step++);
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, HostedKeyboardTest,
                         ::testing::Values(KeyboardHost::Kind::juceWindow, KeyboardHost::Kind::gtkSocket),
                         [](const auto& info) { return KeyboardHost::nameOf(info.param); });
