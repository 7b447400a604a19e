/*
 * Tests the look and feel's drawing and metrics: button colours per state, button and label fonts,
 * popup menu sizes and marks, tooltip boxes, and bipolar slider fills. Rendered tests add
 * components to a TestEditor, snapshot it, and compare single pixels with Theme colours composited
 * over what lies beneath. Metric tests call the look-and-feel methods on a standalone instance and
 * compare the returned fonts or rectangles.
 */
#include "LookTestSupport.h"

#include "look/NoKeyTextButton.h"
#include "look/Theme.h"
#include "support/JuceTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// True when some pixel of `area` is within `tolerance` of `colour`.
bool containsColour(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 6)
{
    // Scans row by row and stops at the first match. An empty area gives false.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (isNear(image.getPixelAt(x, y), colour, tolerance))
                return true;
    return false;
}

// True when every pixel of `area` is within a small tolerance of `colour`.
bool isUniform(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    // Stops at the first pixel off the colour. An empty area counts as uniform.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (! isNear(image.getPixelAt(x, y), colour))
                return false;
    return true;
}

// The open menu window is found among the parent's direct children by the name "menu", and only
// while it is showing.
juce::Component* findMenuIn(juce::Component& parent)
{
    for (auto* child : parent.getChildren())
        if (child->getName() == "menu" && child->isShowing())
            return child;
    return nullptr;
}

std::vector<juce::Component*> childrenTopToBottom(juce::Component& parent)
{
    std::vector<juce::Component*> children(parent.getChildren().begin(), parent.getChildren().end());
    // Sorted by top edge only. std::sort is not stable, so children with equal y come out in no
    // set order.
    std::sort(children.begin(), children.end(), [](auto* a, auto* b) { return a->getY() < b->getY(); });
    return children;
}
} // namespace

// Eight 60-wide buttons, 67 apart from x 10: the last starts at 10 + 7 * 67 = 479 and ends at 539,
// inside the 560-wide editor.
TEST(LookAndFeelButtons, FillOutlineAndTextFollowTheState)
{
    TestEditor editor(560, 60, false);
    const auto background = editor.lookAndFeel.backgroundColour;

    struct Case
    {
        const char* label;
        std::function<void(NoKeyTextButton&)> setUp;
        juce::Colour fill;
        juce::Colour outline;
        juce::Colour text;
    };
    const Case cases[] = {
        { "Normal", [](auto&) {}, Theme::controlFill, Theme::outline, Theme::textSecondary },
        { "Panel", [](auto& b) { b.setColour(juce::TextButton::buttonColourId, Theme::panelBackground); },
          Theme::panelBackground, Theme::outline, Theme::textSecondary },
        { "Hover", [](auto& b) { b.setState(juce::Button::buttonOver); }, Theme::hoverFill, Theme::outline,
          Theme::textSecondary },
        { "Down", [](auto& b) { b.setState(juce::Button::buttonDown); }, Theme::pressedFill, Theme::outline,
          Theme::textSecondary },
        { "On", [](auto& b) { b.setToggleState(true, juce::dontSendNotification); }, Theme::accentFill,
          Theme::accentOutline, Theme::accent },
        { "On down",
          [](auto& b) {
              b.setToggleState(true, juce::dontSendNotification);
              b.setState(juce::Button::buttonDown);
          },
          Theme::accentFill, Theme::accentOutline, Theme::accent },
        { "On off",
          [](auto& b) {
              b.setToggleState(true, juce::dontSendNotification);
              // A toggled-on button keeps its accent fill, outline and text when disabled. Only
              // the untoggled disabled button fades its text.
              b.setEnabled(false);
          },
          Theme::accentFill, Theme::accentOutline, Theme::accent },
        { "Off", [](auto& b) { b.setEnabled(false); }, Theme::controlFill, Theme::outline,
          Theme::textSecondary.withAlpha(static_cast<juce::uint8>(0x60)) },
    };

    std::vector<std::unique_ptr<NoKeyTextButton>> buttons;
    int x = 10;
    for (const auto& c : cases)
    {
        auto button = std::make_unique<NoKeyTextButton>();
        button->setButtonText(c.label);
        button->setBounds(x, 16, 60, 28);
        editor.addAndMakeVisible(*button);
        c.setUp(*button); // after adding, which sets the state from the mouse
        buttons.push_back(std::move(button));
        x += 67;
    }

    const auto image = snapshotOf(editor);
    saveRendered(image, "buttons.png");

    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(cases[i].label);
        const auto bounds = buttons[i]->getBounds();
        // Colours are layered as drawn: fill over the background, then outline and text over the
        // fill.
        const auto fill = composite(background, cases[i].fill);
        // Six in and three down is inside the fill, clear of the outline and rounded corners.
        EXPECT_PIXEL(image, bounds.getX() + 6, bounds.getY() + 3, fill);
        // The centre of the top row is on the outline.
        EXPECT_PIXEL(image, bounds.getCentreX(), bounds.getY(), composite(fill, cases[i].outline));
        // Text colour is searched anywhere in the button's middle, since glyph pixels sit at
        // unknown places.
        EXPECT_TRUE(containsColour(image, bounds.reduced(6, 8), composite(fill, cases[i].text)));
    }
}

