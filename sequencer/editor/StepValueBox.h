#pragma once

// A small box that shows a whole number and changes it by mouse and keys:
// a vertical drag (one unit per `pixelsPerStep`, up raises), the wheel (one
// unit per turn event), a double click (back to the default) and, while it
// has the keyboard focus, Page Up/Down (4 units) and cursor up/down (1 unit).
// A press does not give it the focus. Every change the user makes reaches
// `onValueChange` once, with the new value. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class StepValueBox : public juce::Component, public juce::SettableTooltipClient
{
public:
    StepValueBox();
    ~StepValueBox() override = default;

    // The value changed through the user.
    std::function<void(int)> onValueChange;
    // A press starts a drag; receives "Step count".
    std::function<void(const juce::String&)> onDragStart;
    // The press that started the drag ended.
    std::function<void()> onDragEnd;

    // Stores the range and clamps the value into it.
    void setRange(int minimum, int maximum);
    // Clamps `v` into the range; when that differs from the value, stores it,
    // repaints and, with `notify`, calls onValueChange.
    void setValue(int v, bool notify);
    // The value a double click returns to, clamped into the range.
    void setDefaultValue(int v);
    void setAccentColour(juce::Colour);

    int getValue() const noexcept { return value; }
    int getMinimum() const noexcept { return minValue; }
    int getMaximum() const noexcept { return maxValue; }
    bool isDragging() const noexcept { return dragging; }

    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void mouseDoubleClick(const juce::MouseEvent&) override;
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint(juce::Graphics&) override;
    bool keyPressed(const juce::KeyPress&) override;
    void focusGained(FocusChangeType) override;
    void focusLost(FocusChangeType) override;

private:
    int clampToRange(int v) const noexcept { return juce::jlimit(minValue, maxValue, v); }

    int minValue = 1;
    int maxValue = 32;
    int value = 16;
    int defaultValue = 16;
    juce::Colour accentColour { 0xff7a8fd6u };
    float pixelsPerStep = 4.0f;
    bool dragging = false;
    float dragStartY = 0.0f;
    int dragStartValue = 16;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StepValueBox)
};
