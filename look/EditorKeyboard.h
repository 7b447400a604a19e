#pragma once

// What both editors do with the keyboard: they leave it to the host, so keys
// the editors do not use (the host's transport keys, its shortcuts) reach
// it. Buttons, lists, cells, toggles and the step box never take the
// keyboard focus; a text field takes it only while the user types into it,
// a dialog only while it is open (both through grabFor), and a popup menu or
// a window of the editor's own only while it is shown (lendWhileShown). When
// the field, dialog, menu or window is done the keyboard goes back, and no
// other component of the editor takes the focus in its place.
//
// In a host's window the plug-in window would also take the window system's
// input focus at every press (JUCE's windows ask for it); there the editor
// keeps that focus with the host and lends it to its window only while a
// field, dialog, menu or window uses the keyboard (platform/HostKeyboard.h).
// Several may use it at once (a menu opened while a field types, a dialog
// that a menu opened): the window is lent on the first and given back after
// the last.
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

    // The field or dialog is done (Return, Escape, its answer): it gives the
    // focus away and its window gives the keyboard back to the window that
    // held it before, at once rather than when the focus change is announced.
    static void giveBack(juce::Component&);

    // `shown` (a popup menu's window, a small window of the editor's own) was
    // opened from `inEditor` and answers keys while it exists: the editor's
    // window is lent the keyboard until `shown` is deleted. With
    // `focusEditorWindow` the editor's window takes the input focus at once,
    // so that the keys reach the modal component that `shown` is (JUCE hands
    // a window's keys to the modal component on top); a window that takes the
    // focus itself passes false. Nothing for a component in no editor.
    static void lendWhileShown(juce::Component& inEditor, juce::Component& shown, bool focusEditorWindow);

    // The editor's keyboard-focus traverser: no component becomes the focus
    // by default, neither when the window gains the input focus nor when the
    // focused component goes, and Tab moves it nowhere.
    static std::unique_ptr<juce::ComponentTraverser> createTraverser();

private:
    class ShownWindowLease;

    // The EditorKeyboard of the editor that is or holds `component`; null
    // for a component in no editor.
    static EditorKeyboard* ownerOf(juce::Component& component);

    // A press outside the component that has the focus ends its use: the
    // focus goes (a rename field's focus loss applies the typed name). A
    // press on the component that holds the field (the band of a name, the
    // column of row labels) is the holder's own.
    void mouseDown(const juce::MouseEvent&) override;
    void globalFocusChanged(juce::Component* focused) override;
    void stopKeepingWindow();

    // The keyboard's users: a field or dialog with the focus, and the shown
    // windows. The kept window is lent while there is any.
    void setFocusedUser(bool present);
    void addShownWindow();
    void removeShownWindow();
    void lendOrGiveBack(bool wasUsed);
    bool isUsed() const { return focusedUser || shownWindows > 0; }

    juce::Component& editor;
    // The native window kept with the host, null while none is.
    void* keptWindow = nullptr;
    bool focusedUser = false;
    int shownWindows = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE(EditorKeyboard)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EditorKeyboard)
};
