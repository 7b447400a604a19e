#include "GridTestSupport.h"
#include "support/SequencerModelTestAccess.h"

#include "look/Theme.h"

namespace
{
// The grid drawn into an image, probed at chosen points, and saved under
// rendered/grid of the build folder for a person to look at.
struct GridRendering : GridTest
{
    juce::Image image;

    void SetUp() override
    {
        GridTest::SetUp();
        addGateOnRow("Kick", 201, 0);  // line 1
        addGateOnRow("Snare", 202, 1); // line 2, excluded below
        addGateOnRow("Hat", 203, 2);   // line 3, its row locked below
        p->getPatternEdits().toggleRowExcluded(2);
        internals(model()).fields().rowLocks[3] = true;

        // Steps 0..6: a gate row, silence, the excluded row, the locked row, a
        // locked cell, a row with no line, the playhead column; then silence.
        for (const auto& [step, row] : { std::pair { 0, 1 }, { 1, 0 }, { 2, 2 }, { 3, 3 }, { 5, 5 }, { 6, 1 } })
            p->setStepRow(step, row, {});
        p->getPatternEdits().lockStepToRow(4, 1);
        internals(model()).fields().legatoMode = false;
        model().setCurrentStep(6);
        model().setPlaying(true);
        showShell();
    }

    void snapshot(const std::string& name)
    {
        image = snapshotOf(*shell);
        saveRendered(image, name);
    }

    juce::Colour background() const { return shell->lookAndFeel.backgroundColour; }

    // The pixel at a point of the panel, or of the label column.
    juce::Colour inPanel(juce::Point<float> at)
    {
        const auto p = shell->getLocalPoint(&panel(), at).toInt();
        return image.getPixelAt(p.x, p.y);
    }
    juce::Colour inLabels(juce::Point<int> at)
    {
        const auto p = shell->getLocalPoint(&labels(), at);
        return image.getPixelAt(p.x, p.y);
    }

    // Cell (step, line) and its top-left corner as the panel draws it.
    juce::Rectangle<float> cell(int step, int line)
    {
        const float cw = static_cast<float>(panel().getWidth()) / 16.0f;
        const float ch = static_cast<float>(panel().getHeight()) / static_cast<float>(panel().rowList.size());
        return { step * cw + 1.0f, line * ch + 1.0f, cw - 2.0f, ch - 2.0f };
    }
};

#define EXPECT_COLOUR(actual, expected, what)                                                                          \
    EXPECT_TRUE(isNear((actual), (expected))) << what << ": " << describe(actual) << ", expected " << describe(expected)

TEST_F(GridRendering, EachKindOfCell)
{
    snapshot("grid/cells.png");
    const auto bg = background();
    const auto centre = [&](int step, int line) { return inPanel(cell(step, line).getCentre()); };

    EXPECT_COLOUR(centre(0, 1), Theme::cellBlue, "a gate row's cell that plays");
    EXPECT_COLOUR(centre(0, 0), composite(bg, Theme::faintFill), "a cell that does not play");
    EXPECT_COLOUR(centre(1, 0), Theme::cellDeepBlue, "a silent step");
    EXPECT_COLOUR(centre(2, 2), composite(bg, juce::Colour(0x0fffffffu)), "an excluded row's cell");
    EXPECT_COLOUR(centre(5, 0), composite(bg, Theme::purple), "a row with no line, on the silence line");
    EXPECT_COLOUR(centre(4, 1), Theme::cellBlue, "a locked cell");

    // The locked cell's mark: a red square in its top-right corner.
    const auto locked = cell(4, 1);
    EXPECT_COLOUR(inPanel({ locked.getRight() - 3.0f, locked.getY() + 3.0f }), Theme::alertRed, "the lock mark");
    EXPECT_COLOUR(inPanel({ locked.getRight() - 3.0f, locked.getY() + 9.0f }), Theme::cellBlue, "below the mark");

    // A locked row's cell: muted red under faint hatching, in its upper and
    // its lower half alike.
    const auto lockedRow = cell(3, 3);
    for (const float y : { lockedRow.getY() + 8.0f, lockedRow.getBottom() - 8.0f })
    {
        int red = 0, hatched = 0;
        for (float x = lockedRow.getX() + 4.0f; x < lockedRow.getRight() - 4.0f; x += 1.0f)
        {
            const auto c = inPanel({ x, y });
            red += isNear(c, Theme::mutedRed) ? 1 : 0;
            hatched += c.getGreen() > Theme::mutedRed.getGreen() + 6 ? 1 : 0;
            EXPECT_GT(c.getRed(), c.getGreen() + 40) << "reddish at " << x << ", " << y;
        }
        EXPECT_GT(red, 0) << "at y " << y;
        EXPECT_GT(hatched, 0) << "at y " << y;
    }

    // The locked row's padlock in the label column.
    const auto line3 = labels().rowBounds(3);
    EXPECT_COLOUR(inLabels({ 9, line3.getCentreY() + 1 }), composite(bg, Theme::mutedRedText), "the padlock");
}

TEST_F(GridRendering, ThePlayheadColumnIsBrighter)
{
    snapshot("grid/playhead.png");
    const auto bg = background();
    const auto centre = [&](int step, int line) { return inPanel(cell(step, line).getCentre()); };

    EXPECT_COLOUR(centre(6, 1), juce::Colour(0xff8696e1u), "a gate row's cell that plays");
    EXPECT_COLOUR(centre(6, 0), composite(bg, Theme::faintFill), "a cell that does not play keeps its colour");

    model().setCurrentStep(7);
    snapshot("grid/playhead-silence.png");
    EXPECT_COLOUR(centre(7, 0), juce::Colour(0xff5c6dc0u), "a silent step");
    EXPECT_COLOUR(centre(6, 1), Theme::cellBlue, "the column it left");
}

TEST_F(GridRendering, WithoutLinesOnlyTheHint)
{
    panel().rowList.clear();
    labels().setRows(panel().rowNameList());
    snapshot("grid/hint.png");

    const auto area = panel().getLocalBounds();
    int text = 0;
    for (int x = 0; x < area.getWidth(); ++x)
        for (int y = area.getCentreY() - 8; y <= area.getCentreY() + 8; ++y)
            text += inPanel({ static_cast<float>(x), static_cast<float>(y) }) != background() ? 1 : 0;
    EXPECT_GT(text, 200) << "the hint is written across the middle";
    EXPECT_COLOUR(inPanel({ 10.0f, 10.0f }), background(), "no cell");
    EXPECT_COLOUR(inPanel({ static_cast<float>(area.getWidth()) / 2.0f, 20.0f }), background(),
                  "no cell above the hint");
}
} // namespace
