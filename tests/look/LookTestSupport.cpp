/*
 * Gives the look's tests a window of their own and ways to drive and inspect it. TestEditor holds
 * the shared font cache and a look-and-feel, paints the look's background and, when put on the
 * display, waits for the keyboard focus. Mouse and key input go through the component's peer, the
 * window's native side, after converting coordinates into the peer's component, so they take the
 * same route as input from the window system. Snapshots, PNG saving, colour comparison and a
 * recursive check that every label, text field and text button shows its whole text read what the
 * window drew.
 */
#include "LookTestSupport.h"

#include "support/JuceTestSupport.h"
#include "support/VirtualDisplay.h"

#include <gtest/gtest.h>

// fontCache is declared before lookAndFeel, so the cache is taken before the look-and-feel is
// built and released only after it is destroyed.
TestEditor::TestEditor(int width, int height, bool onDesktop) : fontCache(Theme::Fonts::getFontCache())
{
    setLookAndFeel(&lookAndFeel);
    setWantsKeyboardFocus(true);
    setSize(width, height);
    if (onDesktop)
    {
        // On the display, where it can take the focus.
        showOnTheVirtualDisplay(*this);
        grabKeyboardFocus();
        pumpUntil([this] { return hasKeyboardFocus(true); }, 2000);
    }
}

// The destructor's body runs before members are destroyed, so the component stops using
// lookAndFeel while it still exists.
TestEditor::~TestEditor() { setLookAndFeel(nullptr); }

// Snapshot tests compare pixels with this same backgroundColour to find what was drawn over it.
void TestEditor::paint(juce::Graphics& g) { g.fillAll(lookAndFeel.backgroundColour); }

namespace
{
// A press carries the left-button modifier and a release carries none. ASSERT_NE in a void
// function returns early, so with no peer nothing is sent.
void sendMouse(juce::Component& target, juce::Point<int> position, bool down)
{
    auto* peer = target.getPeer();
    ASSERT_NE(peer, nullptr) << "the component is not on the display";
    // For example, a target at (24, 8) in the window with position (10, 5) becomes (34.0, 13.0) in
    // the peer's component.
    const auto inPeer = peer->getComponent().getLocalPoint(&target, position).toFloat();
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, inPeer,
                           down ? juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys(),
                           juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                           juce::Time::currentTimeMillis());
}
} // namespace

void pressAt(juce::Component& target, juce::Point<int> position) { sendMouse(target, position, true); }

void releaseAt(juce::Component& target, juce::Point<int> position) { sendMouse(target, position, false); }

void clickAt(juce::Component& target, juce::Point<int> position)
{
    // The window and the target may go during the release (a click that closes
    // a dialog): send both halves through the window the press went to.
    juce::Component::SafePointer<juce::Component> window(target.getTopLevelComponent());
    // The SafePointer becomes null if the press deletes the window, and the release is then
    // skipped.
    const auto inWindow = window->getLocalPoint(&target, position);
    pressAt(*window, inWindow);
    if (window != nullptr)
        releaseAt(*window, inWindow);
}

// For an 80 x 28 button the centre is (40, 14).
void clickCentreOf(juce::Component& target) { clickAt(target, target.getLocalBounds().getCentre()); }

bool pressKey(juce::Component& window, const juce::KeyPress& key)
{
    auto* peer = window.getPeer();
    // Returns false when the window has no peer, otherwise whether some component consumed the
    // key.
    return peer != nullptr && peer->handleKeyPress(key);
}

juce::Image snapshotOf(juce::Component& component)
{
    return component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f);
}

void saveRendered(const juce::Image& image, const std::string& name)
{
    // The release's manual renders its pictures into a folder of its own,
    // beside a test run that may be writing the build's.
    const auto folder = juce::SystemStats::getEnvironmentVariable("CORVANE_RENDERED_DIR", CORVANE_RENDERED_DIR);
    const auto file = juce::File(folder).getChildFile(name);
    file.getParentDirectory().createDirectory();
    // juce::FileOutputStream appends to an existing file, so the old picture is deleted first.
    file.deleteFile();
    juce::FileOutputStream stream(file);
    juce::PNGImageFormat png;
    ASSERT_TRUE(stream.openedOk() && png.writeImageToStream(image, stream)) << file.getFullPathName();
}

bool showsJuceBadge(const juce::Component& editor)
{
    for (auto* child : editor.getChildren())
        if (dynamic_cast<juce::JUCESplashScreen*>(child) != nullptr)
            return true;
    return false;
}

juce::Colour composite(juce::Colour under, juce::Colour over) { return under.overlaidWith(over); }

bool isNear(juce::Colour actual, juce::Colour expected, int tolerance)
{
    // The tolerance is inclusive: with tolerance 3, a channel of 200 matches 203 but not 204.
    const auto close = [tolerance](int a, int b) { return std::abs(a - b) <= tolerance; };
    return close(actual.getAlpha(), expected.getAlpha()) && close(actual.getRed(), expected.getRed())
        && close(actual.getGreen(), expected.getGreen()) && close(actual.getBlue(), expected.getBlue());
}

std::string describe(juce::Colour colour) { return "0x" + colour.toString().toStdString(); }

namespace
{
void expectTextsFitIn(juce::Component& component)
{
    // A hidden component is skipped together with all of its children.
    if (! component.isVisible())
        return;

    auto& look = component.getLookAndFeel();
    if (auto* field = dynamic_cast<juce::TextEditor*>(&component))
    {
        const auto text = field->getText();
        const auto area = field->getBorder().subtractedFrom(field->getLocalBounds());
        // Each rectangle from getTextBounds over the whole text must lie inside the area left once
        // the border is subtracted.
        for (const auto& line : field->getTextBounds({ 0, text.length() }))
            EXPECT_TRUE(area.contains(line))
                << "a line of \"" << text << "\" at " << line.toString() << " is cut by its area " << area.toString();
        return;
    }
    if (auto* label = dynamic_cast<juce::Label*>(&component))
    {
        const auto font = look.getLabelFont(*label);
        const auto area = label->getBorderSize().subtractedFrom(label->getLocalBounds());
        EXPECT_LE(font.getStringWidthFloat(label->getText()), static_cast<float>(area.getWidth()))
            << "\"" << label->getText() << "\" is wider than its label";
        EXPECT_LE(font.getHeight(), static_cast<float>(area.getHeight())) << "\"" << label->getText() << "\"";
        return;
    }
    if (auto* button = dynamic_cast<juce::TextButton*>(&component))
    {
        // A button's text is measured against the whole button, with no border taken off, using
        // the font the look picks for that height.
        const auto font = look.getTextButtonFont(*button, button->getHeight());
        EXPECT_LE(font.getStringWidthFloat(button->getButtonText()), static_cast<float>(button->getWidth()))
            << "\"" << button->getButtonText() << "\" is wider than its button";
        EXPECT_LE(font.getHeight(), static_cast<float>(button->getHeight())) << "\"" << button->getButtonText() << "\"";
        return;
    }
    // Only components that are none of the three kinds are descended into. A matched text field,
    // label or button returns before its children are looked at.
    for (auto* child : component.getChildren())
        expectTextsFitIn(*child);
}
} // namespace

void expectEveryTextFits(juce::Component& dialog)
{
    // A dialog of zero width fails here instead of being walked.
    ASSERT_GT(dialog.getWidth(), 0);
    for (auto* child : dialog.getChildren())
        expectTextsFitIn(*child);
}
