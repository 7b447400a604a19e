/*
 * Paints both editors' controls on top of LookAndFeel_V4. The constructor sets the colour scheme,
 * then per-widget colour IDs. The draw overrides read those colours, Theme values, and a few
 * component properties. All button kinds share drawButtonBody for their fill, outline and focus
 * ring. A popup menu item is laid out left to right, tick column then text, with a submenu arrow
 * or shortcut taken off the right of the text space. getParentComponentForMenuOptions records the
 * menu's opener and preparePopupMenuWindow uses and clears it, so the two run as a pair for each
 * window.
 */
#include "look/CorvaneLookAndFeel.h"

#include "look/EditorKeyboard.h"
#include "look/Theme.h"
#include "look/ThemeFonts.h"

namespace
{
constexpr float kControlCorner = 5.0f;
constexpr float kMenuCorner = 6.0f;
constexpr float kDefaultLabelFontSize = 11.0f;
constexpr float kDefaultLabelFontWeight = 400.0f;

juce::Rectangle<float> outlineRectangle(float w, float h)
{
    // The half-pixel inset puts a 1 px stroke on whole pixels inside the bounds. The clamp keeps
    // sizes under 1 px at zero width. For example, w 100 gives x 0.5 and width 99.
    return { 0.5f, 0.5f, juce::jmax(w - 1.0f, 0.0f), juce::jmax(h - 1.0f, 0.0f) };
}

// An open polyline a→b→c with rounded caps and joins. It draws menu ticks, submenu arrows and the
// combo box arrow.
void strokeChevron(juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, juce::Point<float> c, float thickness)
{
    juce::Path path;
    path.startNewSubPath(a);
    path.lineTo(b);
    path.lineTo(c);
    g.strokePath(path, juce::PathStrokeType(thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// A number from the component's properties, or the fallback when absent.
float numberProperty(const juce::Component& component, const juce::Identifier& name, float fallback)
{
    const auto* value = component.getProperties().getVarPointer(name);
    // A property that is present but not numeric still replaces the fallback with whatever
    // juce::var's float conversion yields.
    return value != nullptr ? static_cast<float>(*value) : fallback;
}
} // namespace

CorvaneLookAndFeel::CorvaneLookAndFeel()
    : backgroundColour(Theme::windowBackground), panelColour(Theme::panelBackground), panelOutlineColour(Theme::outline)
{
    // The values follow ColourScheme's field order: window background, widget background, menu
    // background, outline, default text, default fill, highlighted text, highlighted fill, menu
    // text. setColourScheme resets the widget colours, so the setColour calls below must come
    // after it to take effect.
    setColourScheme({ Theme::windowBackground, Theme::panelBackground, Theme::panelBackground,
                      juce::Colour(0xff0a0a0au), Theme::textPrimary, Theme::controlFill, Theme::accent,
                      Theme::accentFill, Theme::textPrimary });

    setColour(juce::TextButton::textColourOffId, Theme::textSecondary);
    setColour(juce::TextButton::textColourOnId, Theme::accent);
    setColour(juce::TextButton::buttonColourId, Theme::controlFill);
    setColour(juce::TextButton::buttonOnColourId, Theme::accentFill);
    setColour(juce::ToggleButton::textColourId, Theme::textSecondary);
    setColour(juce::ToggleButton::tickColourId, Theme::accent);
    setColour(juce::ToggleButton::tickDisabledColourId, Theme::textSecondary.withAlpha(static_cast<juce::uint8>(0x66)));
    setColour(juce::Label::textColourId, Theme::textPrimary);
    setColour(juce::Label::textWhenEditingColourId, Theme::textPrimary);
    setColour(juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    setColour(juce::Label::outlineColourId, juce::Colours::transparentBlack);
    setColour(juce::Slider::textBoxTextColourId, Theme::textPrimary);
    setColour(juce::Slider::textBoxBackgroundColourId, Theme::controlFill);
    setColour(juce::Slider::textBoxOutlineColourId, Theme::outline);
    setColour(juce::Slider::trackColourId, Theme::accentOutline);
    setColour(juce::Slider::backgroundColourId, Theme::controlFill);
    setColour(juce::Slider::thumbColourId, Theme::textPrimary);
    setColour(juce::TextEditor::textColourId, Theme::textPrimary);
    setColour(juce::TextEditor::backgroundColourId, Theme::controlFill);
    setColour(juce::TextEditor::outlineColourId, Theme::outline);
    setColour(juce::TextEditor::focusedOutlineColourId, Theme::accentOutline);
    setColour(juce::TextEditor::highlightColourId, Theme::accentFill);
    setColour(juce::TextEditor::highlightedTextColourId, Theme::textPrimary);
    setColour(juce::ComboBox::textColourId, Theme::textPrimary);
    setColour(juce::ComboBox::backgroundColourId, Theme::controlFill);
    setColour(juce::ComboBox::outlineColourId, Theme::outline);
    setColour(juce::ComboBox::arrowColourId, Theme::textSecondary);
    setColour(juce::ComboBox::buttonColourId, Theme::controlFill);
    setColour(juce::PopupMenu::textColourId, Theme::textPrimary);
    setColour(juce::PopupMenu::backgroundColourId, Theme::panelBackground);
    setColour(juce::PopupMenu::headerTextColourId, Theme::textSecondary);
    setColour(juce::PopupMenu::highlightedTextColourId, Theme::accent);
    setColour(juce::PopupMenu::highlightedBackgroundColourId, Theme::accentFill);
    setColour(juce::TooltipWindow::textColourId, Theme::textPrimary);
    setColour(juce::TooltipWindow::backgroundColourId, Theme::panelBackground);
    setColour(juce::TooltipWindow::outlineColourId, Theme::outline);
    setColour(juce::HyperlinkButton::textColourId, Theme::accent);
}

// ---- buttons ----------------------------------------------------------------

void CorvaneLookAndFeel::drawButtonBody(juce::Graphics& g, juce::Button& button, juce::Colour fill,
                                        juce::Colour outlineColour)
{
    const auto w = static_cast<float>(button.getWidth());
    const auto h = static_cast<float>(button.getHeight());

    // A transparent fill is skipped, so a drawable button at rest shows only its outline over what
    // is behind it.
    if (! fill.isTransparent())
    {
        g.setColour(fill);
        g.fillRoundedRectangle(0.0f, 0.0f, w, h, kControlCorner);
    }

    g.setColour(outlineColour);
    g.drawRoundedRectangle(outlineRectangle(w, h), kControlCorner, outlineThickness);

    // hasKeyboardFocus(true) also counts focus held by a child. The ring is drawn over the normal
    // outline, 1.5 px thick.
    if (button.hasKeyboardFocus(true))
    {
        g.setColour(Theme::accentOutline);
        g.drawRoundedRectangle(outlineRectangle(w, h), kControlCorner, 1.5f);
    }
}

void CorvaneLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                                              bool highlighted, bool down)
{
    // A toggled-on button ignores hover and press and always gets the accent body.
    if (button.getToggleState())
    {
        drawButtonBody(g, button, Theme::accentFill, Theme::accentOutline);
        return;
    }

    // Precedence is pressed, then hover, then the caller's colour if it is not fully transparent,
    // else controlFill.
    const auto fill = down           ? Theme::pressedFill
        : highlighted                ? Theme::hoverFill
        : background.getAlpha() != 0 ? background
                                     : Theme::controlFill;
    drawButtonBody(g, button, fill, Theme::outline);
}

juce::Font CorvaneLookAndFeel::getTextButtonFont(juce::TextButton&, int buttonHeight)
{
    // The size is 55% of the height, clamped to 10..11. For example, height 24 gives 13.2, clamped
    // to 11; height 18 gives 9.9, clamped to 10.
    return Theme::Fonts::getFont(juce::jlimit(10.0f, 11.0f, static_cast<float>(buttonHeight) * 0.55f), 600.0f);
}

void CorvaneLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // Toggled-on text uses Theme::accent directly. Otherwise the button's off colour is used, with
    // its alpha halved when disabled; for example, alpha 200 becomes 100.
    auto colour = Theme::accent;
    if (! button.getToggleState())
    {
        colour = button.findColour(juce::TextButton::textColourOffId);
        if (! button.isEnabled())
            colour =
                colour.withAlpha(static_cast<juce::uint8>(juce::jmin(255, juce::roundToInt(colour.getAlpha() * 0.5f))));
    }

    g.setColour(colour);
    g.setFont(getTextButtonFont(button, button.getHeight()));

    auto area = button.getLocalBounds();
    // The "textPadding" property insets the text 4 px left and right and 2 px top and bottom.
    if (static_cast<bool>(button.getProperties()["textPadding"]))
        area = { 4, 2, juce::jmax(area.getWidth() - 8, 0), juce::jmax(area.getHeight() - 4, 0) };

    // One line only. drawFittedText may squeeze glyphs to 75% width before it truncates.
    g.drawFittedText(button.getButtonText(), area, juce::Justification::centred, 1, 0.75f);
}

void CorvaneLookAndFeel::drawDrawableButton(juce::Graphics& g, juce::DrawableButton& button, bool highlighted,
                                            bool down)
{
    // Unlike text buttons, the resting fill here is transparent, so only hover and press show a
    // fill.
    if (button.getToggleState())
        drawButtonBody(g, button, Theme::accentFill, Theme::accentOutline);
    else
        drawButtonBody(g, button,
                       down              ? Theme::pressedFill
                           : highlighted ? Theme::hoverFill
                                         : juce::Colours::transparentBlack,
                       Theme::outline);
}

// ---- popup menus --------------------------------------------------------------

void CorvaneLookAndFeel::drawPopupMenuBackgroundWithOptions(juce::Graphics& g, int width, int height,
                                                            const juce::PopupMenu::Options&)
{
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    g.setColour(Theme::panelBackground);
    g.fillRoundedRectangle(0.0f, 0.0f, w, h, kMenuCorner);
    g.setColour(Theme::outline);
    g.drawRoundedRectangle(outlineRectangle(w, h), kMenuCorner, 1.0f);
}

void CorvaneLookAndFeel::drawPopupMenuItemWithOptions(juce::Graphics& g, const juce::Rectangle<int>& area,
                                                      bool highlighted, const juce::PopupMenu::Item& item,
                                                      const juce::PopupMenu::Options&)
{
    const auto x = static_cast<float>(area.getX());
    const auto y = static_cast<float>(area.getY());
    const auto aw = static_cast<float>(area.getWidth());
    const auto ah = area.getHeight();

    if (item.isSeparator)
    {
        g.setColour(Theme::separator);
        // A 1 px rule at the item's vertical middle, inset 12 px on each side. ah / 2 is integer
        // division before the cast.
        g.fillRect(x + 12.0f, y + static_cast<float>(ah / 2) - 0.5f, aw - 24.0f, 1.0f);
        return;
    }

    // Disabled items never get the highlight bar, even under the mouse.
    if (highlighted && item.isEnabled)
    {
        g.setColour(Theme::accentFill);
        g.fillRoundedRectangle(x + 4.0f, y, juce::jmax(aw - 8.0f, 0.0f), static_cast<float>(juce::jmax(ah, 0)), 4.0f);
    }

    // A non-transparent item colour wins over every state, including disabled.
    const auto colour = item.colour.getAlpha() != 0 ? item.colour
        : ! item.isEnabled                          ? Theme::textDim
        : highlighted                               ? Theme::accent
                                                    : Theme::textPrimary;

    const auto height = static_cast<float>(juce::jmax(ah, 0));
    // There are 16 px margins on both sides, then a tick column of up to 18 px. What remains is
    // shared by the text and any right-side extra. For example, width 200 gives rest 168, tick 18,
    // then 150 left for text and extras, with text starting at x + 34.
    auto rest = juce::jmax(aw - 32.0f, 0.0f);
    const auto tickWidth = juce::jmin(rest, 18.0f);
    rest -= tickWidth;
    const auto tickX = x + 16.0f;
    const auto textX = tickX + tickWidth;
    const auto centreY = y + height / 2.0f;

    // Disabled items never show a tick.
    if (item.isTicked && item.isEnabled)
    {
        const auto cx = tickX + tickWidth / 2.0f;
        g.setColour(highlighted ? Theme::accent : Theme::textPrimary);
        strokeChevron(g, { cx - 4.0f, centreY }, { cx - 1.0f, centreY + 3.0f }, { cx + 4.0f, centreY - 3.0f }, 1.5f);
    }

    const auto font = getPopupMenuFont();

    // A submenu arrow takes up to 14 px from the right end of the text space. A shortcut is drawn
    // only when there is no submenu.
    if (item.subMenu != nullptr)
    {
        const auto arrowWidth = juce::jmin(rest, 14.0f);
        const auto cx = textX + rest - arrowWidth + arrowWidth / 2.0f;
        g.setColour(colour.withMultipliedAlpha(0.7f));
        strokeChevron(g, { cx - 2.5f, centreY - 4.0f }, { cx + 2.5f, centreY }, { cx - 2.5f, centreY + 4.0f }, 1.4f);
        rest -= arrowWidth;
    }
    else if (item.shortcutKeyDescription.isNotEmpty())
    {
        // The shortcut box is the text width rounded up plus 8, capped at the space left. The text
        // is drawn 1 px smaller and right-aligned.
        const auto boxWidth = juce::jmin(rest, std::ceil(font.getStringWidthFloat(item.shortcutKeyDescription)) + 8.0f);
        const auto boxX = textX + rest - boxWidth;
        rest -= boxWidth;
        g.setFont(font.withHeight(font.getHeight() - 1.0f));
        g.setColour(colour.withMultipliedAlpha(0.55f));
        g.drawText(item.shortcutKeyDescription, juce::Rectangle<float>(boxX, y, boxWidth, height).toNearestInt(),
                   juce::Justification::centredRight, false);
    }

    g.setFont(font);
    g.setColour(colour);
    // The label gets the width left after the arrow or shortcut is taken, and is cut with an
    // ellipsis if it does not fit.
    g.drawText(item.text, juce::Rectangle<float>(textX, y, rest, height).toNearestInt(),
               juce::Justification::centredLeft, true);
}

void CorvaneLookAndFeel::drawPopupMenuSectionHeaderWithOptions(juce::Graphics& g, const juce::Rectangle<int>& area,
                                                               const juce::String& sectionName,
                                                               const juce::PopupMenu::Options&)
{
    g.setColour(Theme::textDim);
    g.setFont(Theme::Fonts::getFont(10.0f, 600.0f));
    // Headers are uppercased and inset 12 px on both sides, matching the separator inset.
    g.drawText(
        sectionName.toUpperCase(),
        juce::Rectangle<int>(area.getX() + 12, area.getY(), juce::jmax(area.getWidth() - 24, 0), area.getHeight()),
        juce::Justification::centredLeft, false);
}

juce::Font CorvaneLookAndFeel::getPopupMenuFont() { return Theme::Fonts::getFont(12.0f, 400.0f); }

void CorvaneLookAndFeel::getIdealPopupMenuItemSizeWithOptions(const juce::String& text, bool isSeparator, int,
                                                              int& idealWidth, int& idealHeight,
                                                              const juce::PopupMenu::Options&)
{
    if (isSeparator)
    {
        idealWidth = 50;
        idealHeight = 9;
        return;
    }
    // The ideal width is the text width rounded up plus 56, to leave room for the margins and tick
    // column. For example, a text width of 100.3 gives 157. The height is always 26, whatever the
    // standard item height is.
    idealWidth = static_cast<int>(std::ceil(getPopupMenuFont().getStringWidthFloat(text))) + 56;
    idealHeight = 26;
}

juce::Component* CorvaneLookAndFeel::getParentComponentForMenuOptions(const juce::PopupMenu::Options& options)
{
    // The opener is the menu's target if it has one, else the component under the main mouse
    // source. It is kept as a SafePointer, so it reads null if that component is deleted before
    // the window is prepared.
    menuOpener = options.getTargetComponent();
    if (menuOpener == nullptr)
        menuOpener = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
    return juce::LookAndFeel_V4::getParentComponentForMenuOptions(options);
}

void CorvaneLookAndFeel::preparePopupMenuWindow(juce::Component& newWindow)
{
    // The base class prepares the window first, then the window borrows the opener's keyboard.
    juce::LookAndFeel_V4::preparePopupMenuWindow(newWindow);
    if (auto* opener = menuOpener.getComponent())
        EditorKeyboard::lendWhileShown(*opener, newWindow, true);
    // Cleared so a recorded opener never carries over to a later menu window.
    menuOpener = nullptr;
}

int CorvaneLookAndFeel::getPopupMenuBorderSizeWithOptions(const juce::PopupMenu::Options&) { return 4; }

// ---- combo boxes ----------------------------------------------------------------

void CorvaneLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                      juce::ComboBox& box)
{
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);

