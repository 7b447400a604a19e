/*
 * Checks the options popup menu from both ends: buildOptionsMenu turns the processor into a menu,
 * and handleOptionsMenuResult carries a chosen id to an OptionsMenuTarget. Menus are flattened
 * into Shown records so a whole level can be compared with one expectation. Ids are fed either
 * through the fixture's target, whose tooltip and about callbacks only record calls, or through
 * targets built for a separate editor. The tests then read back the processor, the settings file
 * on disk, the shared slot, the look-and-feel and the host's notices. SetUp removes any stored
 * tooltip choice and TearDown clears the manual folder override, so each test starts from the same
 * disk state.
 */
#include "EditorTestSupport.h"

#include "look/AboutDialog.h"
#include "look/DesktopLinks.h"
#include "look/Theme.h"
#include "sequencer/editor/ColorSwatchItem.h"
#include "sequencer/editor/OptionsMenu.h"
#include "sequencer/editor/RenameWindow.h"
#include "shared/link/LinkNames.h"
#if ! defined(_WIN32)
#include "support/FakeOpener.h"
#endif

#include <gtest/gtest.h>

using namespace SequencerMenus;
namespace Ids = SequencerMenus::OptionsMenuIds;

namespace
{
// The two tests of what the menu opens stand in for the desktop's opener
// with FakeOpener: a script first on PATH, where the Linux opener looks for
// xdg-open. The Windows opener goes through the shell's registered handlers
// instead; windows/DesktopPlatformTests.cpp points those at a probe program
// and checks what each kind of file and address starts.
[[maybe_unused]] constexpr const char* kOpenerStandInOnLinuxOnly =
    "the stand-in opener is a script on PATH, which only Linux's opener uses; the Windows opener is checked with "
    "the shell's handlers in corvane_desktop_platform_tests";

// What a menu shows of one item.
struct Shown
{
    // The defaults describe an enabled, unticked plain item, so the expected lists below only
    // spell out what differs, as in { "Rename...", 7000 }.
    juce::String text;
    int id = 0;
    bool enabled = true;
    bool ticked = false;
    bool separator = false;
    bool submenu = false;

    // Every field takes part, so EXPECT_EQ on whole vectors fails on a wrong flag as well as on
    // wrong text or id.
    bool operator==(const Shown& o) const
    {
        return text == o.text && id == o.id && enabled == o.enabled && ticked == o.ticked && separator == o.separator
            && submenu == o.submenu;
    }
};

// gtest finds this PrintTo by argument-dependent lookup, so a failed vector comparison prints each
// item as {"text" id flags} instead of raw bytes.
void PrintTo(const Shown& s, std::ostream* os)
{
    *os << "{\"" << s.text << "\" " << s.id << (s.enabled ? "" : " disabled") << (s.ticked ? " ticked" : "")
        << (s.separator ? " separator" : "") << (s.submenu ? " submenu" : "") << "}";
}

// Walks one level only, since MenuItemIterator does not recurse by default; a submenu shows up as
// a single entry with submenu set, and its contents are read through submenuOf.
std::vector<Shown> itemsOf(const juce::PopupMenu& menu)
{
    std::vector<Shown> items;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        items.push_back(
            { item.text, item.itemID, item.isEnabled, item.isTicked, item.isSeparator, item.subMenu != nullptr });
    }
    return items;
}

// Returns the first item with this text that also has a submenu, so a plain item of the same text
// is passed over. With no match it records a non-fatal failure and returns a static empty menu, so
// the caller's own expectations fail instead of dereferencing null.
const juce::PopupMenu& submenuOf(const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().text == text && it.getItem().subMenu != nullptr)
            return *it.getItem().subMenu;
    ADD_FAILURE() << "no submenu " << text;
    static const juce::PopupMenu none;
    return none;
}

// Texts of the ticked items on this level; an empty array when nothing is ticked.
juce::StringArray tickedTexts(const juce::PopupMenu& menu)
{
    juce::StringArray ticked;
    for (const auto& item : itemsOf(menu))
        if (item.ticked)
            ticked.add(item.text);
    return ticked;
}

struct OptionsMenuTest : EditorTest
{
    // Each value the tooltip callback received, in call order.
    juce::Array<bool> tooltipCalls;
    int aboutCalls = 0;

