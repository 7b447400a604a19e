#pragma once

// The clickable header of the sequencer editor: the product wordmark on the
// left three quarters, the maker's logo on the right quarter, 6 px apart,
// and the version after the wordmark. A click calls onClick (the About
// dialog). Message thread only.
//
// The maker's logo comes in two drawings: the full logo, and a small mark
// drawn for the header's 28 px (without the logo's line of small text, which
// would be unreadable there). Each area gets the drawing made for its size.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class WordmarkComponent : public juce::Component
{
public:
    WordmarkComponent();
    ~WordmarkComponent() override;

    std::function<void()> onClick;

    // Shown after the wordmark, in the theme's faint monospaced text, when the
    // component is wide enough; empty shows nothing.
    juce::String versionText;

    void mouseDown(const juce::MouseEvent&) override;
    void paint(juce::Graphics&) override;

    // Where paint puts its parts, for a component of this size.
    struct Layout
    {
        juce::Rectangle<int> wordmarkArea;
        juce::Rectangle<int> logoArea;
        juce::Rectangle<int> versionArea; // empty when the version is not shown
    };
    Layout layoutFor(int width, int height) const;

    // The drawing of the maker's logo for an area of this height: the small
    // mark below half the full logo's height, else the full logo.
    const juce::Image& makerImageFor(int areaHeight) const;

private:
    juce::Image wordmarkImage;
    juce::Image makerLogoImage;
    juce::Image makerMarkImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WordmarkComponent)
};
