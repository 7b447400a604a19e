// The sequencer's editor window on a real processor, under the virtual
// display with the real message loop: its layout, the size and tooltip
// choice it keeps in the settings, its timer, its header buttons, and what
// it leaves behind when it closes, alone or beside another window.

#include "EditorTestSupport.h"

#include "look/CustomConfirmDialog.h"
#include "look/CustomMessageDialog.h"
#include "sequencer/editor/OptionsMenu.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <tuple>

namespace
{
using Rect = juce::Rectangle<int>;

int modalComponents()
{
    auto* manager = juce::ModalComponentManager::getInstanceWithoutCreating();
    return manager != nullptr ? manager->getNumModalComponents() : 0;
}

template <typename Dialog>
int live(const juce::Array<juce::Component::SafePointer<Dialog>>& dialogs)
{
    int count = 0;
    for (const auto& dialog : dialogs)
        count += dialog != nullptr ? 1 : 0;
    return count;
}

Rect boundsInEditor(CorvaneMainEditor& editor, juce::Component& child)
{
    return editor.getLocalArea(&child, child.getLocalBounds());
}
} // namespace

TEST_F(MainEditorTest, LaysOutHeaderToolbarAndGridAtTheSmallestAndLargestSizes)
{
    const struct
    {
        int width, height;
        Rect options, wordmark;
        int headerSeparatorY;
        Rect toolbar;
        int toolbarSeparatorY;
        Rect grid;
    } cases[] = {
        { 940, 600, { 832, 15, 84, 28 }, { 24, 15, 240, 28 }, 48, { 10, 58, 920, 72 }, 135, { 10, 140, 920, 430 } },
        { 6400,
          4800,
          { 6292, 15, 84, 28 },
          { 24, 15, 240, 28 },
          48,
          { 10, 58, 6380, 72 },
          135,
          { 10, 140, 6380, 4630 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.width) + " x " + juce::String(c.height));
        const auto layout = CorvaneMainEditor::layoutFor(c.width, c.height);
        EXPECT_EQ(layout.optionsButton, c.options);
        EXPECT_EQ(layout.wordmark, c.wordmark);
        EXPECT_EQ(layout.headerSeparatorY, c.headerSeparatorY);
        EXPECT_EQ(layout.toolbar, c.toolbar);
        EXPECT_EQ(layout.toolbarSeparatorY, c.toolbarSeparatorY);
        EXPECT_EQ(layout.grid, c.grid);

        // The window itself, opened at that stored size (off the display: the
        // largest would need a backing image of 120 MB).
        processor->getSettings().setEditorSize(c.width, c.height);
        auto editor = openEditor(false);
        ASSERT_EQ(editor->getBounds(), Rect(0, 0, c.width, c.height));
        EXPECT_EQ(internals(*editor).getOptionsButton().getBounds(), c.options);
        EXPECT_EQ(internals(*editor).getWordmark().getBounds(), c.wordmark);
        EXPECT_EQ(internals(*editor).getToolbar().getBounds(), c.toolbar);
        EXPECT_EQ(internals(*editor).getGrid().getBounds(), c.grid);

        // The window's own buttons sit in the toolbar, which places them.
        EXPECT_EQ(internals(*editor).getGapsButton().getParentComponent(), &internals(*editor).getToolbar());
        EXPECT_EQ(boundsInEditor(*editor, internals(*editor).getGridStepButton()).getY(), c.toolbar.getY() + 23);
    }
}

