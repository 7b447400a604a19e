/*
 * Each of the three views holds only a reference to its dialog and forwards calls to that dialog's
 * private members, so a view must not outlive the dialog it wraps; the internals overloads pick
 * the view by the dialog's type.
 */
#pragma once

// The tests' one way into the in-editor dialogs: their layout, the about
// dialog's texts and the confirm dialog's buttons, reached by
// `internals(dialog)`.

#include "look/AboutDialog.h"
#include "look/CustomConfirmDialog.h"
#include "look/CustomMessageDialog.h"

#include <memory>
#include <vector>

struct DialogTestAccess
{
    struct About
    {
        AboutDialog& dialog;

        juce::Rectangle<int> panelBounds() const { return dialog.panelBounds(); }
        juce::Rectangle<int> logoBox() const { return dialog.logoBox(); }
        juce::String getTitleText() const { return dialog.titleLabel.getText(); }
        juce::URL getUpgradeUrl() const { return dialog.upgradeLink.getURL(); }
    };

    struct Message
    {
        CustomMessageDialog& dialog;

        juce::Rectangle<int> panelBounds() const { return dialog.panelBounds(); }
        // The stored panel height, read directly, so a test can compare it with the height of
        // panelBounds.
        int getPanelHeight() const { return dialog.panelHeight; }
        juce::Rectangle<int> messageBounds() const { return dialog.messageEditor.getBounds(); }
        juce::Rectangle<int> okButtonBounds() const { return dialog.okButton.getBounds(); }
    };

    struct Confirm
    {
        CustomConfirmDialog& dialog;

        juce::Rectangle<int> panelBounds() const { return dialog.panelBounds(); }
        // Returned by reference, so the vector and its buttons stay owned by the dialog, in the
        // dialog's own order.
        const std::vector<std::unique_ptr<NoKeyTextButton>>& getButtons() const { return dialog.buttons; }
    };
};

// Only the reference is copied, so the view always reads the dialog's current state.
inline DialogTestAccess::About internals(AboutDialog& dialog) { return { dialog }; }

inline DialogTestAccess::Message internals(CustomMessageDialog& dialog) { return { dialog }; }

inline DialogTestAccess::Confirm internals(CustomConfirmDialog& dialog) { return { dialog }; }
