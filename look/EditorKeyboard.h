#pragma once

// What both editors do with the keyboard: they leave it to the host, so keys
// the editors do not use (the host's transport keys, its shortcuts) reach
// it. Buttons, lists, cells, toggles and the step box never take the
// keyboard focus; a text field takes it only while the user types into it,
// and a dialog only while it is open (both through grabFor). When the field
// or dialog is done the focus goes, and no other component of the editor
// takes it in its place.
//
// In a host's window the plug-in window would also take the window system's
// input focus at every press (JUCE's windows ask for it); there the editor
// keeps that focus with the host and lends it to its window only while a
// field or dialog uses the keyboard (platform/HostKeyboard.h).
//
// Message thread only. Each editor owns one, which follows the editor's
// presses and the module's focus changes while the editor exists.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class EditorKeyboard : private juce::FocusChangeListener, private juce::MouseListener
{
public:
    explicit EditorKeyboard(juce::Component& editor);
    ~EditorKeyboard() override;

    // The editor's parentHierarchyChanged calls it: when the editor is shown
    // inside a window that is not its own (a host's plug-in window, as JUCE's
    // wrappers show it), that window keeps the keyboard with the host.
    void windowChanged();

    // A control that never takes the keyboard focus, by a click or otherwise.
    static void refuseFocus(juce::Component&);

    // A text field the user is about to type into, or a dialog about to be
    // answered, takes the keyboard focus (its window the keyboard with it).
    static void grabFor(juce::Component&);

    // The editor's keyboard-focus traverser: no component becomes the focus
    // by default, neither when the window gains the input focus nor when the
    // focused component goes, and Tab moves it nowhere.
    static std::unique_ptr<juce::ComponentTraverser> createTraverser();

private:
    // A press outside the component that has the focus ends its use: the
    // focus goes (a rename field's focus loss applies the typed name). A
    // press on the component that holds the field (the band of a name, the
    // column of row labels) is the holder's own.
    void mouseDown(const juce::MouseEvent&) override;
    void globalFocusChanged(juce::Component* focused) override;
    void stopKeepingWindow();

    juce::Component& editor;
    // The native window kept with the host, null while none is.
    void* keptWindow = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EditorKeyboard)
};