    g.setColour(Theme::controlFill);
    g.fillRoundedRectangle(0.0f, 0.0f, w, h, kControlCorner);
    g.setColour(Theme::outline);
    g.drawRoundedRectangle(outlineRectangle(w, h), kControlCorner, outlineThickness);

    // The arrow fades to 40% alpha when the box is disabled.
    g.setColour(box.isEnabled() ? Theme::textSecondary : Theme::textSecondary.withMultipliedAlpha(0.4f));
    // A downward chevron 9 px wide and 5 px tall, near the right edge and centred vertically.
    strokeChevron(g, { w - 14.0f, h * 0.5f - 2.5f }, { w - 9.5f, h * 0.5f + 2.5f }, { w - 5.0f, h * 0.5f - 2.5f },
                  1.5f);
}

juce::Font CorvaneLookAndFeel::getComboBoxFont(juce::ComboBox&) { return Theme::Fonts::getFont(12.0f, 400.0f); }

void CorvaneLookAndFeel::positionComboBoxText(juce::ComboBox& box, juce::Label& label)
{
    // The label leaves 10 px on the left and 20 px on the right, which keeps it clear of the arrow
    // drawn from w-14 to w-5. It is also inset 1 px top and bottom.
    label.setBounds(10, 1, box.getWidth() - 30, box.getHeight() - 2);
    label.setFont(getComboBoxFont(box));
}

