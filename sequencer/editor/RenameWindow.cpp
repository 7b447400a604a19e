#include "sequencer/editor/RenameWindow.h"

#include "look/EditorKeyboard.h"
#include "sequencer/engine/CorvaneMainProcessor.h"

namespace SequencerMenus
{
namespace
{
constexpr const char* kNameField = "name";
constexpr int kCancelResult = 0;
} // namespace

RenameDialogCallback::RenameDialogCallback(juce::Component::SafePointer<juce::Component> owner,
                                           CorvaneMainProcessor& sequencer, juce::AlertWindow* shown)
    : editor(std::move(owner)), processor(sequencer), window(shown)
{
}

RenameDialogCallback::~RenameDialogCallback() { window.deleteAndZero(); }

void RenameDialogCallback::modalStateFinished(int result)
{
    if (result != kRenameOkResult || editor == nullptr || window == nullptr)
        return;
    processor.setSequencerName(window->getTextEditorContents(kNameField));
}

juce::Component::SafePointer<juce::AlertWindow> openRenameWindow(juce::Component& editor,
                                                                 CorvaneMainProcessor& processor)
{
    // No look-and-feel of its own: it draws with JUCE's default, which the
    // open editor has made its own, and the editor deletes it before it
    // gives that default back.
    auto window = std::make_unique<juce::AlertWindow>(
        "Rename", "Enter a name for this Sequencer:", juce::MessageBoxIconType::NoIcon, nullptr);
    window->addTextEditor(kNameField, processor.getSequencerName(), {}, false);
    // Return answers "OK" as Escape answers "Cancel": either ends the edit.
    window->addButton("OK", kRenameOkResult, juce::KeyPress(juce::KeyPress::returnKey));
    window->addButton("Cancel", kCancelResult);
    // The name field comes first among the window's keyboard users (JUCE
    // puts the buttons first): the focus the window gets once it shows, which
    // under a window manager comes only after the window is mapped, goes to
    // the field rather than to "OK".
    for (auto* child : window->getChildren())
        if (auto* button = dynamic_cast<juce::Button*>(child))
            button->setExplicitFocusOrder(2);
    if (auto* field = window->getTextEditor(kNameField))
        field->setExplicitFocusOrder(1);

    auto* shown = window.release();
    // The window takes the input focus itself; the editor's window gives it
    // back to the host when the window has gone.
    EditorKeyboard::lendWhileShown(editor, *shown, false);
    shown->enterModalState(true, new RenameDialogCallback(&editor, processor, shown), false);
    // Typing goes into the name, not to the first button.
    if (auto* field = shown->getTextEditor(kNameField))
        field->grabKeyboardFocus();
    return shown;
}
} // namespace SequencerMenus
