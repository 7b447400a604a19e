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
}