    void SetUp() override
    {
        EditorTest::SetUp();
        // Saving after the removal makes "tooltips" absent on disk, which storedSetting reports as
        // "<absent>".
        processor->getSettings().getFile().removeValue("tooltips");
        processor->getSettings().save();
    }

    void TearDown() override
    {
        // Undoes the folder override set by the manual test, so later tests see the default manual
        // path.
        CorvaneMainEditorTestAccess::setManualFolder({});
        EditorTest::TearDown();
    }

    // Tooltip and about choices are only counted here. Rename opens the real window on the given
    // editor, which is reached through a SafePointer.
    OptionsMenuTarget target(juce::Component& forEditor, CorvaneLookAndFeel& look)
    {
        juce::Component::SafePointer<juce::Component> safeEditor(&forEditor);
        return { &forEditor,
                 processor.get(),
                 &look,
                 [this](bool on) { tooltipCalls.add(on); },
                 [this] { ++aboutCalls; },
                 [this, safeEditor] { openRenameWindow(*safeEditor, *processor); } };
    }

    // The fixture's own editor and its look.
    OptionsMenuTarget target() { return target(*editor, editor->lookAndFeel); }

    // Acts as if the id had been picked from a menu shown for the fixture's editor.
    void choose(int id) { handleOptionsMenuResult(target(), id); }

    // The settings file as it is on disk now.
    juce::String storedSetting(const juce::String& key)
    {
        // Parses the file itself rather than the in-memory settings, so a value counts only once
        // it has been saved. Returns "<no file>" when parsing fails, "<absent>" when no child is
        // named key, and otherwise that child's val attribute.
        const auto stored = juce::XmlDocument::parse(processor->getSettings().getFile().getFile());
        if (stored == nullptr)
            return "<no file>";
        for (const auto* value : stored->getChildIterator())
            if (value->getStringAttribute("name") == key)
                return value->getStringAttribute("val");
        return "<absent>";
    }
};
} // namespace

TEST_F(OptionsMenuTest, ListsItsItemsInOrder)
{
    processor->setSequencerName("Drums");
    const auto menu = buildOptionsMenu(*processor);

    // Separators are empty items with the separator flag. The sequencer's name appears as a
    // disabled item with id -1. Manual is enabled only if the file exists at manualFilePath, so
    // this list holds on machines with and without the manual installed.
    const std::vector<Shown> expected {
        { "Anti-click Fade", 0, true, false, false, true },
        { "", 0, true, false, true, false },
        { "Tooltips", 0, true, false, false, true },
        { "", 0, true, false, true, false },
        { "Drums", -1, false, false, false, false },
        { "Rename...", 7000 },
        { "Background Color", 0, true, false, false, true },
        { "", 0, true, false, true, false },
        { "Upgrade to Corvane...", 10001 },
        { "Manual", 10002, juce::File(manualFilePath()).existsAsFile() },
        { "About...", 10000 },
    };
    EXPECT_EQ(itemsOf(menu), expected);

    // The fade is 64 samples by default.
    const std::vector<Shown> fades {
        { "0 samples", 2000 },
        { "2 samples", 2001 },
        { "4 samples", 2002 },
        { "8 samples", 2003 },
        { "16 samples", 2004 },
        { "32 samples", 2005 },
        { "64 samples", 2006, true, true },
        { "128 samples", 2007 },
        { "256 samples", 2008 },
    };
    // Asserted first, because the tick on "64 samples" below depends on this default.
    ASSERT_EQ(processor->getAntiClickFadeSamples(), 64);
    EXPECT_EQ(itemsOf(submenuOf(menu, "Anti-click Fade")), fades);
    // Neither tooltip item is ticked, because SetUp removed the stored choice.
    EXPECT_EQ(itemsOf(submenuOf(menu, "Tooltips")), (std::vector<Shown> { { "Enabled", 4000 }, { "Disabled", 4001 } }));
}

