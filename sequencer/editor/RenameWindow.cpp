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
                                           CorvaneMainProcessor& sequencer, std::shared_ptr<juce::AlertWindow> shown)
    : editor(std::move(owner)),
      processor(sequencer),
      window(std::move(shown))
{
}

RenameDialogCallback::~RenameDialogCallback() = default;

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
    // open editor has made its own. It may outlive the editor.
    auto window = std::make_shared<juce::AlertWindow>("Rename", "Enter a name for this Sequencer:",
                                                      juce::MessageBoxIconType::NoIcon, nullptr);
    window->addTextEditor(kNameField, processor.getSequencerName(), {}, false);
    window->addButton("OK", kRenameOkResult);
    window->addButton("Cancel", kCancelResult);

    const juce::Component::SafePointer<juce::AlertWindow> shown(window.get());
    window->enterModalState(true, new RenameDialogCallback(&editor, processor, window), false);
    return shown;
}
} // namespace SequencerMenus