// ---- labels ---------------------------------------------------------------------

void CorvaneLookAndFeel::drawLabel(juce::Graphics& g, juce::Label& label)
{
    // The background is painted even while editing. The text is skipped then, because the label's
    // editor draws it.
    g.fillAll(label.findColour(juce::Label::backgroundColourId));

    if (label.isBeingEdited())
        return;

    const auto colour = label.findColour(juce::Label::textColourId);
    g.setColour(label.isEnabled() ? colour : colour.withMultipliedAlpha(0.5f));
    g.setFont(getLabelFont(label));
    // The text stays inside the label's border and is cut with an ellipsis when too long.
    g.drawText(label.getText(), label.getBorderSize().subtractedFrom(label.getLocalBounds()),
               label.getJustificationType(), true);
}

juce::Font CorvaneLookAndFeel::getLabelFont(juce::Label& label)
{
    // A slider's text box takes its size from the slider.
    const juce::Component* source = &label;
    if (auto* slider = dynamic_cast<juce::Slider*>(label.getParentComponent()))
        source = slider;

    return Theme::Fonts::getFont(numberProperty(*source, "fontSize", kDefaultLabelFontSize),
                                 numberProperty(*source, "fontWeight", kDefaultLabelFontWeight));
}

// ---- sliders ----------------------------------------------------------------------