// Fade ids run from 2000 to 2008 over 0, 2, 4 … 256 samples. For example, 2003 picks 8. The cases
// skip around and end on 64, so each one moves away from the value the previous case left.
TEST_F(OptionsMenuTest, FadeItemsSetTheProcessorsFadeAndTickIt)
{
    const struct
    {
        int id;
        int samples;
    } cases[] = { { 2003, 8 }, { 2000, 0 }, { 2008, 256 }, { 2006, 64 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        choose(c.id);
        EXPECT_EQ(processor->getAntiClickFadeSamples(), c.samples);
        // Both the live value and the stored setting follow the choice.
        EXPECT_EQ(processor->getSettings().getAntiClickFadeSamples(), c.samples);
        // Exactly one item is ticked, and its text is built from the sample count, for example "8
        // samples".
        EXPECT_EQ(tickedTexts(submenuOf(buildOptionsMenu(*processor), "Anti-click Fade")),
                  juce::StringArray(juce::String(c.samples) + " samples"));
    }

    // A value no item names (from a hand-edited settings file) ticks none.
    processor->setAntiClickFadeSamples(50);
    EXPECT_TRUE(tickedTexts(submenuOf(buildOptionsMenu(*processor), "Anti-click Fade")).isEmpty());
    // None of these fade choices sends the host a state notice.
    EXPECT_EQ(host.stateNotices(), 0);
}

TEST_F(OptionsMenuTest, TooltipChoicesAreOnDiskAtOnce)
{
    EXPECT_TRUE(tickedTexts(submenuOf(buildOptionsMenu(*processor), "Tooltips")).isEmpty());
    EXPECT_EQ(storedSetting("tooltips"), "<absent>");

    choose(Ids::kTooltipsDisabled);
    EXPECT_EQ(storedSetting("tooltips"), "disabled");
    EXPECT_EQ(tickedTexts(submenuOf(buildOptionsMenu(*processor), "Tooltips")), juce::StringArray("Disabled"));

    choose(Ids::kTooltipsEnabled);
    EXPECT_EQ(storedSetting("tooltips"), "enabled");
    EXPECT_EQ(tickedTexts(submenuOf(buildOptionsMenu(*processor), "Tooltips")), juce::StringArray("Enabled"));

    // The callback saw false and then true, in the order the choices were made.
    EXPECT_EQ(tooltipCalls, juce::Array<bool>(false, true));
}

TEST_F(OptionsMenuTest, ColourSwatchesReachTheProcessorTheSlotAndTheLook)
{
    const auto itemsBefore = itemsOf(submenuOf(buildOptionsMenu(*processor), "Background Color"));
    // One swatch item per palette entry.
    ASSERT_EQ(itemsBefore.size(), sequencerColourPalette.size());
    for (std::size_t i = 0; i < itemsBefore.size(); ++i)
    {
        // Ids run from 8000 upward by palette index. Each text is the low 24 bits of the ARGB word
        // as six upper-case hex digits, with alpha dropped, so entry 0 reads "1D1D1E".
        EXPECT_EQ(itemsBefore[i].id, 8000 + static_cast<int>(i));
        EXPECT_EQ(itemsBefore[i].text,
                  juce::String::toHexString(static_cast<int>(sequencerColourPalette[i] & 0xffffffu))
                      .paddedLeft('0', 6)
                      .toUpperCase());
    }
    EXPECT_EQ(itemsBefore[0].text, "1D1D1E");

    // Collects the colours of the swatch components that mark themselves selected; exactly one
    // should match the processor's colour.
    const auto selectedSwatches = [&] {
        juce::Array<std::uint32_t> selected;
        const auto menu = buildOptionsMenu(*processor);
        for (juce::PopupMenu::MenuItemIterator it(submenuOf(menu, "Background Color")); it.next();)
            if (auto* swatch = dynamic_cast<ColorSwatchItem*>(it.getItem().customComponent.get()))
                if (swatch->isSelected())
                    selected.add(internals(*swatch).getColour());
        return selected;
    };
    EXPECT_EQ(selectedSwatches(), juce::Array<std::uint32_t>(processor->getSequencerColour()));

    // Id 8003 is palette index 3. It must reach the processor, the shared slot's colour word, the
    // editor's look and the selected swatch.
    choose(8003);
    EXPECT_EQ(processor->getSequencerColour(), 0xff3b0d0du);
    EXPECT_EQ(linkLoad(slotOf(*processor).colour), 0xff3b0d0du);
    EXPECT_EQ(editor->lookAndFeel.backgroundColour, juce::Colour(0xff3b0d0du));
    EXPECT_EQ(selectedSwatches(), juce::Array<std::uint32_t>(0xff3b0d0du));
    EXPECT_EQ(host.stateNotices(), 1) << "the saved colour changed";

    // Choosing the colour already in use adds no notice; the count stays at 1.
    choose(8003);
    EXPECT_EQ(host.stateNotices(), 1) << "the colour it has, chosen again";
}

TEST_F(OptionsMenuTest, AClickOnASwatchInTheShownMenuColoursTheEditor)
{
    // The menu opens inside the window: without a window manager the virtual
    // display lacks the window types a menu window of its own asks for.
    auto menu = submenuOf(buildOptionsMenu(*processor), "Background Color");
    menu.setLookAndFeel(&editor->lookAndFeel);
    const auto chosenTarget = target();
    // The result handler gets its own copy of the target, because the menu answers asynchronously
    // after this statement returns.
    menu.showMenuAsync(juce::PopupMenu::Options()
                           .withParentComponent(editor.get())
                           .withTargetScreenArea(editor->getScreenBounds().withSize(1, 1)),
                       [chosenTarget](int result) { handleOptionsMenuResult(chosenTarget, result); });

    std::vector<ColorSwatchItem*> swatches;
    // Searches the editor's whole tree recursively, because the menu window is a child of the
    // editor and the swatches sit inside it.
    const std::function<void(juce::Component&)> collect = [&](juce::Component& c) {
        if (auto* swatch = dynamic_cast<ColorSwatchItem*>(&c))
            swatches.push_back(swatch);
        for (auto* child : c.getChildren())
            collect(*child);
    };
    // Waits until all swatches exist and the first is on screen. The extra 100 ms lets the menu
    // finish opening before it is captured.
    ASSERT_TRUE(pumpUntil([&] {
        swatches.clear();
        collect(*editor);
        return swatches.size() == sequencerColourPalette.size() && swatches.front()->isShowing();
    }));
    pumpMessages(100);

    juce::Component* window = nullptr;
    // Finds the menu window by its component name; if several children carry that name, the last
    // one wins.
    for (auto* child : editor->getChildren())
        if (child->getName() == "menu")
            window = child;
    ASSERT_NE(window, nullptr);
    saveRendered(snapshotOf(*window), "options-menu/background-colours.png");

    const auto swatch = swatches[5];
    const auto centre = swatch->getLocalBounds().getCentre();
    // A point near the swatch's left end, on its centre row, must already show the palette colour.
    EXPECT_TRUE(isNear(snapshotOf(*swatch).getPixelAt(10, centre.y), juce::Colour(sequencerColourPalette[5])));

    // The menu follows the display's own pointer, highlights what it is over,
    // and takes a release as a choice only a little after it opened.
    const auto pointerBefore = juce::Desktop::getMousePosition();
    // The ScopeGuard puts the real pointer back even when an ASSERT returns early.
    const juce::ScopeGuard restorePointer { [pointerBefore] { juce::Desktop::setMousePosition(pointerBefore); } };
    // Both the desktop pointer and the synthetic Mouse go to the swatch centre. The 300 ms pause
    // lets the menu highlight the item, and the 60 ms hold separates press from release.
    juce::Desktop::setMousePosition(swatch->localPointToGlobal(centre));
    Mouse mouse;
    mouse.moveTo(*swatch, centre);
    pumpMessages(300);
    mouse.press(*swatch, centre);
    pumpMessages(60);
    mouse.release(*swatch, centre);
    // pumpUntil, because the choice arrives through the asynchronous result handler.
    EXPECT_TRUE(pumpUntil([&] { return processor->getSequencerColour() == sequencerColourPalette[5]; }));
    EXPECT_EQ(editor->lookAndFeel.backgroundColour, juce::Colour(sequencerColourPalette[5]));
}

TEST_F(OptionsMenuTest, SwatchesDrawTheirColourAndATickWhenSelected)
{
    for (const bool selected : { false, true })
    {
        ColorSwatchItem item(0xff3b0d0du, selected);
        int w = 0, h = 0;
        // Every swatch asks for 120 by 20 pixels.
        item.getIdealSize(w, h);
        EXPECT_EQ(w, 120);
        EXPECT_EQ(h, 20);
        item.setSize(w, h);

        juce::Image image(juce::Image::ARGB, w, h, true);
        {
            juce::Graphics g(image);
            // Filling with the panel colour first lets pixels outside the swatch be compared
            // against it.
            g.fillAll(Theme::panelBackground);
            item.paintEntireComponent(g, false);
        }
        saveRendered(image, selected ? "options-menu/swatch-selected.png" : "options-menu/swatch.png");

        // x = 1 is margin, while x = 12 and x = 108 fall inside the fill near either end.
        EXPECT_PIXEL(image, 1, 10, Theme::panelBackground); // outside the swatch
        EXPECT_PIXEL(image, 12, 10, juce::Colour(0xff3b0d0du));
        EXPECT_PIXEL(image, 108, 10, juce::Colour(0xff3b0d0du));
        int whitish = 0;
        // Counts bright pixels in a 20 by 12 block at the centre. More than 4 counts as a drawn
        // tick, and the unselected swatch must stay at or below that.
        for (int x = 50; x < 70; ++x)
            for (int y = 4; y < 16; ++y)
                whitish += image.getPixelAt(x, y).getBrightness() > 0.7f ? 1 : 0;
        EXPECT_EQ(whitish > 4, selected) << whitish;
    }
}

TEST_F(OptionsMenuTest, RenameWindowRenamesOnlyOnOk)
{
    const struct
    {
        const char* what;
        const char* typed;
        const char* button;
        bool editorGoesFirst;
        const char* expected; // null: the name stays
    } cases[] = {
        { "OK", "Bass", "OK", false, "Bass" },
        { "OK on the same name", "Bass", "OK", false, nullptr },
        { "OK on an empty field", "", "OK", false, "Sequencer" },
        { "Cancel", "Other", "Cancel", false, nullptr },
        { "OK after the editor went", "Late", "OK", true, nullptr },
        { "OK once more", "Drums", "OK", false, "Drums" },
    };

    // Each case's "before" is whatever the previous case left. So "OK on the same name" retypes
    // the "Bass" set by the first case, and the last case restores "Drums". The table expects an
    // empty field to give "Sequencer".
    processor->setSequencerName("Drums");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto before = processor->getSequencerName();
        host.clear();
        // Each case gets its own editor, so the "editor went" case can destroy it while the window
        // is still open.
        auto ownEditor = std::make_unique<TestEditor>(940, 600, false);
        handleOptionsMenuResult(target(*ownEditor, ownEditor->lookAndFeel), Ids::kRename);

        // The rename window is taken to be the topmost modal component.
        auto* window =
            dynamic_cast<juce::AlertWindow*>(juce::ModalComponentManager::getInstance()->getModalComponent(0));
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->getName(), "Rename");
        auto* field = window->getTextEditor("name");
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->getText(), processor->getSequencerName());
        field->setText(c.typed);

        // With the editor gone before the click, OK must leave the name as it was.
        if (c.editorGoesFirst)
            ownEditor.reset();

        juce::Component::SafePointer<juce::AlertWindow> shown(window);
        // Clicks only the button whose text matches the case.
        for (auto* child : window->getChildren())
            if (auto* button = dynamic_cast<juce::Button*>(child);
                button != nullptr && button->getButtonText() == c.button)
                button->triggerClick();
        // The window deletes itself once answered, which nulls the SafePointer.
        ASSERT_TRUE(pumpUntil([&] { return shown == nullptr; }));

        EXPECT_EQ(processor->getSequencerName(), c.expected != nullptr ? juce::String(c.expected) : before);
        // In every case the shared slot's name mirrors the processor's.
        EXPECT_EQ(readSharedName(slotOf(*processor)), processor->getSequencerName());
        // The saved name changed: the host marks its project, so that a quit
        // asks to save it.
        EXPECT_EQ(host.stateNotices(), c.expected != nullptr ? 1 : 0);
    }
}

