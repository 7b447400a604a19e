/*
 * Tests the in-editor confirm, message and about dialogs: what each button or key hands to the
 * callback, where panels, buttons and text are laid out, how the veil and panel look when
 * rendered, and what happens when an editor goes. Each test opens a dialog over a TestEditor and
 * drives it with pressKey or clickCentreOf. It then pumps the message loop until a SafePointer to
 * the dialog clears, because deletion can come later. Private layout and state are read through
 * internals(). Cases end by closing every dialog and waiting for the modal count to reach zero, so
 * the next case starts with no modal component left over.
 */
#include "LookTestSupport.h"

#include "look/AboutDialog.h"
#include "look/CustomConfirmDialog.h"
#include "look/CustomMessageDialog.h"
#include "look/DesktopLinks.h"
#include "support/DialogTestAccess.h"
#include "support/JuceTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>

namespace
{
// The veil is composited over the editor background to predict veiled pixels. Panel fill and edge
// are compared as they are, so the panel is expected to cover the veil fully.
const juce::Colour kVeil { 0xb2000000u };
const juce::Colour kPanelFill { 0xff2a2a2au };
const juce::Colour kPanelEdge { 0xff4a4a4au };

// A confirm dialog shown over an editor, and what its callback received.
struct ShownConfirm
{
    // The SafePointer becomes null when the dialog is deleted. The tests use this to detect that a
    // dialog closed.
    juce::Component::SafePointer<CustomConfirmDialog> dialog;
    // Shared so the callback lambda writes into the same vector after the ShownConfirm is copied
    // or returned. Each entry is one callback call, so checking the size proves the callback ran
    // exactly once.
    std::shared_ptr<std::vector<int>> results = std::make_shared<std::vector<int>>();
};

// Takes the most recently opened confirm dialog as the one just shown. Waits up to 2000 ms for it
// to take keyboard focus, because pressKey goes nowhere before that.
ShownConfirm showConfirm(TestEditor& editor, const juce::StringArray& labels, int returnKeyResult)
{
    ShownConfirm shown;
    showConfirmDialog(
        editor, "Release track?", "The gate on this row stops following the sequencer.", labels,
        [results = shown.results](int result) { results->push_back(result); }, returnKeyResult);
    // Relies on the new dialog being appended last to the open-dialog list.
    shown.dialog = getOpenConfirmDialogs().getLast();
    // Keys reach the dialog once it has taken the focus.
    pumpUntil([&] { return shown.dialog != nullptr && shown.dialog->hasKeyboardFocus(true); }, 2000);
    return shown;
}

// Zero means no dialog still holds the editors modal, which every test checks or waits for before
// it ends.
int modalCount() { return juce::ModalComponentManager::getInstance()->getNumModalComponents(); }

// Checks the veil, the panel's fill and its 2-pixel edge across its left side.
void expectVeilAndPanel(const juce::Image& image, juce::Rectangle<int> panel, juce::Colour background)
{
    // The veil is not opaque, so a veiled pixel is the background blended with it, not the veil
    // colour itself.
    const auto veiled = composite(background, kVeil);
    const int y = panel.getCentreY();
    EXPECT_PIXEL(image, 3, 3, veiled);
    // Sampling from outside in along the centre row: 3 pixels left of the panel is veil, x - 1 and
    // x are the 2-pixel edge, and x + 2 is inside the fill.
    EXPECT_PIXEL(image, panel.getX() - 3, y, veiled);
    EXPECT_PIXEL(image, panel.getX() - 1, y, kPanelEdge);
    EXPECT_PIXEL(image, panel.getX(), y, kPanelEdge);
    EXPECT_PIXEL(image, panel.getX() + 2, y, kPanelFill);
    // The edge straddles the panel rectangle: getY() is its first row, and getBottom(), which is
    // one past the last row, is still edge.
    EXPECT_PIXEL(image, panel.getCentreX(), panel.getY(), kPanelEdge);
    EXPECT_PIXEL(image, panel.getCentreX(), panel.getBottom(), kPanelEdge);
    // Three pixels below the panel is back on the veil, so the edge is no more than about 2 pixels
    // thick there.
    EXPECT_PIXEL(image, panel.getCentreX(), panel.getBottom() + 3, veiled);
}
} // namespace

