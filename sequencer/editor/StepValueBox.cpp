/*
 * Keeps a whole number always inside [minValue, maxValue] and changes it through
 * press-drag-release, the wheel, a double click and the arrow and page keys. Every change goes
 * through setValue, which clamps, ignores no-op changes, repaints and optionally notifies. A press
 * records where the drag began and the value at that moment, and each drag event sets the value
 * from that starting point. mouseUp only fires onDragEnd after a press that actually started a
 * drag.
 */
#include "sequencer/editor/StepValueBox.h"

#include "look/Theme.h"
#include "look/ThemeFonts.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kCornerSize = 4.0f;
constexpr juce::uint8 kActiveOutlineAlpha = 0x80;
constexpr float kValueHeight = 11.0f;
constexpr float kValueWeight = 500.0f;
constexpr float kLeastWheelDelta = 0.001f;
constexpr int kPageStep = 4;
} // namespace

StepValueBox::StepValueBox()
{
    // Its keys work while it has the focus, but a press does not give it the
    // focus: the keyboard stays with the host (see look/EditorKeyboard.h).
    setWantsKeyboardFocus(true);
    setMouseClickGrabsKeyboardFocus(false);
}

void StepValueBox::setRange(int minimum, int maximum)
{
    minValue = minimum;
    maxValue = maximum;
    // The clamp here never calls onValueChange: a value of 16 with the range narrowed to 1..8
    // quietly becomes 8.
    value = clampToRange(value);
    repaint();
}

void StepValueBox::setValue(int v, bool notify)
{
    const int clamped = clampToRange(v);
    // Clamped values equal to the current one stop here, so drag events inside one unit and keys
    // pressed at a bound notify nobody.
    if (clamped == value)
        return;

    value = clamped;
    repaint();
    if (notify && onValueChange)
        onValueChange(value);
}

void StepValueBox::setDefaultValue(int v) { defaultValue = clampToRange(v); }

void StepValueBox::setAccentColour(juce::Colour c)
{
    accentColour = c;
    repaint();
}

void StepValueBox::mouseDown(const juce::MouseEvent& event)
{
    // A disabled box never sets `dragging`, so the later mouseUp skips onDragEnd and the drag
    // callbacks always come in pairs.
    if (! isEnabled())
        return;

    dragging = true;
    dragStartY = event.position.y;
    // The drag is measured against this value, not the previous event, so moving back to the press
    // point restores it exactly.
    dragStartValue = value;
    if (onDragStart)
        onDragStart("Step count");
    setMouseCursor(juce::MouseCursor::UpDownResizeCursor);
    repaint();
}

void StepValueBox::mouseDrag(const juce::MouseEvent& event)
{
    if (! dragging)
        return;

    // std::round rounds halves away from zero: 10 px at 4 px a step is 3.
    const auto units = std::round((dragStartY - event.position.y) / pixelsPerStep);
    // Start 16, pointer 10 px above the press point: 16 + 3 = 19, then clamped.
    setValue(dragStartValue + static_cast<int>(units), true);
}

void StepValueBox::mouseUp(const juce::MouseEvent&)
{
    if (! dragging)
        return;

    dragging = false;
    setMouseCursor(juce::MouseCursor::NormalCursor);
    if (onDragEnd)
        onDragEnd();
    repaint();
}

void StepValueBox::mouseDoubleClick(const juce::MouseEvent&) { setValue(defaultValue, true); }

void StepValueBox::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // Only the direction counts: a large wheel delta still moves the value by one unit.
    if (std::abs(wheel.deltaY) < kLeastWheelDelta)
        return;
    setValue(value + (wheel.deltaY > 0.0f ? 1 : -1), true);
}

bool StepValueBox::keyPressed(const juce::KeyPress& key)
{
    int delta = 0;
    if (key.isKeyCode(juce::KeyPress::pageUpKey))
        delta = kPageStep;
    else if (key.isKeyCode(juce::KeyPress::pageDownKey))
        delta = -kPageStep;
    else if (key.isKeyCode(juce::KeyPress::upKey))
        delta = 1;
    else if (key.isKeyCode(juce::KeyPress::downKey))
        delta = -1;
    else
        return false;

    // Used even when the value stays at its bound.
    setValue(value + delta, true);
    return true;
}

// The outline shows the keyboard focus.
void StepValueBox::focusGained(FocusChangeType) { repaint(); }

void StepValueBox::focusLost(FocusChangeType) { repaint(); }

void StepValueBox::paint(juce::Graphics& g)
{
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());

    g.setColour(Theme::controlFill);
    g.fillRoundedRectangle(0.0f, 0.0f, w, h, kCornerSize);

    g.setColour(dragging || hasKeyboardFocus(false) ? Theme::accent.withAlpha(kActiveOutlineAlpha) : Theme::arcTrack);
    // The half-pixel inset centres the 1 px line on pixels; the max keeps the size non-negative
    // when the box has no area.
    g.drawRoundedRectangle(0.5f, 0.5f, std::max(w - 1.0f, 0.0f), std::max(h - 1.0f, 0.0f), kCornerSize, 1.0f);

    g.setColour(accentColour);
    g.setFont(Theme::Fonts::getMonoFont(kValueHeight, kValueWeight));
    g.drawText(juce::String(value), getLocalBounds(), juce::Justification::centred, false);
}