void CorvaneLookAndFeel::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                          float, float, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    const auto track = slider.findColour(juce::Slider::trackColourId);
    // A fully transparent track colour falls back to accentOutline.
    const auto fill = track.getAlpha() != 0 ? track : Theme::accentOutline;
    const auto fx = static_cast<float>(x);
    const auto fy = static_cast<float>(y);
    const auto fw = static_cast<float>(width);
    const auto fh = static_cast<float>(height);

    g.setColour(Theme::controlFill);
    g.fillRect(x, y, width, height);

    const bool bipolar = static_cast<bool>(slider.getProperties()["bipolar"]);
    const bool vertical = style == juce::Slider::LinearBarVertical;
    const bool horizontal = style == juce::Slider::LinearHorizontal || style == juce::Slider::LinearBar;

    // A bipolar slider fills from the range's middle to the value instead of from the start. Only
    // the vertical bar and horizontal styles take this path.
    if (bipolar && (vertical || horizontal))
    {
        const auto lo = static_cast<float>(slider.getMinimum());
        // hi is clamped so it never falls below lo.
        const auto hi = juce::jmax(lo, static_cast<float>(slider.getMaximum()));
        const auto value = static_cast<float>(slider.getValue());
        const auto centre = (lo + hi) / 2.0f;
        // A range of no length puts everything at its start.
        const auto proportion = [&](float v) { return hi > lo ? (v - lo) / (hi - lo) : 0.0f; };

        if (vertical)
        {
            // Y grows downward, so the centre line sits up from the bottom by its share of the
            // height. The fill runs between it and JUCE's sliderPos.
            const auto cy = (fy + fh) - fh * proportion(centre);
            g.setColour(fill);
            if (value > centre)
                g.fillRect(juce::Rectangle<float>(fx, sliderPos, fw, cy - sliderPos));
            else if (value < centre)
                g.fillRect(juce::Rectangle<float>(fx, cy, fw, sliderPos - cy));
            // The 1 px centre mark is drawn after the fill so it stays visible.
            g.setColour(Theme::textDim);
            g.fillRect(juce::Rectangle<float>(fx, cy, fw, 1.0f));
        }
        else
        {
            // For example, range -12..12, value 6, x 0, width 200 gives centre 0, cx 100 and vx
            // 150, so the span 100..150 is filled.
            const auto vx = fx + fw * proportion(value);
            const auto cx = fx + fw * proportion(centre);
            g.setColour(fill);
            if (value > centre)
                g.fillRect(juce::Rectangle<float>(cx, fy, vx - cx, fh));
            else if (value < centre)
                g.fillRect(juce::Rectangle<float>(vx, fy, cx - vx, fh));
            g.setColour(Theme::textDim);
            g.fillRect(juce::Rectangle<float>(cx, fy, 1.0f, fh));
        }
    }
    else
    {
        // valueToProportionOfLength follows the slider's skew. The fill grows from the left edge,
        // or from the bottom for a vertical bar.
        const auto p = static_cast<float>(slider.valueToProportionOfLength(slider.getValue()));
        g.setColour(fill);
        if (vertical)
            g.fillRect(juce::Rectangle<float>(fx, fy + fh - fh * p, fw, fh * p));
        else
            g.fillRect(juce::Rectangle<float>(fx, fy, fw * p, fh));
    }

    // The outline is drawn last so neither fill covers it.
    g.setColour(Theme::outline);
    g.drawRect(x, y, width, height, 1);
}

void CorvaneLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float position,
                                          float startAngle, float endAngle, juce::Slider& slider)
{
    const auto bounds = juce::Rectangle<int>(x, y, width, height).toFloat();
    const auto body = bounds.reduced(2.0f);
    g.setColour(Theme::controlFill);
    g.fillEllipse(body);
    g.setColour(Theme::outline);
    g.drawEllipse(body, outlineThickness);

    // r is half the smaller side minus 4, and the arc runs at 0.78 r. For example, a 60x60 slider
    // gives r 26 and an arc radius of about 20.3.
    const auto r = juce::jmin(bounds.getWidth(), bounds.getHeight()) / 2.0f - 4.0f;
    const auto centre = bounds.getCentre();
    const auto arcRadius = 0.78f * r;
    const auto valueAngle = startAngle + position * (endAngle - startAngle);
    const auto strokeArc = [&](float toAngle, float thickness) {
        juce::Path arc;
        arc.addCentredArc(centre.x, centre.y, arcRadius, arcRadius, 0.0f, startAngle, toAngle, true);
        g.strokePath(arc, juce::PathStrokeType(thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    };

    // The full track is drawn first, then the value arc over it. Both start at startAngle.
    g.setColour(Theme::arcTrack);
    strokeArc(endAngle, 2.0f);

    const auto track = slider.findColour(juce::Slider::trackColourId);
    g.setColour(track.isTransparent() ? Theme::accentOutline : track);
    strokeArc(valueAngle, 2.5f);

    juce::Path pointer;
    // Before rotation the pointer is a 2 px bar above the origin, running from 6 − r upward for
    // 0.62 r. It is rotated by valueAngle about the origin, then moved to the centre. For example,
    // r 26 gives a bar from y −20 to about −3.9.
    pointer.addRectangle(-1.0f, 6.0f - r, 2.0f, 0.62f * r);
    pointer.applyTransform(juce::AffineTransform::rotation(valueAngle).translated(centre));
    g.setColour(Theme::textPrimary);
    g.fillPath(pointer);
}

// ---- tooltips ---------------------------------------------------------------------

juce::Rectangle<int> CorvaneLookAndFeel::getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                                          juce::Rectangle<int> parentArea)
{
    juce::AttributedString text;
    text.append(tipText, Theme::Fonts::getFont(12.0f, 400.0f));
    text.setWordWrap(juce::AttributedString::byWord);

    juce::TextLayout layout;
    // Text wraps at 284, which is the 300 px cap minus 16 px of padding. The huge height limit
    // means no line is ever dropped.
    layout.createLayout(text, 284.0f, 10000000.0f);

    const auto textWidth = static_cast<int>(layout.getWidth());
    const auto textHeight = static_cast<int>(layout.getHeight());
    // The tooltip is placed 20 px below the pointer, padded by 16 in each direction, and capped at
    // 300 wide. constrainedWithin then moves it back inside the parent area.
    return juce::Rectangle<int>(screenPos.x, screenPos.y + 20, juce::jmin(textWidth + 16, 300), textHeight + 16)
        .constrainedWithin(parentArea);
}

void CorvaneLookAndFeel::drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.fillAll(Theme::panelBackground);
    g.setColour(Theme::outline);
    g.drawRect(0, 0, width, height, 1);

    g.setColour(Theme::textPrimary);
    g.setFont(Theme::Fonts::getFont(12.0f, 400.0f));
    // The text sits inside an 8 px side and 6 px top and bottom inset, on up to 20 lines.
    g.drawFittedText(text, { 8, 6, juce::jmax(width - 16, 0), juce::jmax(height - 12, 0) },
                     juce::Justification::centredLeft, 20);
}