TEST_F(MainEditorTest, ItsControlsSayWhatTheyDo)
{
    auto editor = openEditor(false);
    EXPECT_EQ(internals(*editor).getWordmark().versionText, juce::String("v") + CORVANE_VERSION);
    EXPECT_EQ(internals(*editor).getOptionsButton().getButtonText(), "Options");
    EXPECT_EQ(internals(*editor).getGapsButton().getButtonText(), "Gaps");
    EXPECT_EQ(internals(*editor).getGapsButton().getTooltip(), "Include silent steps when randomizing");
    EXPECT_EQ(internals(*editor).getRepeatsButton().getButtonText(), "Repeats");
    EXPECT_EQ(internals(*editor).getRepeatsButton().getTooltip(),
              "Allow consecutive repeats of the same row when randomizing");
    EXPECT_EQ(internals(*editor).getGridStepButton().getButtonText(), "1/16");
    EXPECT_EQ(internals(*editor).getGridStepButton().getTooltip(),
              "Grid step length\nClick to choose resolution and modifier");
    EXPECT_TRUE(editor->isResizable());
    const auto* limits = editor->getConstrainer();
    ASSERT_NE(limits, nullptr);
    EXPECT_EQ(Rect(limits->getMinimumWidth(), limits->getMinimumHeight(), limits->getMaximumWidth(),
                   limits->getMaximumHeight()),
              Rect(940, 600, 6400, 4800));
    EXPECT_EQ(internals(*editor).getEditorLookAndFeel().backgroundColour,
              juce::Colour(processor->getSequencerColour()));
}

TEST_F(MainEditorTest, StoredSizesOpenClampedAndWhatIsNoSizeOpensAt940By600)
{
    const struct
    {
        const char* width; // null: the key is missing
        const char* height;
        std::optional<Rect> expected; // none: only within the limits
    } cases[] = {
        { nullptr, nullptr, Rect(0, 0, 940, 600) },
        { "500", "100", Rect(0, 0, 940, 600) },
        { "7000", "5000", Rect(0, 0, 6400, 4800) },
        { "1200", "800", Rect(0, 0, 1200, 800) },
        { "wide", "", Rect(0, 0, 940, 600) },
        { "-2147483648", "2147483647", Rect(0, 0, 940, 4800) },
        { "1e9", "0x7fffffff", Rect(0, 0, 940, 600) },
        { "99999999999999999999", "-99999999999999999999", std::nullopt },
    };

    auto& settings = processor->getSettings();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.width != nullptr ? c.width : "<missing>") + " x "
                     + (c.height != nullptr ? c.height : "<missing>"));
        for (const auto& [key, value] :
             { std::pair { "editorWidth", c.width }, std::pair { "editorHeight", c.height } })
        {
            if (value != nullptr)
                settings.getFile().setValue(key, juce::String(value));
            else
                settings.getFile().removeValue(key);
        }

        auto editor = openEditor(false);
        const auto size = editor->getBounds();
        if (c.expected)
            EXPECT_EQ(size, *c.expected);
        EXPECT_TRUE(size.getWidth() >= 940 && size.getWidth() <= 6400) << size.getWidth();
        EXPECT_TRUE(size.getHeight() >= 600 && size.getHeight() <= 4800) << size.getHeight();

        // The first layout writes the size it opened at.
        EXPECT_EQ(settings.getEditorWidth(), size.getWidth());
        EXPECT_EQ(settings.getEditorHeight(), size.getHeight());
    }
}

TEST_F(MainEditorTest, TooltipsFollowTheStoredChoiceAndTheOptionsMenu)
{
    auto& file = processor->getSettings().getFile();
    for (const char* stored : { "enabled", "Enabled", "disabled", "yes", "" })
    {
        SCOPED_TRACE(stored);
        file.setValue("tooltips", juce::String(stored));
        auto editor = openEditor(false);
        auto* tooltips = internals(*editor).getTooltipWindow();
        EXPECT_EQ(tooltips != nullptr, juce::String(stored) == "enabled");
        if (tooltips != nullptr)
        {
            EXPECT_EQ(tooltips->getParentComponent(), editor.get());
            EXPECT_EQ(&tooltips->getLookAndFeel(), &internals(*editor).getEditorLookAndFeel());
        }
    }

    file.removeValue("tooltips");
    auto editor = openEditor(false);
    EXPECT_EQ(internals(*editor).getTooltipWindow(), nullptr);
    CorvaneMainEditor::handleOptionsMenuResult(editor.get(), SequencerMenus::OptionsMenuIds::kTooltipsEnabled);
    ASSERT_NE(internals(*editor).getTooltipWindow(), nullptr);
    EXPECT_EQ(internals(*editor).getTooltipWindow()->getParentComponent(), editor.get());
    CorvaneMainEditor::handleOptionsMenuResult(editor.get(), SequencerMenus::OptionsMenuIds::kTooltipsDisabled);
    EXPECT_EQ(internals(*editor).getTooltipWindow(), nullptr);
    EXPECT_EQ(file.getValue("tooltips"), "disabled");
}

