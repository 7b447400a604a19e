#pragma once

// The small "Rename" window of the Options menu: a text field holding the
// sequencer's name, "OK" (also Return) and "Cancel" (also Escape). While it
// is open it has the keyboard, which then goes back to the window that held
// it before. "OK" passes the text, as typed, to the
// processor's setSequencerName (an empty text names it "Sequencer"); anything
// else changes nothing. The window is a desktop window of its own that lives
// until it is answered or deleted; the editor that opened it deletes it when
// it goes, and an answer that comes after the editor went changes nothing.
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

class CorvaneMainProcessor;

namespace SequencerMenus
{
// Owns the window until the modal state ends; JUCE's modal manager deletes
// the callback, and with it the window, right after modalStateFinished. The
// window may be deleted before (its editor went): the callback then finds
// neither and does nothing.
class RenameDialogCallback : public juce::ModalComponentManager::Callback
{
public:
    RenameDialogCallback(juce::Component::SafePointer<juce::Component> editor, CorvaneMainProcessor&,
                         juce::AlertWindow* window);
    ~RenameDialogCallback() override;

    void modalStateFinished(int result) override;

private:
    juce::Component::SafePointer<juce::Component> editor;
    // Outlives the editor; used only while the editor exists.
    CorvaneMainProcessor& processor;
    juce::Component::SafePointer<juce::AlertWindow> window;
};

// The result of "OK"; "Cancel", Escape and closing give 0.
inline constexpr int kRenameOkResult = 1;

// Opens the window for `editor`'s processor, modal with the keyboard focus.
// The editor keeps the pointer and deletes the window when it goes.
juce::Component::SafePointer<juce::AlertWindow> openRenameWindow(juce::Component& editor, CorvaneMainProcessor&);
} // namespace SequencerMenus
