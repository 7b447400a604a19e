#pragma once

// What the in-editor dialogs share: their title and message, and closing
// every dialog of a module-wide list. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

// A centred white title in Inter 700 at 16.
void setUpDialogTitle(juce::Label& title, const juce::String& text);

// A read-only, centred message without caret, scroll bars or frame, in Inter
// 400 at 13 and white at 90 %; `wordWrap` false breaks lines only where the
// text does. A dialog grows its message area (and its panel) by
// dialogMessageOverflow, so that every line shows whole.
void setUpDialogMessage(juce::TextEditor& editor, const juce::String& text, bool wordWrap);

// How many pixels `editor`, at its present bounds, is too low to show its
// whole message at its font (after wrapping at its width); 0 when it fits.
int dialogMessageOverflow(const juce::TextEditor& editor);

// Deletes every live dialog of a module-wide list, newest first, then empties
// the list. Each dialog takes itself off the list as it goes.
template <typename Dialog>
void deleteAllDialogs(juce::Array<juce::Component::SafePointer<Dialog>>& open)
{
    for (int i = open.size(); --i >= 0;)
    {
        if (i >= open.size())
            continue;
        if (auto* dialog = open.getReference(i).getComponent())
            delete dialog;
    }
    open.clear();
    open.minimiseStorageOverheads();
}
