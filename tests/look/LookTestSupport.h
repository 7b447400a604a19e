#pragma once

// Helpers of the look's tests: an editor stand-in on the virtual display,
// input sent through its window as the window system would send it, and
// snapshots with pixel probes.

#include "look/CorvaneLookAndFeel.h"
#include "look/ThemeFonts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>

// A window like an editor: filled with the look's background, drawn with its
// own look-and-feel, holding the font cache while it lives. It takes the
// keyboard focus itself, as an editor's window does.
class TestEditor : public juce::Component
{
public:
    explicit TestEditor(int width = 940, int height = 600, bool onDesktop = true);
    ~TestEditor() override;

    void paint(juce::Graphics& g) override;

    std::shared_ptr<Theme::Fonts::FontCache> fontCache;
    CorvaneLookAndFeel lookAndFeel;
};

// A click (press and release) at `position` in `target`'s coordinates, sent
// through the window that shows it.
void clickAt(juce::Component& target, juce::Point<int> position);
void clickCentreOf(juce::Component& target);

// A mouse press or release alone, as above.
void pressAt(juce::Component& target, juce::Point<int> position);
void releaseAt(juce::Component& target, juce::Point<int> position);

// A key press delivered by `window`'s peer to the component with the focus.
bool pressKey(juce::Component& window, const juce::KeyPress& key);

// Every text shown inside `dialog` (labels, text fields, text buttons) is
// whole at the font it is drawn in: each line of a text field lies inside the
// field's visible area, a label's or a button's one line is no wider and no
// higher than its area. Reports each one that is cut, by its text.
void expectEveryTextFits(juce::Component& dialog);

// The component drawn into an image at scale 1, with its children.
juce::Image snapshotOf(juce::Component& component);

// Saves an image under the test executable's rendered folder
// (CORVANE_RENDERED_DIR), or the one the environment's CORVANE_RENDERED_DIR
// names, for a person to see; `name` may name a subfolder.
void saveRendered(const juce::Image& image, const std::string& name);

// True when JUCE's badge is among `editor`'s children; the plug-ins are built
// without it.
bool showsJuceBadge(const juce::Component& editor);

// Colour of `over` painted on `under`.
juce::Colour composite(juce::Colour under, juce::Colour over);

// True when every channel (alpha included) is within `tolerance`.
bool isNear(juce::Colour actual, juce::Colour expected, int tolerance = 3);

std::string describe(juce::Colour colour);

// A probe of one pixel, for EXPECT_PRED_FORMAT-style messages.
#define EXPECT_PIXEL(image, x, y, expected)                                                                            \
    EXPECT_TRUE(isNear((image).getPixelAt((x), (y)), (expected)))                                                      \
        << "pixel (" << (x) << ", " << (y) << ") is " << describe((image).getPixelAt((x), (y))) << ", expected "       \
        << describe(expected)
