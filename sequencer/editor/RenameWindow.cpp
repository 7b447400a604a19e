#include "sequencer/editor/RenameWindow.h"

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
    : editor(std::move(owner)),
      processor(sequencer),
      window(shown)
{
}

RenameDialogCallback::~RenameDialogCallback()
{
    window.deleteAndZero();
}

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
    auto window = std::make_unique<juce::AlertWindow>("Rename", "Enter a name for this Sequencer:",
                                                      juce::MessageBoxIconType::NoIcon, nullptr);
    window->addTextEditor(kNameField, processor.getSequencerName(), {}, false);
    window->addButton("OK", kRenameOkResult);
    window->addButton("Cancel", kCancelResult);

    auto* shown = window.release();
    shown->enterModalState(true, new RenameDialogCallback(&editor, processor, shown), false);
    return shown;
}
} // namespace SequencerMenus
