/*
 * Lays out and paints the about panel over its editor. panelBounds centres the panel in the
 * component and is the base for both paint and resized, so the logo drawn in paint lines up with
 * the space resized leaves for it. Labels, the upgrade link and the Close button sit in one column
 * inside the panel. Close, Escape and Return all end the modal state with result 0.
 * openAboutDialog hands the dialog to InEditorDialog::showOver and returns a SafePointer, which
 * reads null once the dialog is deleted.
 */
#include "look/AboutDialog.h"

#include "look/BuildIdentity.h"
#include "look/DesktopLinks.h"

#include <CorvaneResources.h>

namespace
{
constexpr int kPanelMargin = 40;
constexpr int kPanelVerticalMargin = 30;
constexpr int kPanelMaximumHeight = 720;
constexpr int kColumnInset = 24;
constexpr int kLogoWidth = 240;

// Size and weight are stored as the "fontSize" and "fontWeight" properties instead of a font.
// CorvaneLookAndFeel::getLabelFont reads exactly these two names.
void setUpLabel(juce::Label& label, const juce::String& text, juce::Colour colour, float size, float weight)
{
    label.setText(text, juce::dontSendNotification);
    label.setJustificationType(juce::Justification::centred);
    label.setColour(juce::Label::textColourId, colour);
    label.getProperties().set("fontSize", size);
    label.getProperties().set("fontWeight", weight);
}
} // namespace

// Decoded here, not through JUCE's image cache (see WordmarkComponent).
AboutDialog::AboutDialog()
    : logoImage(
        juce::ImageFileFormat::loadFrom(CorvaneResources::corvanelogo_png, CorvaneResources::corvanelogo_pngSize))
{
    setUpLabel(titleLabel, juce::String("Corvane Free   v") + BuildIdentity::kVersion, juce::Colours::white, 16.0f,
               700.0f);
    addAndMakeVisible(titleLabel);
    setUpLabel(buildLabel, makeBuildInfoText(), juce::Colour(0x80ffffffu), 11.0f, 400.0f);
    addAndMakeVisible(buildLabel);
    setUpLabel(makerLabel, "Velmora Audio", juce::Colour(0xccffffffu), 13.0f, 600.0f);
    addAndMakeVisible(makerLabel);

    upgradeLink.setButtonText("Upgrade to Corvane");
    upgradeLink.setURL(fullEditionPageUrl());
    upgradeLink.setFont(juce::Font(12.0f, juce::Font::underlined), false, juce::Justification::centred);
    upgradeLink.setColour(juce::HyperlinkButton::textColourId, juce::Colour(0xff6eb5ffu));
    addAndMakeVisible(upgradeLink);

    closeButton.setButtonText("Close");
    closeButton.onClick = [this] { exitModalState(0); };
    addAndMakeVisible(closeButton);
}

AboutDialog::~AboutDialog() = default;

juce::String AboutDialog::makeBuildInfoText()
{
    // For example, a commit "1a2b-x" becomes "1a2b". With no "-", the whole string is kept.
    const auto commit = juce::String(BuildIdentity::kCommit).upToFirstOccurrenceOf("-", false, false);
    return juce::String("build ") + BuildIdentity::kBuildNumber + "   " + BuildIdentity::kBuildDate + "   " + commit;
}

juce::Rectangle<int> AboutDialog::panelBounds() const
{
    // The height is capped, so a tall window keeps a fixed-height panel centred vertically. For
    // example, a 1000x900 window gives w 920 and h min(840, 720) = 720, placed at (40, 90).
    const int w = getWidth() - 2 * kPanelMargin;
    const int h = juce::jmin(getHeight() - 2 * kPanelVerticalMargin, kPanelMaximumHeight);
    return { getWidth() / 2 - w / 2, getHeight() / 2 - h / 2, w, h };
}

juce::Rectangle<int> AboutDialog::logoBox() const
{
    const auto panel = panelBounds();
    // side centres a box about kLogoWidth wide. For example, a panel 920 wide gives side 340 and a
    // box 240 wide, sitting 20 below the panel top and 40 high.
    const int side = (panel.getWidth() - kLogoWidth) / 2;
    return { panel.getX() + side, panel.getY() + 20, juce::jmax(panel.getWidth() - 2 * side, 0), 40 };
}

void AboutDialog::paint(juce::Graphics& g)
{
    paintVeilAndPanel(g, panelBounds());

    // If the embedded image failed to decode, no logo is drawn. onlyReduceInSize shrinks a larger
    // image to fit but never enlarges a smaller one.
    if (logoImage.isValid())
        g.drawImage(logoImage, logoBox().toFloat(),
                    juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
}

void AboutDialog::resized()
{
    const auto panel = panelBounds();
    // The width equals the panel width minus both insets, since the panel width is getWidth()
    // minus the two margins.
    juce::Rectangle<int> column(panel.getX() + kColumnInset, panel.getY() + kColumnInset,
                                juce::jmax(getWidth() - 2 * kPanelMargin - 2 * kColumnInset, 0),
                                juce::jmax(panel.getHeight() - 2 * kColumnInset, 0));

    // Skips the band at the top of the column where paint draws the logo.
    column.removeFromTop(90);
    titleLabel.setBounds(column.removeFromTop(22));
    column.removeFromTop(2);
    buildLabel.setBounds(column.removeFromTop(16));
    column.removeFromTop(10);
    makerLabel.setBounds(column.removeFromTop(22));

    // The empty area takes what is left beyond 130 px, but at least 80 and never more than
    // remains. For example, left 300 gives gaps of 18 and 152; left 150 gives 18 and 80; left 10
    // gives 10 and 0.
    const int left = column.getHeight();
    const int firstGap = juce::jmin(left, 18);
    const int emptyArea = juce::jmin(left - firstGap, juce::jmax(80, left - firstGap - 130));
    column.removeFromTop(firstGap);
    column.removeFromTop(emptyArea);
    column.removeFromTop(10);
    column.removeFromTop(18);
    column.removeFromTop(6);
    upgradeLink.setBounds(column.removeFromTop(18));

    // The 100x34 Close button is centred horizontally and vertically in the bottom strip.
    const auto strip = column.removeFromBottom(34);
    closeButton.setBounds(column.getX() + (column.getWidth() - 100) / 2, strip.getCentreY() - 17, 100, 34);
}

bool AboutDialog::keyPressed(const juce::KeyPress& key)
{
    // Any other key returns false, so JUCE passes it on to other key listeners.
    if (! isPlain(key, juce::KeyPress::escapeKey) && ! isPlain(key, juce::KeyPress::returnKey))
        return false;

    exitModalState(0);
    return true;
}

juce::Component::SafePointer<AboutDialog> openAboutDialog(juce::Component& editor)
{
    auto dialog = std::make_unique<AboutDialog>();
    // The pointer is taken before std::move, because the unique_ptr is empty afterwards.
    juce::Component::SafePointer<AboutDialog> shown(dialog.get());
    InEditorDialog::showOver(editor, std::move(dialog), nullptr);
    return shown;
}