// Each window has its own tooltip window, a child of it: a tip shows once,
// in the window under the mouse. Tooltip windows without a parent each show
// every tip of the process.
TEST_F(MainEditorTest, OneTooltipWindowPerEditorShowsEachTip)
{
    auto other = makeProcessor();
    processor->getSettings().setTooltipsEnabled(true);
    other->getSettings().setTooltipsEnabled(true);
    auto a = openEditor(*processor);
    auto b = openEditor(*other);
    ASSERT_NE(internals(*a).getTooltipWindow(), nullptr);
    ASSERT_NE(internals(*b).getTooltipWindow(), nullptr);

    // JUCE shows tips only while the process is in front: its window has the focus.
    a->getPeer()->grabFocus();
    ASSERT_TRUE(pumpUntil([] { return juce::Process::isForegroundProcess(); }, 2000));

    // JUCE also follows the display's own pointer: it goes over "Gaps" too,
    // clear of the other window.
    b->setTopLeftPosition(0, 650);
    auto& gaps = internals(*a).getGapsButton();
    const auto pointerBefore = juce::Desktop::getMousePosition();
    const juce::ScopeGuard restorePointer { [pointerBefore] { juce::Desktop::setMousePosition(pointerBefore); } };
    juce::Desktop::setMousePosition(gaps.localPointToGlobal(gaps.getLocalBounds().getCentre()));
    Mouse mouse;
    mouse.moveTo(gaps, gaps.getLocalBounds().getCentre());
    ASSERT_TRUE(pumpUntil([&] { return internals(*a).getTooltipWindow()->isVisible(); }, 4000));
    pumpMessages(400);

    EXPECT_TRUE(internals(*a).getTooltipWindow()->isVisible());
    EXPECT_FALSE(internals(*b).getTooltipWindow()->isVisible()) << "the other window shows the same tip";
    EXPECT_EQ(internals(*a).getTooltipWindow()->getTipFor(gaps), "Include silent steps when randomizing");

    mouse.moveTo(*a, { 500, 590 }); // off the buttons
    pumpMessages(100);
}

