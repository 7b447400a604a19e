#pragma once

// A message inside an editor: a title, a message, an optional link, an
// optional "Show File" button and "OK". Message thread only. Every open
// message dialog of the module is in one list, so an editor can close them
// all when it goes.

#include "look/InEditorDialog.h"
#include "look/NoKeyTextButton.h"
#include "look/WebLinkButton.h"

#include <functional>

class CustomMessageDialog : public InEditorDialog
{
public:
    // An empty `linkAddress` shows no link (an empty `linkText` shows the
    // address); "Show File" appears only when `filePath` is an absolute path
    // to something that exists now.
    CustomMessageDialog(const juce::String& title, const juce::String& message, const juce::String& linkAddress,
                        const juce::String& linkText, const juce::String& filePath, std::function<void()> onClose);
    ~CustomMessageDialog() override;

    // Called once, when the user closes the dialog with "OK", Escape or
    // Return; not when the dialog is deleted otherwise.
    std::function<void()> onClose;

    void paint(juce::Graphics&) override;
    bool keyPressed(const juce::KeyPress&) override;
    void resized() override;

private:
    // Tests reach the layout through this one door (tests/support).
    friend struct DialogTestAccess;

    juce::Rectangle<int> panelBounds() const;
    void closeByUser();

    bool hasLink;
    bool hasFile;
    juce::String filePath;
    int panelHeight;
    // What the message needs beyond its area, found when laid out; the panel
    // grows by as much, about its centre.
    int messageExtra = 0;
    bool closedByUser = false;
    juce::Label titleLabel;
    juce::TextEditor messageEditor;
    WebLinkButton linkButton;
    NoKeyTextButton showFileButton;
    NoKeyTextButton okButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CustomMessageDialog)
};

// Shows a message dialog over `parent`, without link or file.
void showMessageDialog(juce::Component& parent, const juce::String& title, const juce::String& message,
                       std::function<void()> onClose);

// The module's open message dialogs; entries of deleted dialogs read null.
juce::Array<juce::Component::SafePointer<CustomMessageDialog>>& getOpenMessageDialogs();

// Deletes every open message dialog of the module, in any editor; their
// onClose is not called.
void closeAllMessageDialogs();