TEST_F(OptionsMenuTest, UpgradeManualAndAboutOpenWhatTheySay)
{
#if defined(_WIN32)
    GTEST_SKIP() << kOpenerStandInOnLinuxOnly;
#else
    FakeOpener opener;
    choose(Ids::kUpgrade);
    EXPECT_EQ(opener.argumentsAfter(1), (fullEditionPageUrl().toString(false) + "\nend\n").toStdString());

    juce::Component::SafePointer<AboutDialog> about;
    // This target has its own about callback that opens the real dialog. The tooltip callback is
    // null and rename is left default, because only kAbout is sent.
    const auto withAbout = OptionsMenuTarget { editor.get(), processor.get(), &editor->lookAndFeel, nullptr,
                                               [&] { about = openAboutDialog(*editor); } };
    handleOptionsMenuResult(withAbout, Ids::kAbout);
    ASSERT_NE(about, nullptr);
    // The dialog sits inside the editor. deleteAndZero removes it so it does not outlive the test.
    EXPECT_EQ(about->getParentComponent(), editor.get());
    about.deleteAndZero();
#endif
}

TEST_F(OptionsMenuTest, TheManualIsOfferedOnlyWhenInstalled)
{
#if defined(_WIN32)
    GTEST_SKIP() << kOpenerStandInOnLinuxOnly;
#else
    // The system's folder: fixed, never from the environment.
    EXPECT_EQ(manualFilePath().getFullPathName(), "/usr/share/Velmora Audio/Corvane Free/Corvane Manual.pdf");

    FakeOpener opener;
    // The folder name contains a semicolon and "$(x)", so the path must reach the opener unchanged
    // as one argument; the check at the end compares the full path.
    const auto folder = opener.folder.getChildFile("share; $(x)/Velmora Audio/Corvane Free");
    CorvaneMainEditorTestAccess::setManualFolder(folder);
    const auto manual = folder.getChildFile("Corvane Manual.pdf");
    // Returns the Manual item, or a default Shown, which is enabled, when the item is missing; a
    // missing item therefore also fails the "disabled" expectations.
    const auto manualItem = [&] {
        for (const auto& item : itemsOf(buildOptionsMenu(*processor)))
            if (item.id == Ids::kManual)
                return item;
        return Shown {};
    };

    // Missing, and a folder of that name: disabled, and a late answer opens nothing.
    EXPECT_FALSE(manualItem().enabled);
    // A directory under the manual's name is not a file, so the item stays disabled.
    ASSERT_TRUE(manual.createDirectory());
    EXPECT_FALSE(manualItem().enabled);
    // Choosing the item anyway, then pumping for 200 ms, gives any delayed open time to happen;
    // there must be no run.
    choose(Ids::kManual);
    pumpMessages(200);
    EXPECT_EQ(opener.countRuns(), 0);

    ASSERT_TRUE(manual.deleteRecursively());
    // Once a real file stands there, the item is enabled and the choice passes its full path.
    ASSERT_TRUE(manual.replaceWithText("%PDF-1.4\n"));
    EXPECT_TRUE(manualItem().enabled);
    choose(Ids::kManual);
    EXPECT_EQ(opener.argumentsAfter(1), (manual.getFullPathName() + "\nend\n").toStdString());
#endif
}

TEST_F(OptionsMenuTest, NothingHappensOnceTheEditorWentOrTheMenuWasDismissed)
{
    auto gone = std::make_unique<TestEditor>(940, 600, false);
    // The target is built while its editor exists, and the editor is destroyed before any id is
    // sent, so every one of these choices must be ignored.
    const auto late = target(*gone, gone->lookAndFeel);
    gone.reset();

    const auto colour = processor->getSequencerColour();
    const auto fade = processor->getAntiClickFadeSamples();
    for (const int id : { 8003, 2000, Ids::kTooltipsEnabled, Ids::kRename, Ids::kAbout })
        handleOptionsMenuResult(late, id);
    // Id 0 is what a dismissed menu reports; even with a live target it must change nothing.
    choose(0);

    EXPECT_EQ(processor->getSequencerColour(), colour);
    EXPECT_EQ(processor->getAntiClickFadeSamples(), fade);
    EXPECT_EQ(storedSetting("tooltips"), "<absent>");
    EXPECT_TRUE(tooltipCalls.isEmpty());
    EXPECT_EQ(aboutCalls, 0);
    // No rename window was left open.
    EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}
