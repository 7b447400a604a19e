/*
 * Builds an in-editor confirmation with a title, a wrapped message and a row of buttons, and
 * reports the chosen button through JUCE's modal state. Each dialog adds itself to a module-wide
 * list when built and removes itself when destroyed, so closeAllConfirmDialogs can delete every
 * live one. resized measures how far the message overflows its area, then moves the title up and
 * the buttons down by halves of that overflow. panelBounds uses the same overflow, so paint relies
 * on resized having run first. showConfirmDialog wraps the caller's callback so that it runs only
 * while the parent still exists.
 */
#include "look/CustomConfirmDialog.h"

#include "look/DialogParts.h"

namespace
{
constexpr int kPanelWidth = 420;
constexpr int kPanelHeight = 260;
constexpr int kColumnWidth = 380;
constexpr int kMessageHeight = 90;
constexpr int kButtonGap = 10;
constexpr int kMaximumButtonWidth = 120;
constexpr int kButtonHeight = 36;
} // namespace

// A function-local static, created on first use and shared by every confirm dialog of the module,
// in any editor.
juce::Array<juce::Component::SafePointer<CustomConfirmDialog>>& getOpenConfirmDialogs()
{
    static juce::Array<juce::Component::SafePointer<CustomConfirmDialog>> open;
    return open;
}

CustomConfirmDialog::CustomConfirmDialog(const juce::String& title, const juce::String& message,
                                         const juce::StringArray& buttonLabels, int returnResult)
    : returnKeyResult(returnResult)
{
    getOpenConfirmDialogs().add(this);

    setUpDialogTitle(titleLabel, title);
    addAndMakeVisible(titleLabel);

    setUpDialogMessage(messageEditor, message, true);
    addAndMakeVisible(messageEditor);

    for (int i = 0; i < buttonLabels.size(); ++i)
    {
        auto button = std::make_unique<NoKeyTextButton>();
        button->setButtonText(buttonLabels[i]);
        // Button i reports i + 1, so results start at 1: labels {"Cancel", "Delete"} give 1 and 2,
        // and Escape's 1 picks the first button.
        button->onClick = [this, result = i + 1] { exitModalState(result); };
        addAndMakeVisible(*button);
        buttons.push_back(std::move(button));
    }
}

CustomConfirmDialog::~CustomConfirmDialog() { getOpenConfirmDialogs().removeAllInstancesOf(this); }

juce::Rectangle<int> CustomConfirmDialog::panelBounds() const
{
    // The panel is centred and grows by messageExtra, with its top moved up by half of it: with an
    // overflow of 30 it is 290 high and its top is 145 above the centre.
    return { getWidth() / 2 - kPanelWidth / 2, getHeight() / 2 - kPanelHeight / 2 - messageExtra / 2, kPanelWidth,
             kPanelHeight + messageExtra };
}

void CustomConfirmDialog::paint(juce::Graphics& g) { paintVeilAndPanel(g, panelBounds()); }

void CustomConfirmDialog::resized()
{
    const int x0 = getWidth() / 2 - kColumnWidth / 2;
    const int cy = getHeight() / 2;

    // Measured at the message's own width first: a message longer than its
    // area moves the title up and the buttons down.
    messageEditor.setBounds(x0, cy - 68, kColumnWidth, kMessageHeight);
    messageExtra = dialogMessageOverflow(messageEditor);
    // An odd overflow is split unevenly so that the two halves still add up to it: 7 gives 3 up
    // and 4 down.
    const int up = messageExtra / 2;
    const int down = messageExtra - up;

    titleLabel.setBounds(x0, cy - 110 - up, kColumnWidth, 36);
    messageEditor.setBounds(x0, cy - 68 - up, kColumnWidth, kMessageHeight + messageExtra);

    const int count = static_cast<int>(buttons.size());
    // With no labels there are no buttons to lay out, and the width division below would divide by
    // zero.
    if (count == 0)
        return;

    const int gaps = kButtonGap * (count - 1);
    // Buttons share the column, capped at 120 each: three give (380 - 20) / 3 = 120, and two would
    // get 185 but are capped at 120 and start 65 in from the column's left edge.
    const int width = juce::jmin((kColumnWidth - gaps) / count, kMaximumButtonWidth);
    const int firstX = x0 + (kColumnWidth - count * width - gaps) / 2;
    for (int i = 0; i < count; ++i)
        buttons[static_cast<std::size_t>(i)]->setBounds(firstX + i * (width + kButtonGap), cy + 74 + down, width,
                                                        kButtonHeight);
}

bool CustomConfirmDialog::keyPressed(const juce::KeyPress& key)
{
    int result = 0;
    if (isPlain(key, juce::KeyPress::escapeKey))
        result = escapeKeyResult;
    else if (isPlain(key, juce::KeyPress::returnKey))
        result = returnKeyResult;
    else
        return false;

    // A result below 1 means this key is not answered, so it is passed on; a returnKeyResult of 0
    // or less leaves Return to other handlers.
    if (result < 1)
        return false;

    exitModalState(result);
    return true;
}

void showConfirmDialog(juce::Component& parent, const juce::String& title, const juce::String& message,
                       const juce::StringArray& buttonLabels, std::function<void(int)> onResult, int returnKeyResult)
{
    // JUCE's modal manager calls back after the dialog is gone, also when the
    // dialog went with its editor: the editor's own callback must not run then.
    auto* callback = juce::ModalCallbackFunction::create(
        [editor = juce::Component::SafePointer<juce::Component>(&parent), onResult = std::move(onResult)](int result) {
            if (editor != nullptr && onResult)
                onResult(result);
        });

    // The callback goes to the modal manager with the dialog, so the caller's result arrives only
    // once the dialog has ended.
    InEditorDialog::showOver(
        parent, std::make_unique<CustomConfirmDialog>(title, message, buttonLabels, returnKeyResult), callback);
}

// Each dialog's destructor takes it off the list while it is being deleted, which is why
// deleteAllDialogs checks the list's size again on every step.
void closeAllConfirmDialogs() { deleteAllDialogs(getOpenConfirmDialogs()); }