TEST(LookAndFeelButtons, TextSizeFollowsTheHeightBetween10And11)
{
    CorvaneLookAndFeel look;
    NoKeyTextButton button;
    const struct
    {
        int height;
        float size;
    } cases[] = { { 16, 10.0f }, { 18, 10.0f }, { 20, 11.0f }, { 40, 11.0f } };
    for (const auto& c : cases)
    {
        const auto font = look.getTextButtonFont(button, c.height);
        EXPECT_NEAR(font.getHeightInPoints(), c.size, 0.01f) << c.height;
        EXPECT_EQ(font.getTypefaceStyle(), "Semi Bold");
    }
}

TEST(LookAndFeelLabels, LabelsUseInterAtTheirFontSizePropertyWhateverFontTheyWereGiven)
{
    CorvaneLookAndFeel look;
    juce::Label label;
    // The label's own 20-point bold font is ignored by getLabelFont.
    label.setFont(juce::Font(20.0f, juce::Font::bold));

    auto font = look.getLabelFont(label);
    EXPECT_EQ(font.getTypefaceName(), "Inter");
    EXPECT_EQ(font.getTypefaceStyle(), "Regular");
    EXPECT_NEAR(font.getHeightInPoints(), 11.0f, 0.01f);

    // The "fontSize" property sets the size, and a "fontWeight" of 700 gives the bold style.
    label.getProperties().set("fontSize", 16);
    EXPECT_NEAR(look.getLabelFont(label).getHeightInPoints(), 16.0f, 0.01f);
    label.getProperties().set("fontWeight", 700);
    EXPECT_EQ(look.getLabelFont(label).getTypefaceStyle(), "Bold");

    // A slider's text box takes its size from the slider.
    juce::Slider slider(juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft);
    slider.getProperties().set("fontSize", 14);
    slider.setLookAndFeel(&look);
    // The slider's text box is its Label child. Its font size comes from the slider's "fontSize",
    // not from any property on the box.
    juce::Label* box = nullptr;
    for (auto* child : slider.getChildren())
        if (auto* asLabel = dynamic_cast<juce::Label*>(child))
            box = asLabel;
    ASSERT_NE(box, nullptr);
    EXPECT_NEAR(look.getLabelFont(*box).getHeightInPoints(), 14.0f, 0.01f);
    slider.setLookAndFeel(nullptr);
}

