#pragma once

// The clickable header of the sequencer editor: the product wordmark on the
// left three quarters, the maker's logo on the right quarter, 6 px apart,
// and the version after the wordmark. A click calls onClick (the About
// dialog). Message thread only.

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

private:
    juce::Image wordmarkImage;
    juce::Image makerLogoImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WordmarkComponent)
};
