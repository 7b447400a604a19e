#pragma once

// The sequencer's about panel inside its editor: the product wordmark, name
// and version, the build line, the maker's name, a link to the full edition's
// page and "Close". Modal within the plug-in until closed by "Close", Escape,
// Return or losing its editor; JUCE's modal manager then deletes it. Not in
// the lists of open dialogs: its editor keeps a safe pointer and deletes it
// when it goes. Message thread only.

#include "look/InEditorDialog.h"
#include "look/NoKeyTextButton.h"
#include "look/WebLinkButton.h"

class AboutDialog : public InEditorDialog
{
public:
    AboutDialog();
    ~AboutDialog() override;

    // "build <number>   <date>   <commit>", from this build's identity; the
    // commit is cut before its first "-".
    static juce::String makeBuildInfoText();

    void paint(juce::Graphics&) override;
    bool keyPressed(const juce::KeyPress&) override;
    void resized() override;

private:
    // Tests reach the layout and the texts through this one door (tests/support).
    friend struct DialogTestAccess;

    juce::Rectangle<int> panelBounds() const;
    juce::Rectangle<int> logoBox() const;

    juce::Image logoImage;
    juce::Label titleLabel;
    juce::Label buildLabel;
    juce::Label makerLabel;
    WebLinkButton upgradeLink;
    NoKeyTextButton closeButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AboutDialog)
};

// Opens an about dialog over `editor` (covering it, modal, deleted when
// dismissed) and returns a safe pointer the editor keeps.
juce::Component::SafePointer<AboutDialog> openAboutDialog(juce::Component& editor);