TEST(LookAndFeelMenus, ItemSizesHighlightTicksAndArrows)
{
    TestEditor editor(300, 260);
    enum
    {
        aboutId = 1,
        tickedId = 2,
        disabledTickedId = 3,
        shortcutId = 4
    };

    juce::PopupMenu subMenu;
    subMenu.addItem(10, "Inside");
    juce::PopupMenu menu;
    // The look and feel is set on the menu itself, so the measuring and drawing checked below are
    // the editor's.
    menu.setLookAndFeel(&editor.lookAndFeel);
    menu.addSectionHeader("Section");
    menu.addItem(aboutId, "About...");
    menu.addSeparator();
    menu.addItem(tickedId, "Ticked", true, true);
    menu.addItem(disabledTickedId, "Disabled ticked", false, true);
    menu.addSubMenu("More", subMenu, false);
    juce::PopupMenu::Item withShortcut("With shortcut");
    withShortcut.itemID = shortcutId;
    withShortcut.shortcutKeyDescription = "Ctrl+R";
    // An item with a shortcut is the widest one, so it sets the window's width.
    menu.addItem(withShortcut);

    int chosen = -1;
    // The menu opens inside the window: without a window manager the virtual
    // display lacks the window types a menu window of its own asks for.
    menu.showMenuAsync(juce::PopupMenu::Options()
                           .withParentComponent(&editor)
                           .withTargetScreenArea(editor.getScreenBounds().withSize(1, 1))
                           .withInitiallySelectedItem(tickedId),
                       [&chosen](int result) { chosen = result; });
    // Waits for the asynchronously shown menu, then pumps 100 ms more so it is laid out and
    // painted before the snapshot.
    ASSERT_TRUE(pumpUntil([&] { return findMenuIn(editor) != nullptr; }));
    pumpMessages(100);
    auto* window = findMenuIn(editor);
    ASSERT_NE(window, nullptr);

    const auto image = snapshotOf(*window);
    saveRendered(image, "menu.png");

    const auto items = childrenTopToBottom(*window);
    // Seven rows top to bottom: header, About, separator, ticked, disabled ticked, More, and the
    // shortcut item.
    ASSERT_EQ(items.size(), 7u);
    const auto header = items[0]->getBounds(), about = items[1]->getBounds(), separator = items[2]->getBounds(),
               ticked = items[3]->getBounds(), disabledTicked = items[4]->getBounds(), more = items[5]->getBounds();

    // Sizes: a separator 9 high, items 26 high, inside a border of 4.
    EXPECT_EQ(about.getHeight(), 26);
    EXPECT_EQ(separator.getHeight(), 9);
    EXPECT_EQ(header.getY(), 4);
    // The widest item is measured with its shortcut; the window adds the border on both sides.
    const auto widthOf = [&](const juce::String& text) {
        int width = 0, height = 0;
        editor.lookAndFeel.getIdealPopupMenuItemSizeWithOptions(text, false, 30, width, height, {});
        EXPECT_EQ(height, 26);
        return width;
    };
    // An item's ideal width is its text width, rounded up, plus 56.
    EXPECT_EQ(widthOf("About..."),
              static_cast<int>(std::ceil(editor.lookAndFeel.getPopupMenuFont().getStringWidthFloat("About..."))) + 56);
    // The window is the widest item plus the 4-pixel border on each side. That item is measured
    // with its shortcut joined to the text by three spaces.
    EXPECT_EQ(window->getWidth(), 8 + widthOf("With shortcut   Ctrl+R"));
    int separatorWidth = 0, separatorHeight = 0;
    editor.lookAndFeel.getIdealPopupMenuItemSizeWithOptions("", true, 30, separatorWidth, separatorHeight, {});
    EXPECT_EQ(separatorWidth, 50);

    const auto panel = Theme::panelBackground;
    const auto highlight = composite(panel, Theme::accentFill);
    // The highlighted item is filled inside a 4-pixel inset; the others are not.
    EXPECT_PIXEL(image, ticked.getX() + 8, ticked.getCentreY(), highlight);
    EXPECT_PIXEL(image, ticked.getX() + 2, ticked.getCentreY(), panel);
    EXPECT_PIXEL(image, about.getX() + 8, about.getCentreY(), panel);

    // A tick on the enabled ticked item, none on the disabled one.
    const auto tickBox = [](juce::Rectangle<int> item) {
        // The tick column is 18 wide from 16 into the item, inset 4 at top and bottom.
        return juce::Rectangle<int>(item.getX() + 16, item.getY() + 4, 18, item.getHeight() - 8);
    };
    EXPECT_FALSE(isUniform(image, tickBox(ticked), highlight));
    EXPECT_TRUE(isUniform(image, tickBox(disabledTicked), panel));

    // The disabled sub-menu still shows its arrow, at the right end.
    const juce::Rectangle<int> arrowBox(more.getRight() - 16 - 14, more.getY() + 4, 14, more.getHeight() - 8);
    EXPECT_FALSE(isUniform(image, arrowBox, panel));

    // Dismissing the menu calls back with 0, which the test waits for.
    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE(pumpUntil([&] { return chosen >= 0; }));
    EXPECT_EQ(chosen, 0);
    menu.setLookAndFeel(nullptr);
}

