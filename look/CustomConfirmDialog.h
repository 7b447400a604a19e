#pragma once

// A confirmation inside an editor: a title, a message and a row of buttons;
// the result is the 1-based number of the button chosen, 1 for Escape, the
// Return result for Return, and 0 when the dialog ends any other way.
// Message thread only. Every open confirm dialog of the module is in one
// list, so an editor can close them all when it goes.

#include "look/InEditorDialog.h"
#include "look/NoKeyTextButton.h"

#include <functional>
#include <memory>
#include <vector>

class CustomConfirmDialog : public InEditorDialog
{
public:
    // `returnKeyResult` 0 or less leaves Return unhandled.
    CustomConfirmDialog(const juce::String& title, const juce::String& message, const juce::StringArray& buttonLabels,
                        int returnKeyResult);
    ~CustomConfirmDialog() override;

    const int returnKeyResult;
    const int escapeKeyResult = 1;

    void paint(juce::Graphics&) override;
    bool keyPressed(const juce::KeyPress&) override;
    void resized() override;

private:
    // Tests reach the layout and the buttons through this one door (tests/support).
    friend struct DialogTestAccess;

    juce::Rectangle<int> panelBounds() const;

    // What the message needs beyond its 90 pixels, found when laid out; the
    // panel grows by as much, about its centre.
    int messageExtra = 0;
    juce::Label titleLabel;
    juce::TextEditor messageEditor;
    std::vector<std::unique_ptr<NoKeyTextButton>> buttons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CustomConfirmDialog)
};

// Shows a confirm dialog over `parent`. `onResult` (may be empty) gets the
// result once, after the dialog ended, and only while `parent` still exists.
void showConfirmDialog(juce::Component& parent, const juce::String& title, const juce::String& message,
                       const juce::StringArray& buttonLabels, std::function<void(int)> onResult, int returnKeyResult);

// The module's open confirm dialogs; entries of deleted dialogs read null.
juce::Array<juce::Component::SafePointer<CustomConfirmDialog>>& getOpenConfirmDialogs();

// Deletes every open confirm dialog of the module, in any editor; their
// result callbacks then get 0 (where their editor still exists).
void closeAllConfirmDialogs();
