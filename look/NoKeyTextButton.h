#pragma once

// The push and toggle button of both editors and of the dialogs. It never
// takes the keyboard focus and never reacts to keys, so every key goes on to
// the component that has the focus (the dialogs handle Return and Escape
// themselves). Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class NoKeyTextButton : public juce::TextButton
{
public:
    NoKeyTextButton();
    ~NoKeyTextButton() override;

    // Called before the press is handled.
    std::function<void(const juce::MouseEvent&)> onMouseDown;
    // Called after the release is handled, only while the button still exists
    // (its onClick may have deleted it).
    std::function<void(const juce::MouseEvent&)> onMouseUp;

    void mouseDown(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    bool keyPressed(const juce::KeyPress&) override;
    bool keyStateChanged(bool isKeyDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(NoKeyTextButton)
};