TEST(LookAndFeelTooltips, BoxesWrapAt284AndStayInsideTheirArea)
{
    CorvaneLookAndFeel look;
    const juce::Rectangle<int> parent(0, 0, 1280, 1024);

    const auto shortBox = look.getTooltipBounds("Grid step", { 100, 100 }, parent);
    // A short tip is placed 20 pixels below the point it is shown at.
    EXPECT_EQ(shortBox.getPosition(), juce::Point<int>(100, 120));
    EXPECT_LT(shortBox.getWidth(), 100);

    // 24 repeats give one line far wider than the wrap width, so the box must wrap onto at least
    // two lines.
    const juce::String longText = juce::String::repeatedString("step ", 24); // about 600 pixels in one line
    const auto longBox = look.getTooltipBounds(longText, { 100, 100 }, parent);
    EXPECT_LE(longBox.getWidth(), 300);
    EXPECT_GE(longBox.getHeight(), shortBox.getHeight() * 2 - 16);

    // Near the bottom-right corner, the box is pushed back so it ends exactly on the area's right
    // and bottom edges.
    const auto low = look.getTooltipBounds(longText, { 1200, 1015 }, parent);
    EXPECT_EQ(low.getBottom(), 1024);
    EXPECT_EQ(low.getRight(), 1280);
}

TEST(LookAndFeelSliders, BipolarSlidersFillFromTheCentre)
{
    TestEditor editor(220, 70, false);
    juce::Slider above(juce::Slider::LinearBar, juce::Slider::NoTextBox);
    juce::Slider below(juce::Slider::LinearBar, juce::Slider::NoTextBox);
    for (auto* slider : { &above, &below })
    {
        slider->setRange(-1.0, 1.0);
        // The "bipolar" property makes the fill start at the slider's centre value, 0, instead of
        // at its minimum.
        slider->getProperties().set("bipolar", true);
        editor.addAndMakeVisible(*slider);
    }
    above.setValue(0.5);
    below.setValue(-0.5);
    above.setBounds(10, 10, 200, 20);
    below.setBounds(10, 40, 200, 20);

    const auto image = snapshotOf(editor);
    saveRendered(image, "bipolar-sliders.png");
    // The empty track is controlFill over the background, and the filled part is accentOutline
    // over that track.
    const auto empty = composite(editor.lookAndFeel.backgroundColour, Theme::controlFill);
    const auto filled = composite(empty, Theme::accentOutline);
    // Centre at x 110: 0.5 fills 110..160, -0.5 fills 60..110.
    EXPECT_PIXEL(image, 135, 20, filled);
    EXPECT_PIXEL(image, 85, 20, empty);
    EXPECT_PIXEL(image, 85, 50, filled);
    EXPECT_PIXEL(image, 135, 50, empty);
}
