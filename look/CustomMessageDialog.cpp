/*
 * Builds an in-editor message with a title, a wrapped message, an optional link, an optional "Show
 * File" button and "OK". The constructor fixes which optional parts exist and sets the base panel
 * height. resized measures the message's overflow and lays the parts down a centred column, and
 * panelBounds grows the panel by the same amount. OK, Escape and Return all go through
 * closeByUser, which reports onClose once and then ends the modal state with 0. Like the confirm
 * dialog, each one adds itself to a module-wide list so that closeAllMessageDialogs can delete
 * them.
 */
#include "look/CustomMessageDialog.h"

#include "look/DesktopLinks.h"
#include "look/DialogParts.h"

namespace
{
constexpr int kPanelWidth = 400;
constexpr int kColumnWidth = 360;
constexpr int kBasePanelHeight = 200;
// A link raises the base height from 200 to 225, and a file adds 45 on top, so a dialog with both
// starts at 270.
constexpr int kLinkPanelHeight = 225;
constexpr int kFilePanelExtra = 45;
constexpr int kShowFileWidth = 120;
constexpr int kShowFileHeight = 35;
constexpr int kOkWidth = 100;
constexpr int kOkHeight = 40;

// Checked once, at construction: a file that is deleted later still leaves its "Show File" button
// in place.
bool isExistingPath(const juce::String& path)
{
    // juce::File takes absolute paths only.
    return path.isNotEmpty() && juce::File::isAbsolutePath(path) && juce::File(path).exists();
}
} // namespace

juce::Array<juce::Component::SafePointer<CustomMessageDialog>>& getOpenMessageDialogs()
{
    static juce::Array<juce::Component::SafePointer<CustomMessageDialog>> open;
    return open;
}

// panelHeight is derived in the initialiser list from hasLink and hasFile, which relies on both
// being declared before it in the class.
CustomMessageDialog::CustomMessageDialog(const juce::String& title, const juce::String& message,
                                         const juce::String& linkAddress, const juce::String& linkText,
                                         const juce::String& file, std::function<void()> closeCallback)
    : onClose(std::move(closeCallback)), hasLink(linkAddress.isNotEmpty()), hasFile(isExistingPath(file)),
      filePath(file), panelHeight((hasLink ? kLinkPanelHeight : kBasePanelHeight) + (hasFile ? kFilePanelExtra : 0))
{
    getOpenMessageDialogs().add(this);

    setUpDialogTitle(titleLabel, title);
    addAndMakeVisible(titleLabel);

    // Wrapped at the column's width as well as at its own line breaks, so
    // that a long line shows whole.
    setUpDialogMessage(messageEditor, message, true);
    addAndMakeVisible(messageEditor);

    if (hasLink)
    {
        // An empty link text falls back to showing the address itself.
        linkButton.setButtonText(linkText.isNotEmpty() ? linkText : linkAddress);
        linkButton.setURL(juce::URL(linkAddress));
        linkButton.setFont(juce::Font(13.0f, juce::Font::underlined), false, juce::Justification::centred);
        linkButton.setColour(juce::HyperlinkButton::textColourId, juce::Colour(0xff6eb5ffu));
        addAndMakeVisible(linkButton);
    }

    if (hasFile)
    {
        showFileButton.setButtonText("Show File");
        // The button lives inside the dialog, so this lambda cannot run after the dialog is gone.
        showFileButton.onClick = [this] { showInFileBrowser(juce::File(filePath)); };
        addAndMakeVisible(showFileButton);
    }

    okButton.setButtonText("OK");
    okButton.onClick = [this] { closeByUser(); };
    addAndMakeVisible(okButton);
}

CustomMessageDialog::~CustomMessageDialog() { getOpenMessageDialogs().removeAllInstancesOf(this); }

void CustomMessageDialog::closeByUser()
{
    // The manager deletes the dialog later: a second key or click meanwhile
    // must not report the close again.
    if (closedByUser)
        return;
    closedByUser = true;

    // onClose is caller code and may delete this dialog (for instance through
    // closeAllMessageDialogs); the SafePointer keeps exitModalState from running on a deleted
    // component.
    const juce::Component::SafePointer<CustomMessageDialog> self(this);
    if (onClose)
        onClose();
    if (self != nullptr)
        exitModalState(0);
}

juce::Rectangle<int> CustomMessageDialog::panelBounds() const
{
    const int height = panelHeight + messageExtra;
    return { getWidth() / 2 - kPanelWidth / 2, getHeight() / 2 - height / 2, kPanelWidth, height };
}

void CustomMessageDialog::paint(juce::Graphics& g) { paintVeilAndPanel(g, panelBounds()); }

void CustomMessageDialog::resized()
{
    const int centreX = getWidth() / 2;
    // The message area shrinks as optional rows appear: 80 with neither, 70 with a file only, 60
    // with a link only, and 50 with both.
    const int messageHeight = 50 + (hasLink ? 0 : 20) + (hasFile ? 0 : 10);
    // Measured at the message's own width first: a message longer than its
    // area makes the panel taller.
    messageEditor.setSize(kColumnWidth, messageHeight);
    messageExtra = dialogMessageOverflow(messageEditor);

    const int height = panelHeight + messageExtra;
    // The column leaves 20 pixels at the panel's top and bottom; jmax keeps its height from going
    // negative.
    juce::Rectangle<int> column(centreX - kColumnWidth / 2, getHeight() / 2 - height / 2 + 20, kColumnWidth,
                                juce::jmax(height - 40, 0));

    titleLabel.setBounds(column.removeFromTop(40));
    column.removeFromTop(10);
    messageEditor.setBounds(column.removeFromTop(messageHeight + messageExtra));

    if (hasLink)
    {
        column.removeFromTop(5);
        linkButton.setBounds(column.removeFromTop(20));
    }

    if (hasFile)
    {
        column.removeFromTop(10);
        const auto row = column.removeFromTop(kShowFileHeight);
        // The row fixes only the vertical position; the button itself is a fixed 120 wide and
        // centred, not stretched across the column.
        showFileButton.setBounds(centreX - kShowFileWidth / 2, row.getY(), kShowFileWidth, kShowFileHeight);
    }

    column.removeFromTop(10);
    // OK does not depend on what the rows above used: it is centred on the last 40 pixels of the
    // column, or on whatever is left if less remains.
    const auto strip = column.removeFromBottom(kOkHeight);
    okButton.setBounds(centreX - kOkWidth / 2, strip.getCentreY() - kOkHeight / 2, kOkWidth, kOkHeight);
}

bool CustomMessageDialog::keyPressed(const juce::KeyPress& key)
{
    // Every other key returns false so that it can reach other handlers.
    if (! isPlain(key, juce::KeyPress::escapeKey) && ! isPlain(key, juce::KeyPress::returnKey))
        return false;

    closeByUser();
    return true;
}

void showMessageDialog(juce::Component& parent, const juce::String& title, const juce::String& message,
                       std::function<void()> onClose)
{
    // No modal callback is given: onClose reaches the caller through closeByUser, so it runs only
    // on a close by the user.
    InEditorDialog::showOver(parent,
                             std::make_unique<CustomMessageDialog>(title, message, juce::String(), juce::String(),
                                                                   juce::String(), std::move(onClose)),
                             nullptr);
}

// A deletion skips closeByUser, so onClose is not called here.
void closeAllMessageDialogs() { deleteAllDialogs(getOpenMessageDialogs()); }
