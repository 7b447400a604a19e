/*
 * Ties the dialog base to JUCE's modal manager. showOver gives up ownership and starts modal
 * state. visibilityChanged claims the keys later through EditorKeyboard, and the destructor gives
 * them back. parentHierarchyChanged and componentBeingDeleted follow the current parent. A dialog
 * left without a parent leaves modal state; if the parent was deleted under a showOver dialog, it
 * deletes itself on a later message.
 */
#include "look/InEditorDialog.h"

#include "look/EditorKeyboard.h"

namespace
{
const juce::Colour kVeil { 0xb2000000u };
const juce::Colour kPanelFill { 0xff2a2a2au };
const juce::Colour kPanelEdge { 0xff4a4a4au };
constexpr float kPanelCorner = 10.0f;
constexpr float kPanelEdgeThickness = 2.0f;
} // namespace

InEditorDialog::InEditorDialog() { setWantsKeyboardFocus(true); }

InEditorDialog::~InEditorDialog()
{
    if (watchedParent != nullptr)
        watchedParent->removeComponentListener(this);
    // Answered: the keys go back to the host now, not when the focus change
    // is announced.
    EditorKeyboard::giveBack(*this);
}

void InEditorDialog::showOver(juce::Component& parent, std::unique_ptr<InEditorDialog> dialog,
                              juce::ModalComponentManager::Callback* callback)
{
    // The third argument to enterModalState below asks the manager to delete the dialog when
    // dismissed, so the unique_ptr lets go here.
    auto* shown = dialog.release();
    shown->ownedByModalManager = true;
    shown->setBounds(parent.getLocalBounds());
    parent.addAndMakeVisible(shown);
    shown->toFront(false);
    // A dialog not yet on screen gets the keys later, from the asynchronous call in
    // visibilityChanged.
    if (shown->isShowing())
        EditorKeyboard::grabFor(*shown);
    shown->enterModalState(false, callback, true);
}

void InEditorDialog::visibilityChanged()
{
    if (! isVisible())
        return;

    // Deferred to a later message; the SafePointer turns null if the dialog is deleted before it
    // runs.
    juce::MessageManager::callAsync([self = juce::Component::SafePointer<InEditorDialog>(this)] {
        if (self != nullptr && self->isShowing())
            EditorKeyboard::grabFor(*self);
    });
}

void InEditorDialog::parentHierarchyChanged()
{
    auto* parent = getParentComponent();
    // Moves the deletion listener to the new parent, so only the current parent is watched.
    if (parent != watchedParent)
    {
        if (watchedParent != nullptr)
            watchedParent->removeComponentListener(this);
        watchedParent = parent;
        if (parent != nullptr)
            parent->addComponentListener(this);
    }

    if (parent != nullptr)
        return;

    // Passes 0 to the modal callback as the result.
    if (isCurrentlyModal(true))
        exitModalState(0);

    // Deleted later, outside the editor's destructor.
    if (parentWasDeleted && ownedByModalManager)
        juce::MessageManager::callAsync(
            [self = juce::Component::SafePointer<InEditorDialog>(this)] { delete self.getComponent(); });
}

void InEditorDialog::componentBeingDeleted(juce::Component& component)
{
    if (&component == watchedParent)
    {
        watchedParent = nullptr;
        // Read by parentHierarchyChanged once the dialog is left without a parent.
        parentWasDeleted = true;
    }
}

void InEditorDialog::paintVeilAndPanel(juce::Graphics& g, juce::Rectangle<int> panel) const
{
    g.fillAll(kVeil);
    g.setColour(kPanelFill);
    g.fillRoundedRectangle(panel.toFloat(), kPanelCorner);
    g.setColour(kPanelEdge);
    g.drawRoundedRectangle(panel.toFloat(), kPanelCorner, kPanelEdgeThickness);
}

bool InEditorDialog::isPlain(const juce::KeyPress& key, int keyCode)
{
    const auto mods = key.getModifiers();
    return key.getKeyCode() == keyCode && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown();
}