// Button numbers are 1-based. Escape always gives 1, even with no buttons. Return is handled only
// when returnKeyResult is non-zero, and then it gives that value. Shift+Escape is never handled.
TEST(ConfirmDialog, ResultsOfButtonsAndKeys)
{
    enum class Act
    {
        escape,
        shiftEscape,
        returnKey,
        clickFirst,
        clickSecond
    };
    // closes means the key was reported consumed and the dialog was deleted. result is what the
    // callback must receive then.
    const struct
    {
        const char* what;
        juce::StringArray labels;
        int returnKeyResult;
        Act act;
        bool closes;
        int result;
    } cases[] = {
        { "Escape gives the first button", { "Cancel", "Release" }, 0, Act::escape, true, 1 },
        { "a click gives the button's number", { "Cancel", "Release" }, 0, Act::clickSecond, true, 2 },
        { "Return without a result is not handled", { "Cancel", "Release" }, 0, Act::returnKey, false, 0 },
        { "Shift+Escape is not handled", { "Cancel", "Release" }, 0, Act::shiftEscape, false, 0 },
        { "Return gives its result", { "Cancel", "Release" }, 2, Act::returnKey, true, 2 },
        { "no buttons: Escape still ends it", {}, 0, Act::escape, true, 1 },
        { "no buttons: Return with a result ends it", {}, 3, Act::returnKey, true, 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TestEditor editor;
        auto shown = showConfirm(editor, c.labels, c.returnKeyResult);
        ASSERT_NE(shown.dialog, nullptr);
        EXPECT_TRUE(shown.dialog->hasKeyboardFocus(true));

        // Starts true so the click actions, which report nothing, match only rows where closes is
        // true.
        bool consumed = true;
        switch (c.act)
        {
        case Act::escape: consumed = pressKey(editor, juce::KeyPress(juce::KeyPress::escapeKey)); break;
        case Act::shiftEscape:
            consumed =
                pressKey(editor, juce::KeyPress(juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0));
            break;
        case Act::returnKey: consumed = pressKey(editor, juce::KeyPress(juce::KeyPress::returnKey)); break;
        case Act::clickFirst: clickCentreOf(*internals(*shown.dialog).getButtons()[0]); break;
        case Act::clickSecond: clickCentreOf(*internals(*shown.dialog).getButtons()[1]); break;
        }
        // For key actions, the key must be consumed exactly when the dialog closes. An unhandled
        // key must pass through.
        EXPECT_EQ(consumed, c.closes);

        // A closing dialog is awaited until deleted. For one that stays, 100 ms of pumping gives a
        // wrongly scheduled close the chance to show.
        if (c.closes)
            pumpUntil([&] { return shown.dialog == nullptr; });
        else
            pumpMessages(100);
        EXPECT_EQ(shown.dialog == nullptr, c.closes);
        if (c.closes)
        {
            ASSERT_EQ(shown.results->size(), 1u);
            EXPECT_EQ(shown.results->front(), c.result);
        }
        else
        {
            EXPECT_TRUE(shown.results->empty());
            // A dialog left open is closed here. Close-all still reports a result (0 in a later
            // test), so the wait keeps the callback from arriving after this iteration's editor is
            // destroyed.
            closeAllConfirmDialogs();
            pumpUntil([&] { return ! shown.results->empty(); });
        }
        // Checked every iteration, so no case leaves a modal component that would block the next
        // case.
        EXPECT_EQ(modalCount(), 0);
    }
}

TEST(ConfirmDialog, ButtonRowLayout)
{
    // In a 940 x 600 editor the column starts at x0 = 280, the buttons at y 374.
    const struct
    {
        int count;
        int width;
        int firstX;
    } cases[] = { { 1, 120, 280 + 130 }, { 2, 120, 280 + 65 }, { 3, 120, 280 }, { 4, 87, 281 } };

    // The column is 380 wide: three 120-wide buttons with two 10-pixel gaps fill it from 280.
    // Fewer buttons are centred in it: one at 280 + (380 - 120) / 2 = 410, two at 280 + (380 -
    // 250) / 2 = 345. Four shrink to 87, so 4 * 87 + 3 * 10 = 378 and they centre at 281.
    for (const auto& c : cases)
    {
        juce::StringArray labels;
        for (int i = 0; i < c.count; ++i)
            labels.add("Button " + juce::String(i + 1));
        // Built directly and never shown, so its layout comes only from the resize that setSize
        // triggers.
        CustomConfirmDialog dialog("Title", "Message", labels, 0);
        dialog.setSize(940, 600);
        const auto& buttons = internals(dialog).getButtons();
        ASSERT_EQ(static_cast<int>(buttons.size()), c.count);
        for (int i = 0; i < c.count; ++i)
            EXPECT_EQ(buttons[static_cast<std::size_t>(i)]->getBounds(),
                      juce::Rectangle<int>(c.firstX + i * (c.width + 10), 374, c.width, 36))
                << c.count << " buttons, button " << i;
    }
    closeAllConfirmDialogs();
}

TEST(ConfirmDialog, VeilAndPanelAreDrawnOverTheEditor)
{
    TestEditor editor;
    auto shown = showConfirm(editor, { "Cancel", "Release" }, 0);
    ASSERT_NE(shown.dialog, nullptr);

    const auto image = snapshotOf(editor);
    saveRendered(image, "confirm-dialog.png");
    const auto panel = internals(*shown.dialog).panelBounds();
    // A 420 x 260 panel centred in the 940 x 600 editor: (940 - 420) / 2 = 260 and (600 - 260) / 2
    // = 170.
    EXPECT_EQ(panel, juce::Rectangle<int>(260, 170, 420, 260));
    expectVeilAndPanel(image, panel, editor.lookAndFeel.backgroundColour);

    closeAllConfirmDialogs();
    // Waits for the close-all callback before the editor and the results vector go out of scope.
    pumpUntil([&] { return ! shown.results->empty(); });
}

TEST(ConfirmDialog, ClosingAllDialogsReachesEveryEditorOfTheModule)
{
    auto first = std::make_unique<TestEditor>();
    TestEditor second;
    auto a = showConfirm(*first, { "Cancel", "Release" }, 0);
    auto b = showConfirm(second, { "Cancel", "Claim" }, 0);
    // The message dialog sits on the second editor beside its confirm dialog, so close-all is
    // shown to clear both kinds.
    showMessageDialog(second, "Note", "A message.", nullptr);
    ASSERT_TRUE(a.dialog != nullptr && b.dialog != nullptr);
    ASSERT_EQ(getOpenMessageDialogs().size(), 1);

    // What an editor does when it goes: close every dialog of the module, then
    // the editor itself goes.
    closeAllConfirmDialogs();
    closeAllMessageDialogs();
    first.reset();

    // Checked with no pumping, so closing all deletes the dialogs at once. Only the callbacks
    // arrive later through the message loop.
    EXPECT_EQ(a.dialog, nullptr);
    EXPECT_EQ(b.dialog, nullptr);
    EXPECT_TRUE(getOpenConfirmDialogs().isEmpty());
    EXPECT_TRUE(getOpenMessageDialogs().isEmpty());
    ASSERT_TRUE(pumpUntil([&] { return modalCount() == 0 && ! b.results->empty(); }));
    // Extra pumping so a second, late callback would show up in the size check below.
    pumpMessages(50);
    EXPECT_EQ(*b.results, std::vector<int> { 0 }); // the editor that stayed hears 0
    // Editor a was destroyed before its pending callback ran, and that callback is never
    // delivered.
    EXPECT_TRUE(a.results->empty());               // the one that went hears nothing

    // The editor that stayed can ask again.
    auto again = showConfirm(second, { "Cancel", "Claim" }, 0);
    clickCentreOf(*internals(*again.dialog).getButtons()[1]);
    ASSERT_TRUE(pumpUntil([&] { return ! again.results->empty(); }));
    EXPECT_EQ(*again.results, std::vector<int> { 2 });
}

TEST(ConfirmDialog, ADialogWhoseEditorWentIsDeletedWithoutCallingBack)
{
    auto first = std::make_unique<TestEditor>();
    TestEditor second;
    auto a = showConfirm(*first, { "Cancel", "Release" }, 0);
    auto b = showConfirm(second, { "Cancel", "Claim" }, 0); // on top of the modal stack
    ASSERT_EQ(modalCount(), 2);

    // Without closing its dialog first. JUCE's modal manager then gives up the
    // dialog without deleting it (it takes it for its editor's child to own).
    first.reset();
    // The abandoned dialog still gets deleted once the message loop runs, and its callback never
    // fires.
    ASSERT_TRUE(pumpUntil([&] { return a.dialog == nullptr; }));
    EXPECT_TRUE(a.results->empty());
    // Only b remains modal. It must still answer keys, which the Escape below checks.
    EXPECT_EQ(modalCount(), 1);

    pressKey(second, juce::KeyPress(juce::KeyPress::escapeKey));
    ASSERT_TRUE(pumpUntil([&] { return ! b.results->empty(); }));
    EXPECT_EQ(*b.results, std::vector<int> { 1 });
    pumpUntil([] { return modalCount() == 0; }, 500);
    EXPECT_EQ(modalCount(), 0); // nothing left to block the module's editors
}

// The base panel is 200 high with an 80-pixel message area. A link adds 25 and takes 20 from the
// message. An existing absolute file adds 45 and takes 10. Both together add 70 and take 30. A
// missing file or a relative path counts as no file.
TEST(MessageDialog, PanelHeightsFollowTheLinkAndTheFile)
{
    const auto file = juce::File::createTempFile("corvane-message");
    // The file must exist on disk, so a line of text is written to it.
    ASSERT_TRUE(file.replaceWithText("x"));

    const struct
    {
        const char* name;
        bool link;
        juce::String path;
        int panelHeight;
        int messageHeight;
    } cases[] = {
        { "message-dialog-200.png", false, {}, 200, 80 },
        { "message-dialog-225.png", true, {}, 225, 60 },
        { "message-dialog-245.png", false, file.getFullPathName(), 245, 70 },
        { "message-dialog-270.png", true, file.getFullPathName(), 270, 50 },
        { "", false, file.getFullPathName() + "-missing", 200, 80 },
        { "", false, "relative/path.txt", 200, 80 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path + (c.link ? " with link" : ""));
        TestEditor editor(940, 600, false);
        InEditorDialog::showOver(editor,
                                 std::make_unique<CustomMessageDialog>(
                                     "Settings saved", "The settings were written to\nthe preferences file.",
                                     c.link ? juce::String(kMakerSiteAddress) : juce::String(),
                                     c.link ? "Visit the site" : "", c.path, nullptr),
                                 nullptr);
        // The dialog shown is the last one in the open list.
        juce::Component::SafePointer<CustomMessageDialog> dialog(getOpenMessageDialogs().getLast());
        ASSERT_NE(dialog, nullptr);

        EXPECT_EQ(internals(*dialog).getPanelHeight(), c.panelHeight);
        EXPECT_EQ(internals(*dialog).messageBounds().getHeight(), c.messageHeight);
        const auto panel = internals(*dialog).panelBounds();
        // 400 wide, centred in 940 x 600: x is (940 - 400) / 2 = 270, and y is 300 - height / 2,
        // so the panel grows equally up and down.
        EXPECT_EQ(panel, juce::Rectangle<int>(270, 300 - c.panelHeight / 2, 400, c.panelHeight));
        // "OK" sits on the column's bottom strip, centred.
        const auto ok = internals(*dialog).okButtonBounds();
        EXPECT_EQ(ok.getWidth(), 100);
        // The 100-wide OK button is centred: 470 - 50 = 420.
        EXPECT_EQ(ok.getX(), 420);
        EXPECT_LE(ok.getBottom(), panel.getBottom() - 10);
        EXPECT_GE(ok.getY(), internals(*dialog).messageBounds().getBottom());

        // An empty name marks the missing-file and relative-path cases, which are checked for
        // layout only and not rendered.
        if (*c.name != 0)
        {
            const auto image = snapshotOf(editor);
            saveRendered(image, c.name);
            expectVeilAndPanel(image, panel, editor.lookAndFeel.backgroundColour);
        }
        closeAllMessageDialogs();
        pumpUntil([] { return modalCount() == 0; }, 500);
    }
    // Deleted only after every case, since each case's dialog was given this path.
    file.deleteFile();
}

// A message longer than its area, or a line wider than the column, grows the
// panel about its centre until every line shows whole; the rest of the
// layout moves with it, the buttons below the message, however much the
// panel grew.
TEST(InEditorDialogs, ALongMessageShowsWhole)
{
    // Each long line is wider than the column, so wrapping, not just line count, decides how tall
    // the message needs to be.
    const juce::String longLine = "A line much wider than the dialog's column, which breaks where it fits the column";
    const juce::String longMessage =
        longLine + ".\n\n" + longLine + ", twice over: " + longLine + ".\n\nThis action cannot be undone.";
    const juce::String veryLongMessage = longMessage + "\n\n" + longMessage + "\n\n" + longLine + ".";
    // The panel, and how much taller it is than with a short message.
    using PanelOf = std::function<juce::Rectangle<int>(juce::Component&)>;
    // Adapts both dialog classes to one signature. The reference dynamic_cast throws std::bad_cast
    // if the wrong class shows up.
    const PanelOf confirmPanel = [](juce::Component& dialog) {
        return internals(dynamic_cast<CustomConfirmDialog&>(dialog)).panelBounds();
    };
    const PanelOf messagePanel = [](juce::Component& dialog) {
        return internals(dynamic_cast<CustomMessageDialog&>(dialog)).panelBounds();
    };
    const struct
    {
        const char* name;
        std::function<void(juce::Component&)> show;
        PanelOf panelOf;
        // Panel height with a short message, as in the earlier tests: 260 for confirm, 200 for
        // message. grownAtLeast is the minimum growth over it. It is 0 for the single long line,
        // which only has to fit.
        int shortPanelHeight;
        int grownAtLeast;
    } cases[] = {
        { "confirm-long.png",
          [&](juce::Component& editor) {
              showConfirmDialog(editor, "Confirm", longMessage, { "Cancel", "OK" }, nullptr, 0);
          },
          confirmPanel, 260, 40 },
        { "confirm-very-long.png",
          [&](juce::Component& editor) {
              showConfirmDialog(editor, "Confirm", veryLongMessage, { "Cancel", "OK" }, nullptr, 0);
          },
          confirmPanel, 260, 200 },
        { "message-long.png", [&](juce::Component& editor) { showMessageDialog(editor, "Note", longMessage, nullptr); },
          messagePanel, 200, 40 },
        { "message-very-long.png",
          [&](juce::Component& editor) { showMessageDialog(editor, "Note", veryLongMessage, nullptr); }, messagePanel,
          200, 200 },
        { "message-long-line.png",
          [&](juce::Component& editor) { showMessageDialog(editor, "Note", longLine, nullptr); }, messagePanel, 200,
          0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestEditor editor(940, 600, false);
        c.show(editor);
        // The dialog is added as the editor's newest child, so it is taken as the last one.
        auto* dialog = editor.getChildComponent(editor.getNumChildComponents() - 1);
        ASSERT_NE(dialog, nullptr);
        expectEveryTextFits(*dialog);

        const auto panel = c.panelOf(*dialog);
        EXPECT_GE(panel.getHeight() - c.shortPanelHeight, c.grownAtLeast);
        // However much the panel grows, it must stay inside the editor.
        EXPECT_TRUE(editor.getLocalBounds().contains(panel)) << panel.toString();
        juce::TextEditor* message = nullptr;
        std::vector<juce::Button*> buttons;
        // The message is the dialog's TextEditor child, and every Button child must sit below it.
        for (auto* child : dialog->getChildren())
        {
            if (auto* text = dynamic_cast<juce::TextEditor*>(child))
                message = text;
            else if (auto* button = dynamic_cast<juce::Button*>(child))
                buttons.push_back(button);
        }
        ASSERT_NE(message, nullptr);
        ASSERT_FALSE(buttons.empty());
        EXPECT_TRUE(panel.contains(message->getBounds())) << message->getBounds().toString();
        for (auto* button : buttons)
        {
            EXPECT_GE(button->getY(), message->getBottom()) << button->getButtonText() << " over the message";
            EXPECT_TRUE(panel.contains(button->getBounds()))
                << button->getButtonText() << " " << button->getBounds().toString() << " outside the panel";
        }

        saveRendered(snapshotOf(editor), c.name);
        closeAllConfirmDialogs();
        closeAllMessageDialogs();
        pumpUntil([] { return modalCount() == 0; }, 500);
    }
}

// act codes: 0 clicks OK, 1 presses Escape, 2 presses Return, 3 closes all. closes is how often
// onClose must have run.
TEST(MessageDialog, OnCloseRunsOnceForTheUserAndNeverForCloseAll)
{
    const struct
    {
        const char* what;
        int act; // 0 OK, 1 Escape, 2 Return, 3 close all
        int closes;
    } cases[] = { { "OK", 0, 1 }, { "Escape", 1, 1 }, { "Return", 2, 1 }, { "close all", 3, 0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TestEditor editor;
        int closes = 0;
        showMessageDialog(editor, "Title", "Message", [&closes] { ++closes; });
        juce::Component::SafePointer<CustomMessageDialog> dialog(getOpenMessageDialogs().getLast());
        pumpUntil([&] { return dialog->hasKeyboardFocus(true); }, 2000);

        switch (c.act)
        {
        case 0:
            // OK is the dialog's last child.
            clickCentreOf(*dialog->getChildComponent(dialog->getNumChildComponents() - 1));
            // A second key before the dialog is deleted reports nothing more.
            pressKey(editor, juce::KeyPress(juce::KeyPress::escapeKey));
            break;
        case 1: EXPECT_TRUE(pressKey(editor, juce::KeyPress(juce::KeyPress::escapeKey))); break;
        case 2: EXPECT_TRUE(pressKey(editor, juce::KeyPress(juce::KeyPress::returnKey))); break;
        default: closeAllMessageDialogs(); break;
        }
        // Waits for deletion and for the modal state to clear before counting, so a late second
        // call would be counted.
        ASSERT_TRUE(pumpUntil([&] { return dialog == nullptr && modalCount() == 0; }));
        EXPECT_EQ(closes, c.closes);
    }
}

TEST(AboutDialog, LayoutInTheDefaultEditor)
{
    TestEditor editor;
    auto about = openAboutDialog(editor);
    ASSERT_NE(about, nullptr);
    pumpUntil([&] { return about->hasKeyboardFocus(true); }, 2000);

    // The panel is inset 40 horizontally and 30 vertically from the 940 x 600 editor: 860 x 540.
    EXPECT_EQ(internals(*about).panelBounds(), juce::Rectangle<int>(40, 30, 860, 540));
    // The logo box is 240 wide and centred: 470 - 120 = 350.
    EXPECT_EQ(internals(*about).logoBox(), juce::Rectangle<int>(350, 50, 240, 40));
    const juce::Rectangle<int> expected[] = {
        { 64, 144, 812, 22 },  // title
        { 64, 168, 812, 16 },  // build line
        { 64, 194, 812, 22 },  // maker
        { 64, 450, 812, 18 },  // upgrade link
        { 420, 512, 100, 34 }, // Close
    };
    // Child order is fixed: title, build line, maker, upgrade link, Close. Other tests rely on
    // index 4 being Close.
    ASSERT_EQ(about->getNumChildComponents(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(about->getChildComponent(i)->getBounds(), expected[i]) << "child " << i;

    EXPECT_EQ(internals(*about).getTitleText(), juce::String("Corvane Free   v") + CORVANE_VERSION);
    // The build line is "build", a number, a yyyy-mm-dd date, then either seven lowercase hex
    // digits or "unknown", separated by three spaces.
    EXPECT_TRUE(std::regex_match(AboutDialog::makeBuildInfoText().toStdString(),
                                 std::regex("build [0-9]+   [0-9]{4}-[0-9]{2}-[0-9]{2}   ([0-9a-f]{7}|unknown)")))
        << AboutDialog::makeBuildInfoText();
    EXPECT_EQ(internals(*about).getUpgradeUrl().toString(false), juce::String(kMakerSiteAddress) + "/corvane/buy");
    EXPECT_TRUE(internals(*about).getUpgradeUrl().getDomain().endsWith(".example"));

    const auto image = snapshotOf(editor);
    saveRendered(image, "about-dialog.png");
    expectVeilAndPanel(image, internals(*about).panelBounds(), editor.lookAndFeel.backgroundColour);
    // The wordmark is drawn 240 x 24 at (350, 58): inside that box, not above or below it.
    bool inside = false, outside = false;
    for (int y = 50; y < 90; ++y)
        for (int x = 350; x < 590; ++x)
        {
            // Any pixel more than 8 away from the panel fill counts as drawn.
            const bool drawn = ! isNear(image.getPixelAt(x, y), kPanelFill, 8);
            (y >= 58 && y < 82 ? inside : outside) |= drawn;
        }
    EXPECT_TRUE(inside);
    EXPECT_FALSE(outside);

    // The about dialog is deleted directly rather than through a close-all call.
    about.deleteAndZero();
    pumpUntil([] { return modalCount() == 0; }, 500);
}

TEST(AboutDialog, ATallEditorKeepsThePanel720High)
{
    TestEditor editor(940, 1100, false);
    auto about = openAboutDialog(editor);
    // The 1100-high editor caps the panel at 720 and centres it: (1100 - 720) / 2 = 190.
    EXPECT_EQ(internals(*about).panelBounds(), juce::Rectangle<int>(40, 190, 860, 720));
    about.deleteAndZero();
    pumpUntil([] { return modalCount() == 0; }, 500);
}

TEST(AboutDialog, ClosedByCloseEscapeAndReturnButNotByTheVeil)
{
    enum class Act
    {
        close,
        escape,
        returnKey,
        shiftEscape,
        veil
    };
    for (const auto act : { Act::close, Act::escape, Act::returnKey, Act::shiftEscape, Act::veil })
    {
        TestEditor editor;
        auto about = openAboutDialog(editor);
        pumpUntil([&] { return about->hasKeyboardFocus(true); }, 2000);

        bool closes = true;
        switch (act)
        {
        // Index 4 is the Close button, per the child order checked in the layout test.
        case Act::close: clickCentreOf(*about->getChildComponent(4)); break;
        case Act::escape: EXPECT_TRUE(pressKey(editor, juce::KeyPress(juce::KeyPress::escapeKey))); break;
        case Act::returnKey: EXPECT_TRUE(pressKey(editor, juce::KeyPress(juce::KeyPress::returnKey))); break;
        case Act::shiftEscape:
            EXPECT_FALSE(
                pressKey(editor, juce::KeyPress(juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
            closes = false;
            break;
        case Act::veil:
            // (10, 10) lies on the veil outside the panel, which starts at (40, 30).
            clickAt(editor, { 10, 10 });
            clickAt(editor, { 470, 100 }); // inside the panel, on no control
            closes = false;
            break;
        }
        if (closes)
            pumpUntil([&] { return about == nullptr; });
        else
            pumpMessages(100);
        EXPECT_EQ(about == nullptr, closes) << static_cast<int>(act);
        // Deletes any dialog left open by the shift-Escape and veil cases.
        about.deleteAndZero();
        pumpUntil([] { return modalCount() == 0; }, 500);
    }
}

TEST(InEditorDialogs, ClicksOnTheVeilReachNothingBehindIt)
{
    TestEditor editor;
    // A clickable control lies under the veil at (10, 10), outside the dialog's panel.
    NoKeyTextButton behind;
    int clicks = 0;
    behind.onClick = [&clicks] { ++clicks; };
    behind.setBounds(10, 10, 80, 28);
    editor.addAndMakeVisible(behind);

    auto shown = showConfirm(editor, { "Cancel" }, 0);
    // The veil must swallow this click: the count stays 0 and the dialog stays open.
    clickCentreOf(behind);
    pumpMessages(50);
    EXPECT_EQ(clicks, 0);
    EXPECT_NE(shown.dialog, nullptr);

    clickCentreOf(*internals(*shown.dialog).getButtons()[0]);
    ASSERT_TRUE(pumpUntil([&] { return shown.dialog == nullptr && modalCount() == 0; }));
    // With the dialog gone, the same click reaches the button.
    clickCentreOf(behind);
    EXPECT_EQ(clicks, 1);
}