TEST_F(MainEditorTest, TheTimerKeepsTheHeaderAndTheGridInStep)
{
    const int slot = processor->getSlotIndex();
    ASSERT_GE(slot, 0);
    auto editor = openEditor(false);
    auto& grid = internals(*editor).getGrid();
    EXPECT_EQ(internals(grid).getRowList(), std::vector<int>({ 0 }));

    // Gates of this slot on rows 0 and 2, one on row 5 (not driven here) and
    // one of another slot, those two written as a peer would.
    addGateOn("Kick", 1, slot, 0);
    addGateOn("Hat", 2, slot, 2);
    for (const auto& [name, id, onSlot, row] :
         { std::tuple { "Far", 3, slot, 5 }, std::tuple { "Elsewhere", 4, slot + 1, 1 } })
    {
        auto& entry = block().gates[addGate(name, static_cast<std::uint64_t>(id))];
        linkStore(entry.slotIndex, onSlot);
        linkStore(entry.rowIndex, row);
    }
    EXPECT_TRUE(pumpUntil([&] { return internals(grid).getRowList() == std::vector<int>({ 0, 1, 3 }); }, 1000));

    setParameter(*processor, "includeSilence", 0.0f);
    setParameter(*processor, "allowRepeats", 0.0f);
    setParameter(*processor, "gridResolution", 6.0f);
    setParameter(*processor, "gridModifier", 2.0f);
    processor->getPatternEdits().setBypassAllSends(true);
    EXPECT_TRUE(pumpUntil(
        [&] {
            return ! internals(*editor).getGapsButton().getToggleState()
                && ! internals(*editor).getRepeatsButton().getToggleState()
                && internals(*editor).getGridStepButton().getButtonText() == "1 bar."
                && grid.getPanel().getAlpha() < 0.5f;
        },
        1000));
    EXPECT_NEAR(grid.getPanel().getAlpha(), 0.35f, 0.01f);

    setParameter(*processor, "includeSilence", 1.0f);
    setParameter(*processor, "allowRepeats", 1.0f);
    processor->getPatternEdits().setBypassAllSends(false);
    EXPECT_TRUE(pumpUntil(
        [&] {
            return internals(*editor).getGapsButton().getToggleState()
                && internals(*editor).getRepeatsButton().getToggleState() && grid.getPanel().getAlpha() == 1.0f;
        },
        1000));
}

TEST_F(MainEditorTest, GapsAndRepeatsSetTheirParameterAndTellTheHostOnce)
{
    auto editor = openEditor();
    const struct
    {
        NoKeyTextButton& button;
        const char* parameter;
    } toggles[] = {
        { internals(*editor).getGapsButton(), "includeSilence" },
        { internals(*editor).getRepeatsButton(), "allowRepeats" },
    };

    Mouse mouse;
    for (const auto& t : toggles)
    {
        SCOPED_TRACE(t.parameter);
        const int index = processor->getParameterTree().getParameter(t.parameter)->getParameterIndex();
        for (int click = 0; click < 2; ++click)
        {
            const bool on = ! t.button.getToggleState();
            host.clear();
            mouse.clickCentreOf(t.button);
            EXPECT_EQ(t.button.getToggleState(), on);
            EXPECT_EQ(parameterValue(*processor, t.parameter), on ? 1.0f : 0.0f);
            EXPECT_EQ(host.eventsOf(index), juce::StringArray({ "value" })) << "no gesture";
            EXPECT_EQ(host.stateNotices(), 1);
        }
    }
}

// The window and the grid take no keyboard focus, so a press elsewhere in the
// window takes the focus from a row rename: its focus loss applies the name,
// and the press still does what it does.
TEST_F(MainEditorTest, APressElsewhereInTheWindowEndsARowRename)
{
    const int slot = processor->getSlotIndex();
    const int kick = addGateOn("Kick", 81, slot, 0);
    auto editor = openEditor();
    editor->pollAssignedRows();
    auto& labels = internals(*editor).getRowLabels();
    ASSERT_EQ(internals(labels).getRows().size(), 2u);

    for (const bool onTheLabels : { true, false })
    {
        SCOPED_TRACE(onTheLabels ? "on the labels" : "on a cell");
        labels.beginRename(1);
        ASSERT_EQ(internals(labels).getEditingRow(), 1);
        auto* field = dynamic_cast<juce::TextEditor*>(labels.getChildComponent(0));
        ASSERT_NE(field, nullptr);
        field->setText("Bass");

        Mouse mouse;
        if (onTheLabels)
        {
            // The labels' own presses keep it open (a right click there may
            // begin another rename instead).
            mouse.click(labels, labels.rowBounds(0).getCentre());
            EXPECT_EQ(internals(labels).getEditingRow(), 1);
            labels.endRename(false);
            continue;
        }
        auto& panel = internals(*editor).getGrid().getPanel();
        host.clear();
        mouse.click(panel, { 5, panel.getHeight() * 3 / 4 }); // step 0 on the gate's line
        EXPECT_TRUE(pumpUntil([&] { return internals(labels).getEditingRow() == -1; }, 2000));
        EXPECT_EQ(readSharedName(block().gates[kick]), "Bass");
        EXPECT_EQ(processor->getModel().fields().rowSteps[0].activeRow, 1);
        EXPECT_EQ(host.stateNotices(), 2) << "the cell edit and the rename";
    }
}

