#include "LookTestSupport.h"

#include "look/MenuBarKeys.h"
#include "look/NoKeyTextButton.h"
#include "look/WordmarkComponent.h"
#include "support/JuceTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Bounds of the pixels that are not transparent, in `area`.
juce::Rectangle<int> drawnBounds(const juce::Image& image, juce::Rectangle<int> area)
{
    int left = area.getRight(), top = area.getBottom(), right = area.getX(), bottom = area.getY();
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt(x, y).getAlpha() > 16)
            {
                left = std::min(left, x);
                right = std::max(right, x + 1);
                top = std::min(top, y);
                bottom = std::max(bottom, y + 1);
            }
    return left < right ? juce::Rectangle<int>(left, top, right - left, bottom - top) : juce::Rectangle<int>();
}
} // namespace

TEST(NoKeyTextButton, ClicksNeverTakeTheFocusAndKeysNeverClick)
{
    // A plain text button shows what the test would catch: it takes the focus
    // when clicked, and Return then clicks it again.
    for (const bool plain : { true, false })
    {
        SCOPED_TRACE(plain ? "juce::TextButton" : "NoKeyTextButton");
        TestEditor editor(200, 100);
        std::unique_ptr<juce::TextButton> button =
            plain ? std::make_unique<juce::TextButton>() : std::make_unique<NoKeyTextButton>();
        int clicks = 0;
        button->onClick = [&clicks] { ++clicks; };
        button->setBounds(20, 20, 80, 28);
        editor.addAndMakeVisible(*button);

        clickCentreOf(*button);
        EXPECT_EQ(clicks, 1);
        EXPECT_EQ(button->hasKeyboardFocus(false), plain);

        pressKey(editor, juce::KeyPress(juce::KeyPress::returnKey));
        pressKey(editor, juce::KeyPress(juce::KeyPress::spaceKey));
        pumpMessages(50);
        EXPECT_EQ(clicks > 1, plain);

        if (! plain)
        {
            // Even a key handed to the button itself is passed on.
            auto& asComponent = static_cast<juce::Component&>(*button);
            EXPECT_FALSE(asComponent.keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
            EXPECT_FALSE(asComponent.keyStateChanged(true));
            pumpMessages(20);
            EXPECT_EQ(clicks, 1);
        }
    }
}

TEST(NoKeyTextButton, AButtonDeletedByItsClickCallsNoMoreHooks)
{
    TestEditor editor(200, 100);
    auto button = std::make_unique<NoKeyTextButton>();
    int downs = 0, ups = 0;
    button->onMouseDown = [&downs](const juce::MouseEvent&) { ++downs; };
    button->onMouseUp = [&ups](const juce::MouseEvent&) { ++ups; };
    button->setBounds(20, 20, 80, 28);
    editor.addAndMakeVisible(*button);

    // Hooks around a click that keeps the button.
    clickCentreOf(*button);
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ups, 1);

    button->onClick = [&button] { button.reset(); };
    clickAt(editor, { 60, 34 });
    EXPECT_EQ(button, nullptr);
    EXPECT_EQ(downs, 2);
    EXPECT_EQ(ups, 1);
}

TEST(MenuBarKeys, ConsumesNoKeyAndDetachesSafely)
{
    CorvaneHost::MenuBarKeys unattached;
    unattached.detach(); // attached to nothing: nothing happens

    TestEditor editor(200, 100);
    {
        CorvaneHost::MenuBarKeys keys;
        keys.attachTo(editor);
        EXPECT_FALSE(pressKey(editor, juce::KeyPress('a')));
        EXPECT_FALSE(pressKey(editor, juce::KeyPress(juce::KeyPress::escapeKey)));
        // Goes while attached: it takes itself off the editor.
    }
    EXPECT_FALSE(pressKey(editor, juce::KeyPress('a')));

    CorvaneHost::MenuBarKeys keys;
    {
        juce::Component gone;
        keys.attachTo(gone);
    }
    keys.detach(); // the component went first: only the reference is emptied
    keys.detach();
}

TEST(Wordmark, TheWordmarkTakesTheLeftThreeQuartersAndTheLogoTheRest)
{
    WordmarkComponent wordmark;
    wordmark.setSize(240, 28);
    EXPECT_EQ(wordmark.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::PointingHandCursor));

    const auto layout = wordmark.layoutFor(240, 28);
    EXPECT_EQ(layout.wordmarkArea, juce::Rectangle<int>(0, 0, 177, 28));
    EXPECT_EQ(layout.logoArea, juce::Rectangle<int>(183, 0, 57, 28));
    EXPECT_TRUE(layout.versionArea.isEmpty());

    const auto image = wordmark.createComponentSnapshot(wordmark.getLocalBounds(), true, 1.0f);
    // 381 x 32 scaled into 177 x 28: 177 x 15, left-aligned, centred vertically.
    const auto mark = drawnBounds(image, layout.wordmarkArea);
    EXPECT_LE(mark.getX(), 1);
    EXPECT_GE(mark.getRight(), 160);
    EXPECT_LE(mark.getRight(), 177);
    EXPECT_GE(mark.getY(), 6);
    EXPECT_LE(mark.getBottom(), 22);
    // The maker's mark, drawn for this area, centred in it.
    const auto logo = drawnBounds(image, layout.logoArea);
    EXPECT_GE(logo.getX(), 183);
    EXPECT_LE(logo.getRight(), 240);
    EXPECT_NEAR(logo.getCentreX(), 183 + 57 / 2, 2);

    // Nothing to draw at width 0.
    wordmark.setSize(0, 28);
    const auto empty = wordmark.layoutFor(0, 28);
    EXPECT_TRUE(empty.wordmarkArea.isEmpty() && empty.logoArea.isEmpty());
}

