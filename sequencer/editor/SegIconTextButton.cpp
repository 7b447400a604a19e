/*
 * Paints the toolbar button from its toggle, pressed and hover states; the button refuses the
 * keyboard focus from construction on.
 */
#include "sequencer/editor/SegIconTextButton.h"

#include "look/EditorKeyboard.h"
#include "look/Theme.h"
#include "look/ThemeFonts.h"

#include <algorithm>

namespace
{
constexpr float kCornerSize = 4.0f;
constexpr float kLabelHeight = 9.0f;
constexpr float kLabelWeight = 600.0f;
const juce::Colour kIdleFill { 0x40000000u };
const juce::Colour kIdleOutline { 0x1affffffu };
constexpr juce::uint8 kOnOutlineAlpha = 0x99;
constexpr float kDisabledTextAlpha = 0.4f;
} // namespace

SegIconTextButton::SegIconTextButton(const juce::String& name) : juce::Button(name)
{
    EditorKeyboard::refuseFocus(*this);
}

void SegIconTextButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    const bool on = getToggleState();

    // On wins over pressed, and pressed over hovered, so a toggled button keeps its accent fill
    // while it is clicked.
    const auto fill = on ? Theme::accentFill : down ? Theme::pressedFill : highlighted ? Theme::hoverFill : kIdleFill;
    g.setColour(fill);
    g.fillRoundedRectangle(0.0f, 0.0f, w, h, kCornerSize);

    g.setColour(on ? Theme::accent.withAlpha(kOnOutlineAlpha) : kIdleOutline);
    // The outline is inset by half a pixel so that its one-pixel stroke lands on whole pixels; the
    // clamps keep a zero-sized button from giving a negative rectangle.
    g.drawRoundedRectangle(0.5f, 0.5f, std::max(w - 1.0f, 0.0f), std::max(h - 1.0f, 0.0f), kCornerSize, 1.0f);

    if (label.isEmpty())
        return;

    const auto textColour = on ? Theme::accent : juce::Colours::white;
    // A disabled button keeps its colours, but its text is drawn at 40 percent of its alpha.
    g.setColour(textColour.withMultipliedAlpha(isEnabled() ? 1.0f : kDisabledTextAlpha));
    g.setFont(Theme::Fonts::getFont(kLabelHeight, kLabelWeight));
    g.drawText(label.toUpperCase(), getLocalBounds(), juce::Justification::centred, false);
}
