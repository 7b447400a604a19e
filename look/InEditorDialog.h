#pragma once

// The base of the dialogs drawn inside an editor's own window: a child
// component that covers the whole editor with a dark veil and draws a rounded
// panel, modal within the plug-in through JUCE's modal component manager
// (never a modal loop) until it ends, and then deleted by that manager.
// Message thread only.
//
// Keys: a shown dialog takes the keyboard focus once it is on screen, so
// Escape and Return reach it; its buttons never take the focus.
// Lifetime: a dialog that loses its parent ends with 0. When its editor is
// deleted under a dialog shown by showOver, the modal manager no longer
// deletes it (it takes a deleted parent to have owned its children), so the
// dialog deletes itself.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class InEditorDialog : public juce::Component, private juce::ComponentListener
{
public:
    ~InEditorDialog() override;

    // Covers `parent` with `dialog`, adds it as a visible child, brings it to
    // the front with the keyboard focus and makes it modal without taking the
    // focus. When its modal state ends the manager calls `callback` (may be
    // null) with the result, then deletes the dialog.
    static void showOver(juce::Component& parent, std::unique_ptr<InEditorDialog> dialog,
                         juce::ModalComponentManager::Callback* callback);

    void visibilityChanged() override;
    void parentHierarchyChanged() override;

protected:
    InEditorDialog();

    // The veil over the whole dialog and the panel at `panel`.
    void paintVeilAndPanel(juce::Graphics&, juce::Rectangle<int> panel) const;

    // True for the key `keyCode` pressed with none of Shift, Ctrl and Alt.
    static bool isPlain(const juce::KeyPress&, int keyCode);

private:
    void componentBeingDeleted(juce::Component&) override;

    // The parent whose deletion the dialog listens for.
    juce::Component* watchedParent = nullptr;
    bool parentWasDeleted = false;
    // Shown by showOver: nobody but the modal manager (or this dialog) deletes it.
    bool ownedByModalManager = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(InEditorDialog)
};
