/*
 * Paints one colour choice of a popup menu as a rounded swatch with a faint outline and, when
 * selected, a white tick centred on it, and asks for a fixed 120 by 20 size.
 */
#include "sequencer/editor/ColorSwatchItem.h"

#include "look/ThemeFonts.h"

namespace SequencerMenus
{
namespace
{
constexpr int kIdealWidth = 120;
constexpr int kIdealHeight = 20;
constexpr float kCornerSize = 2.0f;
const juce::Colour kOutline { 0x66ffffffu };
constexpr float kTickHeight = 10.0f;
} // namespace

ColorSwatchItem::ColorSwatchItem(std::uint32_t argb, bool isSelected)
    : juce::PopupMenu::CustomComponent(true), colour(argb), selected(isSelected)
{
}

void ColorSwatchItem::paint(juce::Graphics& g)
{
    // The swatch is inset 4 px at each side and 2 px at top and bottom, so at the ideal 120 by 20
    // it is 112 by 16; jmax keeps it from going negative on a tiny item.
    const juce::Rectangle<float> swatch(4.0f, 2.0f, juce::jmax(0.0f, static_cast<float>(getWidth()) - 8.0f),
                                        juce::jmax(0.0f, static_cast<float>(getHeight()) - 4.0f));

    g.setColour(juce::Colour(colour));
    g.fillRoundedRectangle(swatch, kCornerSize);
    g.setColour(kOutline);
    g.drawRoundedRectangle(swatch, kCornerSize, 1.0f);

    if (selected)
    {
        g.setColour(juce::Colours::white);
        g.setFont(Theme::Fonts::getFont(kTickHeight, 400.0f));
        g.drawText(juce::String::charToString(static_cast<juce::juce_wchar>(0x2713)), swatch,
                   juce::Justification::centred, true);
    }
}

void ColorSwatchItem::getIdealSize(int& idealWidth, int& idealHeight)
{
    idealWidth = kIdealWidth;
    idealHeight = kIdealHeight;
}
} // namespace SequencerMenus
