// The whole sequencer editor drawn into images, with pixel probes of its
// background, header, toolbar and grid. The images are saved in
// rendered/editor of the build folder for a person to look at.

#include "EditorTestSupport.h"

#include "look/Theme.h"

#include <gtest/gtest.h>

namespace
{
constexpr std::uint32_t kSequencerColour = 0xff3b0d0du; // entry 3 of the palette

// How many pixels of `area` differ clearly from `background`.
int pixelsApartFrom(const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += isNear(image.getPixelAt(x, y), background, 24) ? 0 : 1;
    return count;
}

struct MainEditorRendering : MainEditorTest
{
    // Three gates on rows 0..2 and a fixed pattern: steps play rows 1, 2, 3
    // in turn, every fourth step is silent.
    void SetUp() override
    {
        MainEditorTest::SetUp();
        const int slot = processor->getSlotIndex();
        ASSERT_GE(slot, 0);
        processor->setSequencerColour(kSequencerColour);
        setParameter(*processor, "autoRandomize", 0.0f);
        addGateOn("Kick", 1, slot, 0);
        addGateOn("Snare", 2, slot, 1);
        addGateOn("Hat", 3, slot, 2);
        for (int step = 0; step < 16; ++step)
            processor->setStepRow(step, rowAt(step), "");
    }

    static int rowAt(int step) { return step % 4 == 3 ? 0 : step % 3 + 1; }

    // The centre of the grid cell of `step` on `line`, in the window at
    // 940 x 600 (the panel starts right of the 56 px labels and a 6 px gap).
    static juce::Point<int> cellCentre(int step, int line)
    {
        const float x = 72.0f + (static_cast<float>(step) + 0.5f) * 858.0f / 16.0f;
        const float y = 140.0f + (static_cast<float>(line) + 0.5f) * 430.0f / 4.0f;
        return { juce::roundToInt(x), juce::roundToInt(y) };
    }
};
} // namespace

TEST_F(MainEditorRendering, TheWholeWindowAt940By600)
{
    auto editor = openEditor(false);
    editor->pollAssignedRows();
    ASSERT_EQ(internals(internals(*editor).getGrid()).getRowList(), std::vector<int>({ 0, 1, 2, 3 }));
    ASSERT_EQ(editor->getBounds(), juce::Rectangle<int>(0, 0, 940, 600));
    EXPECT_FALSE(showsJuceBadge(*editor)) << "a badge covers the bottom right of the window";

    const auto image = snapshotOf(*editor);
    saveRendered(image, "editor/window-940x600.png");
    const juce::Colour background(kSequencerColour);

    // The sequencer's colour around everything, a faint outline at the edge.
    EXPECT_PIXEL(image, 5, 300, background);
    EXPECT_PIXEL(image, 935, 590, background);
    EXPECT_PIXEL(image, 0, 300, composite(background, juce::Colour(0x0fffffffu)));

    // Header: "Options" in the panel colour, the wordmark drawn, a separator
    // below the header and one below the toolbar, lighter than the background.
    EXPECT_PIXEL(image, 836, 29, Theme::panelBackground);
    EXPECT_GT(pixelsApartFrom(image, internals(*editor).getWordmark().getBounds(), background), 500);
    for (const int separator : { 48, 135 })
        EXPECT_GT(image.getPixelAt(5, separator).getBrightness(), image.getPixelAt(5, separator + 3).getBrightness())
            << "no separator at y " << separator;

    // Toolbar: "Randomize" idle, "Gaps" on (silent steps are included).
    auto& toolbar = internals(*editor).getToolbar();
    const auto randomize = editor->getLocalArea(&toolbar, internals(toolbar).getRandomizeButton().getBounds());
    EXPECT_PIXEL(image, randomize.getX() + 4, randomize.getCentreY(), composite(background, Theme::controlFill));
    const auto gaps = editor->getLocalArea(&toolbar, internals(*editor).getGapsButton().getBounds());
    EXPECT_PIXEL(image, gaps.getX() + 4, gaps.getCentreY(), composite(background, Theme::accentFill));

    // Grid: the cells that play, the silent steps on the silence line, the
    // cells that do not play, and the gates' names beside their lines.
    for (int step : { 0, 1, 2, 4, 9 })
    {
        const auto p = cellCentre(step, rowAt(step));
        EXPECT_PIXEL(image, p.x, p.y, Theme::cellBlue) << "step " << step;
    }
    for (int step : { 3, 7 })
    {
        const auto p = cellCentre(step, 0);
        EXPECT_PIXEL(image, p.x, p.y, Theme::cellDeepBlue) << "step " << step;
    }
    const auto idle = cellCentre(0, 2);
    EXPECT_PIXEL(image, idle.x, idle.y, composite(background, Theme::faintFill));
    EXPECT_GT(pixelsApartFrom(image, { 14, 180, 48, 30 }, background), 20) << "no name beside the first gate's line";
}

// For a person to look at: the About dialog over the window, and the window
// at a larger size.
TEST_F(MainEditorRendering, AboutAndALargerWindow)
{
    auto editor = openEditor(false);
    editor->pollAssignedRows();
    editor->showAboutDialog();
    saveRendered(snapshotOf(*editor), "editor/about-940x600.png");
    editor.reset();

    processor->getSettings().setEditorSize(1600, 1000);
    editor = openEditor(false);
    editor->pollAssignedRows();
    ASSERT_EQ(editor->getBounds(), juce::Rectangle<int>(0, 0, 1600, 1000));
    const auto image = snapshotOf(*editor);
    saveRendered(image, "editor/window-1600x1000.png");
    EXPECT_PIXEL(image, 5, 500, juce::Colour(kSequencerColour));
}

// A colour word from a saved project or a peer need not be opaque; the window
// is painted all the same, the colour over the theme's window background.
TEST_F(MainEditorRendering, AColourThatIsNotOpaqueStillPaintsTheWindow)
{
    processor->setSequencerColour(0x00ff0000u);
    auto editor = openEditor(false);
    const auto image = snapshotOf(*editor);
    EXPECT_PIXEL(image, 5, 300, Theme::windowBackground);
    processor->setSequencerColour(0x80ff0000u);
    internals(*editor).getEditorLookAndFeel().backgroundColour = juce::Colour(0x80ff0000u);
    EXPECT_PIXEL(snapshotOf(*editor), 5, 300, composite(Theme::windowBackground, juce::Colour(0x80ff0000u)));
}