TEST(Wordmark, TheVersionFollowsTheWordmarkWhenThereIsRoom)
{
    TestEditor header(280, 44, false);
    WordmarkComponent wordmark;
    wordmark.versionText = "v1.0.0";
    wordmark.setBounds(24, 8, 240, 28);
    header.addAndMakeVisible(wordmark);

    const auto layout = wordmark.layoutFor(240, 28);
    ASSERT_FALSE(layout.versionArea.isEmpty());
    EXPECT_LT(layout.wordmarkArea.getWidth(), 177);
    EXPECT_GE(layout.versionArea.getX(), layout.wordmarkArea.getRight() - 20);
    EXPECT_LE(layout.versionArea.getRight(), 177);

    const auto image = snapshotOf(header);
    saveRendered(image, "wordmark.png");
    // Some faint text where the version goes.
    bool drawn = false;
    const auto area = layout.versionArea.translated(24, 8);
    for (int y = area.getY(); y < area.getBottom() && ! drawn; ++y)
        for (int x = area.getX(); x < area.getRight() && ! drawn; ++x)
            drawn = image.getPixelAt(x, y) != header.lookAndFeel.backgroundColour;
    EXPECT_TRUE(drawn);

    // Too narrow for both: the version is left out.
    EXPECT_TRUE(wordmark.layoutFor(140, 28).versionArea.isEmpty());
}

// The header is 28 px high: the maker's logo there is the mark drawn for
// that size, shown pixel for pixel, its name letters 7 px tall; the full logo,
// with its line of small text, is kept for areas that show it large enough.
TEST(Wordmark, TheMakersMarkIsDrawnForTheSizeItIsShownAt)
{
    TestEditor header(280, 44, false);
    WordmarkComponent wordmark;
    wordmark.setBounds(24, 8, 240, 28);
    header.addAndMakeVisible(wordmark);

    const auto& mark = wordmark.makerImageFor(28);
    ASSERT_TRUE(mark.isValid());
    EXPECT_EQ(mark.getBounds(), juce::Rectangle<int>(0, 0, 57, 28)) << "the header's logo area itself";
    EXPECT_EQ(wordmark.makerImageFor(150).getBounds(), juce::Rectangle<int>(0, 0, 300, 150));
    EXPECT_EQ(wordmark.makerImageFor(75).getHeight(), 150) << "half size and more: the full logo";

    const auto image = snapshotOf(header);
    saveRendered(image, "wordmark-header.png");
    const auto area = wordmark.layoutFor(240, 28).logoArea.translated(24, 8);
    const auto shown = image.getClippedImage(area);
    saveRendered(shown.rescaled(shown.getWidth() * 8, shown.getHeight() * 8, juce::Graphics::lowResamplingQuality),
                 "wordmark-maker-mark-x8.png");

    // Drawn unscaled: every pixel is the mark's over the background.
    const auto background = header.lookAndFeel.backgroundColour;
    int differing = 0;
    for (int y = 0; y < 28; ++y)
        for (int x = 0; x < 57; ++x)
            differing += isNear(shown.getPixelAt(x, y), composite(background, mark.getPixelAt(x, y)), 2) ? 0 : 1;
    EXPECT_EQ(differing, 0);

    // The name below the ring stands at least 7 rows tall.
    int nameRows = 0;
    for (int y = 17; y < 28; ++y)
    {
        bool lit = false;
        for (int x = 0; x < 57 && ! lit; ++x)
            lit = shown.getPixelAt(x, y).getBrightness() > 0.6f;
        nameRows += lit ? 1 : 0;
    }
    EXPECT_GE(nameRows, 7);
}

TEST(Wordmark, AClickCallsOnClick)
{
    TestEditor editor(300, 60);
    WordmarkComponent wordmark;
    wordmark.setBounds(10, 10, 240, 28);
    editor.addAndMakeVisible(wordmark);

    clickCentreOf(wordmark); // no onClick yet: nothing happens
    int clicks = 0;
    wordmark.onClick = [&clicks] { ++clicks; };
    clickAt(wordmark, { 200, 5 });
    EXPECT_EQ(clicks, 1);
}