TEST_F(MainEditorTest, TheWindowHearsTheProcessorsChangesAsLongAsItLives)
{
    {
        auto editor = openEditor(false);
        internals(*processor).model().setRowList({ 0, 2 });
        processor->onIncludeSilenceChanged(); // the grid takes the rows at once
        EXPECT_EQ(internals(internals(*editor).getGrid()).getRowList(), (std::vector<int> { 0, 2 }));
        processor->randomizePattern(); // calls into the window
    }
    // The window has gone: nobody hears these.
    processor->onPatternChanged();
    processor->onAllowRepeatsChanged();
    processor->onIncludeSilenceChanged();
    processor->randomizePattern();
    setParameter(*processor, "allowRepeats", 0.0f);
    pumpMessages(50);
}

// What one window opened goes with it: the module's confirm and message
// dialogs (in the other window too), its About dialog, its Rename window and
// open menus; the other window goes on working.
TEST_F(MainEditorTest, ClosingOneOfTwoWindowsClosesEveryDialogItOpened)
{
    auto other = makeProcessor();
    auto a = openEditor(*processor);
    auto b = openEditor(*other);
    const auto nameBefore = processor->getSequencerName();

    // JUCE's modal state is the module's: while one dialog is open, clicks
    // reach no other window, so these open without clicks.
    int answersInA = 0, answersInB = 0;
    showConfirmDialog(
        *a, "Claim unassigned tracks?", "", { "Cancel", "Claim" }, [&](int) { ++answersInA; }, 2);
    showConfirmDialog(
        *b, "Release all tracks?", "", { "Cancel", "Release" }, [&](int) { ++answersInB; }, 0);
    showMessageDialog(*b, "Note", "A message in the other window", nullptr);
    ASSERT_EQ(live(getOpenConfirmDialogs()), 2);
    ASSERT_EQ(live(getOpenMessageDialogs()), 1);

    a->showAboutDialog();
    a->openRenameWindow();
    const auto about = internals(*a).getAboutDialog();
    const auto rename = internals(*a).getRenameWindow();
    ASSERT_NE(about, nullptr);
    ASSERT_NE(rename, nullptr);
    rename->getTextEditor("name")->setText("Late");
    a->showOptionsMenu();
    pumpMessages(50);
    // Two confirms, the message, About, Rename and the menu.
    ASSERT_EQ(modalComponents(), 6);

    a.reset();
    EXPECT_EQ(live(getOpenConfirmDialogs()), 0);
    EXPECT_EQ(live(getOpenMessageDialogs()), 0);
    EXPECT_EQ(about, nullptr);
    EXPECT_EQ(rename, nullptr) << "the Rename window outlived its window";
    pumpMessages(100);
    EXPECT_EQ(modalComponents(), 0);
    EXPECT_FALSE(juce::PopupMenu::dismissAllActiveMenus()) << "a menu is still open";
    EXPECT_EQ(processor->getSequencerName(), nameBefore);
    EXPECT_EQ(answersInA, 0) << "an answer reached a window that went";
    EXPECT_EQ(answersInB, 1);

    // The other window still follows its processor.
    setParameter(*other, "includeSilence", 0.0f);
    EXPECT_TRUE(pumpUntil([&] { return ! internals(*b).getGapsButton().getToggleState(); }, 1000));
}

