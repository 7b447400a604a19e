#pragma once

// One background colour of the Options menu: a rounded swatch with a faint
// outline, and a tick on the sequencer's current colour. A click on it
// chooses its item and closes the menu. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

struct CorvaneMainEditorTestAccess;

namespace SequencerMenus
{
class ColorSwatchItem : public juce::PopupMenu::CustomComponent
{
public:
    ColorSwatchItem(std::uint32_t argb, bool selected);
    ~ColorSwatchItem() override = default;

    bool isSelected() const noexcept { return selected; }

    void paint(juce::Graphics&) override;
    void getIdealSize(int& idealWidth, int& idealHeight) override;

private:
    // Tests read the colour a swatch offers through the editor's door
    // (tests/support); the menu shows it only as pixels.
    friend struct ::CorvaneMainEditorTestAccess;

    const std::uint32_t colour;
    const bool selected;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ColorSwatchItem)
};
} // namespace SequencerMenus
