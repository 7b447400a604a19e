#pragma once

// A panel of the sequencer editor: an optional rounded fill and outline, and
// a layout hook that every resize runs. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

class BasePanel : public juce::Component
{
public:
    BasePanel() = default;
    ~BasePanel() override = default;

    bool drawOutline = false;
    juce::Colour outlineColour { 0x00000000u };
    // Nothing is filled while its alpha is 0.
    juce::Colour backgroundColour { 0x00000000u };
    float outlineThickness = 1.0f;
    // 0 or less draws square corners.
    float cornerRadius = 0.0f;

    // Places the children; runs on every resize. Does nothing here.
    virtual void layoutControls() {}

    void paint(juce::Graphics&) override;
    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BasePanel)
};
