/*
 * Refuses focus through EditorKeyboard, answers false to every key, and wraps mouse press and
 * release with optional callbacks.
 */
#include "look/NoKeyTextButton.h"

#include "look/EditorKeyboard.h"

NoKeyTextButton::NoKeyTextButton() { EditorKeyboard::refuseFocus(*this); }

NoKeyTextButton::~NoKeyTextButton() = default;

void NoKeyTextButton::mouseDown(const juce::MouseEvent& event)
{
    if (onMouseDown)
        onMouseDown(event);
    juce::TextButton::mouseDown(event);
}

void NoKeyTextButton::mouseUp(const juce::MouseEvent& event)
{
    // Taken before the base handler, whose click may delete this button; onMouseUp runs only if it
    // survived.
    const juce::Component::SafePointer<NoKeyTextButton> self(this);
    juce::TextButton::mouseUp(event);

    if (self != nullptr && onMouseUp)
        onMouseUp(event);
}

bool NoKeyTextButton::keyPressed(const juce::KeyPress&) { return false; }

bool NoKeyTextButton::keyStateChanged(bool) { return false; }
