#include "look/DialogParts.h"

#include "look/ThemeFonts.h"

void setUpDialogTitle(juce::Label& title, const juce::String& text)
{
    title.setText(text, juce::dontSendNotification);
    title.setJustificationType(juce::Justification::centred);
    title.setColour(juce::Label::textColourId, juce::Colours::white);
    // The look draws labels in the font these properties name.
    title.getProperties().set("fontSize", 16.0f);
    title.getProperties().set("fontWeight", 700.0f);
}

void setUpDialogMessage(juce::TextEditor& editor, const juce::String& text, bool wordWrap)
{
    editor.setMultiLine(true, wordWrap);
    editor.setReadOnly(true);
    editor.setCaretVisible(false);
    editor.setScrollbarsShown(false);
    editor.setJustification(juce::Justification::centred);
    editor.setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    editor.setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    // Font and colour first: a text editor gives them only to text added later.
    editor.setFont(Theme::Fonts::getFont(13.0f, 400.0f));
    editor.setColour(juce::TextEditor::textColourId, juce::Colour(0xe6ffffffu));
    editor.setText(text, false);
    // From its first line: a message taller than its field would otherwise
    // be scrolled to its end, where the caret is left.
    editor.setCaretPosition(0);
}

int dialogMessageOverflow(const juce::TextEditor& editor)
{
    // The lines' extent, wherever the field has scrolled them, below the
    // field's top indent; a pixel or two more keeps the rounding of lines
    // that are then centred in the little room left inside.
    constexpr int roundingRoom = 2;
    const auto lines = editor.getTextBounds({ 0, editor.getTotalNumChars() });
    if (lines.isEmpty())
        return 0;
    const int needed = lines.getBounds().getHeight() + editor.getTopIndent() + roundingRoom;
    const int visible = editor.getBorder().subtractedFrom(editor.getLocalBounds()).getHeight();
    return needed > visible ? needed - visible : 0;
}
