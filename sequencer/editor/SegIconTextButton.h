#pragma once

// The toolbar's button: a rounded body whose fill follows its state (on,
// pressed, hovered, idle) and its label upper-cased in the middle. It never
// takes the keyboard focus. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

class SegIconTextButton : public juce::Button
{
public:
    // `name` names the component only; `label` is what it shows.
    explicit SegIconTextButton(const juce::String& name);
    ~SegIconTextButton() override = default;

    // Drawn upper-cased; repaint after a change.
    juce::String label;

    void paintButton(juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SegIconTextButton)
};
