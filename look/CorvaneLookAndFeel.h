#pragma once

// The look of both editors: a dark LookAndFeel_V4 in the theme's colours,
// Inter for every text it draws, and its own buttons, combo boxes, labels,
// popup menus, tooltips and sliders. Message thread only.
//
// Component properties it reads: "textPadding" (bool, text buttons),
// "fontSize" (number, labels and the slider that owns a label; 11 when
// missing) and "fontWeight" (number, the same components; 400 when missing),
// "bipolar" (bool, sliders).

#include <juce_gui_basics/juce_gui_basics.h>

class CorvaneLookAndFeel : public juce::LookAndFeel_V4
{
public:
    CorvaneLookAndFeel();
    ~CorvaneLookAndFeel() override = default;

    // The editors fill their window with this; the sequencer editor sets it to
    // the sequencer's colour.
    juce::Colour backgroundColour;
    // Panel values that the toolbar's panel copies.
    juce::Colour panelColour;
    juce::Colour panelOutlineColour;
    float outlineThickness = 1.0f;
    float panelCornerRadius = 6.0f;
    bool panelOutlineEnabled = true;

    // ---- buttons -----------------------------------------------------------
    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont(juce::TextButton&, int buttonHeight) override;
    void drawButtonText(juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                        bool shouldDrawButtonAsDown) override;
    void drawDrawableButton(juce::Graphics&, juce::DrawableButton&, bool shouldDrawButtonAsHighlighted,
                            bool shouldDrawButtonAsDown) override;

    // ---- popup menus ---------------------------------------------------------
    void drawPopupMenuBackgroundWithOptions(juce::Graphics&, int width, int height,
                                            const juce::PopupMenu::Options&) override;
    void drawPopupMenuItemWithOptions(juce::Graphics&, const juce::Rectangle<int>& area, bool isHighlighted,
                                      const juce::PopupMenu::Item&, const juce::PopupMenu::Options&) override;
    void drawPopupMenuSectionHeaderWithOptions(juce::Graphics&, const juce::Rectangle<int>& area,
                                               const juce::String& sectionName,
                                               const juce::PopupMenu::Options&) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSizeWithOptions(const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                              int& idealWidth, int& idealHeight,
                                              const juce::PopupMenu::Options&) override;
    int getPopupMenuBorderSizeWithOptions(const juce::PopupMenu::Options&) override;
    // A menu opened from an editor answers Up, Down, Left, Right, Return and
    // Escape while it is open: its window has the editor's keyboard until it
    // goes (look/EditorKeyboard.h). JUCE asks the first for every menu window
    // it makes, then the second for the same window.
    juce::Component* getParentComponentForMenuOptions(const juce::PopupMenu::Options&) override;
    void preparePopupMenuWindow(juce::Component& newWindow) override;

    // ---- combo boxes -----------------------------------------------------------
    void drawComboBox(juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                      int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont(juce::ComboBox&) override;
    void positionComboBoxText(juce::ComboBox&, juce::Label&) override;

    // ---- labels ------------------------------------------------------------------
    void drawLabel(juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont(juce::Label&) override;

    // ---- sliders -------------------------------------------------------------------
    void drawLinearSlider(juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                          float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider(juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    // ---- tooltips --------------------------------------------------------------------
    juce::Rectangle<int> getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                          juce::Rectangle<int> parentArea) override;
    void drawTooltip(juce::Graphics&, const juce::String& text, int width, int height) override;

private:
    // The component a menu being made was opened from: its target, or what
    // was under the mouse when it opened.
    juce::Component::SafePointer<juce::Component> menuOpener;

    // The control body shared by buttons: a rounded fill (skipped when
    // transparent), its outline and, with the keyboard focus, a focus ring.
    void drawButtonBody(juce::Graphics&, juce::Button&, juce::Colour fill, juce::Colour outlineColour);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CorvaneLookAndFeel)
};