// The default look-and-feel is an open window's own while any is open, and
// JUCE's own once all are closed, whatever the order they close in: never
// the look of a window that has gone.
TEST_F(MainEditorTest, TheDefaultLookGoesBackOnlyWhileItIsTheWindowsOwn)
{
    auto other = makeProcessor();
    const auto* juceOwn = &juce::LookAndFeel::getDefaultLookAndFeel();
    ASSERT_EQ(dynamic_cast<const CorvaneLookAndFeel*>(juceOwn), nullptr);

    for (const bool firstOpenedClosesFirst : { true, false })
    {
        SCOPED_TRACE(firstOpenedClosesFirst ? "first opened closes first" : "last opened closes first");
        std::unique_ptr<CorvaneMainEditor> editors[] { openEditor(*processor, false), openEditor(*other, false) };
        EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), &internals(*editors[1]).getEditorLookAndFeel());

        auto& first = editors[firstOpenedClosesFirst ? 0 : 1];
        auto& second = editors[firstOpenedClosesFirst ? 1 : 0];
        first.reset();
        EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), &internals(*second).getEditorLookAndFeel());
        second.reset();

        const auto& now = juce::LookAndFeel::getDefaultLookAndFeel();
        EXPECT_EQ(dynamic_cast<const CorvaneLookAndFeel*>(&now), nullptr) << "a closed window's look";
        // Windows without a look of their own draw with it.
        juce::Component plain;
        EXPECT_EQ(&plain.getLookAndFeel(), &now);
    }
}

TEST(DefaultLookClaim, TheDefaultGoesToTheNewestOpenClaimOrToJucesOwn)
{
    juce::LookAndFeel_V4 looks[3];
    const auto isDefault = [](const juce::LookAndFeel* look) {
        return &juce::LookAndFeel::getDefaultLookAndFeel() == look;
    };

    // Opened a, b, c; closed b (not the default), c (to a), a (to JUCE's own).
    auto a = std::make_unique<DefaultLookClaim>(looks[0]);
    auto b = std::make_unique<DefaultLookClaim>(looks[1]);
    auto c = std::make_unique<DefaultLookClaim>(looks[2]);
    EXPECT_TRUE(isDefault(&looks[2]));
    b.reset();
    EXPECT_TRUE(isDefault(&looks[2]));
    c.reset();
    EXPECT_TRUE(isDefault(&looks[0]));
    a->release();
    a->release();
    EXPECT_FALSE(isDefault(&looks[0]) || isDefault(&looks[1]) || isDefault(&looks[2]));
}

// Every dialog the editor shows, at the editor's default size, its longest
// texts included: each line of each text shows whole at its font.
TEST_F(MainEditorTest, EveryDialogShowsItsWholeText)
{
    addGateOn("Kick", 71, processor->getSlotIndex(), 0);
    auto editor = openEditor();
    editor->pollAssignedRows();
    Mouse mouse;
    auto& toolbar = internals(*editor).getToolbar();

    const struct
    {
        const char* dialog;
        std::function<juce::Component*()> open;
    } cases[] = {
        { "Claim tracks",
          [&]() -> juce::Component* {
              mouse.clickCentreOf(internals(toolbar).getClaimButton());
              return getOpenConfirmDialogs().getLast().getComponent();
          } },
        { "Release tracks",
          [&]() -> juce::Component* {
              mouse.clickCentreOf(internals(toolbar).getReleaseButton());
              return getOpenConfirmDialogs().getLast().getComponent();
          } },
        { "Release Kick",
          [&]() -> juce::Component* {
              internals(*editor).getGrid().getPanel().onReleaseRow(1);
              return getOpenConfirmDialogs().getLast().getComponent();
          } },
        { "About",
          [&]() -> juce::Component* {
              editor->showAboutDialog();
              return internals(*editor).getAboutDialog().getComponent();
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.dialog);
        auto* dialog = c.open();
        ASSERT_NE(dialog, nullptr);
        pumpMessages(5);
        expectEveryTextFits(*dialog);
        saveRendered(snapshotOf(*editor), std::string("dialogs/") + c.dialog + ".png");
        dialog->exitModalState(0);
        pumpMessages(10);
    }
}
