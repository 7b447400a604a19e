/*
 * Shows the gate's name in a label and, for renaming, lays a hidden one-line text field over it. A
 * press on the band fills the field from the link and shows it. Return, Escape and focus loss all
 * end in commitGateRename, which writes a trimmed, non-empty, changed name to the link and then
 * reads back the name the link kept. refresh re-reads the name from the link, but not while the
 * field is visible, so the user's typing is never overwritten.
 */
#include "gate/editor/GateNameBand.h"

#include "look/EditorKeyboard.h"
#include "look/Theme.h"

namespace
{
constexpr float kNameFontHeight = 18.0f;
} // namespace

GateNameBand::GateNameBand(GateLink& gateLink) : link(gateLink) { setUpNameControls(); }

GateNameBand::~GateNameBand() = default;

void GateNameBand::setUpNameControls()
{
    // The look draws every label in its own label font; the font set here
    // does not show.
    nameLabel.setText(link.gateName(), juce::dontSendNotification);
    nameLabel.setFont(juce::Font(kNameFontHeight, juce::Font::bold));
    nameLabel.setJustificationType(juce::Justification::centred);
    nameLabel.setColour(juce::Label::textColourId, Theme::accentOutline);
    nameLabel.setColour(juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    nameLabel.setColour(juce::Label::outlineColourId, juce::Colours::transparentBlack);
    // Not editable by click or focus, so renaming happens only through the separate field.
    nameLabel.setEditable(false, false, false);
    // Presses reach the band, which opens the rename field.
    nameLabel.setInterceptsMouseClicks(false, false);
    addAndMakeVisible(nameLabel);

    renameEditor.setMultiLine(false);
    renameEditor.setReturnKeyStartsNewLine(false);
    renameEditor.setSelectAllWhenFocused(true);
    renameEditor.setFont(juce::Font(kNameFontHeight, juce::Font::bold));
    renameEditor.setJustification(juce::Justification::centred);
    renameEditor.setBorder(juce::BorderSize<int>(0));
    renameEditor.setColour(juce::TextEditor::backgroundColourId, Theme::panelBackground.brighter(0.1f));
    renameEditor.setColour(juce::TextEditor::textColourId, Theme::textPrimary);
    renameEditor.setColour(juce::TextEditor::highlightColourId,
                           Theme::accentOutline.withAlpha(static_cast<juce::uint8>(76)));
    renameEditor.setColour(juce::TextEditor::focusedOutlineColourId, Theme::accentOutline);
    renameEditor.setColour(juce::TextEditor::shadowColourId, Theme::accentOutline);
    renameEditor.onReturnKey = [this] { commitGateRename(true); };
    renameEditor.onEscapeKey = [this] { commitGateRename(false); };
    renameEditor.onFocusLost = [this] { commitGateRename(true); };
    addChildComponent(renameEditor);
}

void GateNameBand::refresh()
{
    if (isRenaming())
        return;
    // Compared first, so an unchanged name leaves the label untouched on each refresh.
    if (const auto name = link.gateName(); nameLabel.getText() != name)
        nameLabel.setText(name, juce::dontSendNotification);
}

void GateNameBand::startRename()
{
    // A second press while the field is open keeps the typed text rather than reloading the name.
    if (isRenaming())
        return;
    renameEditor.setText(link.gateName(), false);
    // Copies the label's current bounds, so the field covers the name exactly.
    renameEditor.setBounds(nameLabel.getBounds());
    renameEditor.setVisible(true);
    EditorKeyboard::grabFor(renameEditor);
}

void GateNameBand::commitGateRename(bool apply)
{
    if (! isRenaming())
        return;

    // With apply false (Escape), nothing is written and the field only closes.
    if (apply)
    {
        // Trimmed, so "  Kick " becomes "Kick", and a name of only spaces counts as empty and
        // leaves the gate's name as it was.
        const auto typed = renameEditor.getText().trim();
        if (typed.isNotEmpty() && typed != link.gateName())
        {
            link.setGateName(typed);
            // The gate may have made it unique.
            nameLabel.setText(link.gateName(), juce::dontSendNotification);
        }
    }

    EditorKeyboard::giveBack(renameEditor);
    renameEditor.setVisible(false);
    // Emptied so the typed text does not linger in the hidden field; startRename refills it from
    // the link.
    renameEditor.setText({}, false);
}

void GateNameBand::mouseDown(const juce::MouseEvent&) { startRename(); }

void GateNameBand::resized()
{
    nameLabel.setBounds(getLocalBounds());
    // Both fill the band, so the field lines up with the label even after a resize.
    renameEditor.setBounds(getLocalBounds());
}
