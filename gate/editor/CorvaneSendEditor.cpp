/*
 * Shows one gate's window: a name band, a status line, an assignment panel and two toggles for
 * preferences held in the link context. Nothing is pushed to it. A 100 ms timer refreshes the name
 * band, refills the combos, rereads the toggles and status text, and repaints only when the
 * background colour changes. The background follows the linked sequencer's colour. On destruction
 * it ends modal components and deletes the dialogs it parents, before it stops the timer and drops
 * its look.
 */
#include "gate/editor/CorvaneSendEditor.h"

#include "gate/CorvaneSendProcessor.h"

#include "gate/GateEntryServices.h"
#include "gate/editor/GateStatusText.h"
#include "look/BuildIdentity.h"
#include "look/CustomMessageDialog.h"
#include "look/Theme.h"
#include "shared/settings/GatePreferences.h"

#include <vector>

namespace
{
constexpr int kRefreshMillis = 100;

// The background of a linked gate whose sequencer's colour cannot be read.
const juce::Colour kUnknownSequencerColour { 0xff1a1a1au };
// An alpha of 166 out of 255, about 65 % opaque, lets the sequencer colour behind the panel show
// through.
const juce::Colour kPanelFill = Theme::panelBackground.withAlpha(static_cast<juce::uint8>(166));
const juce::Colour kPanelOutline = Theme::accentOutline.withAlpha(static_cast<juce::uint8>(76));
const juce::Colour kVersionColour { 0x80ffffffu };
const juce::Colour kStatusColour = Theme::textPrimary.withAlpha(static_cast<juce::uint8>(204));
constexpr float kPanelInset = 8.0f;
constexpr float kPanelCorner = 8.0f;
constexpr int kVersionInset = 10;

// Layout: bands cut from the top of the content area.
constexpr int kContentInset = 16;
// From the top: name 40, gap 8, status 20, gap 8 and controls 180, which is 256 px in all;
// whatever remains below stays empty.
constexpr int kNameHeight = 40;
constexpr int kStatusHeight = 20;
constexpr int kBandGap = 8;
constexpr int kControlsHeight = 180;
constexpr int kToggleGap = 20;
constexpr int kToggleHeight = 25;
constexpr int kToggleSpacing = 4;
} // namespace

CorvaneSendEditor::CorvaneSendEditor(CorvaneSendProcessor& owner)
    : juce::AudioProcessorEditor(owner), link(owner.gateLink()), fontCache(Theme::Fonts::getFontCache()),
      lastBackgroundColour(kUnknownSequencerColour), nameBand(link), assignmentPanel(link, *this)
{
    setLookAndFeel(&lookAndFeel);

    addAndMakeVisible(nameBand);
    addAndMakeVisible(assignmentPanel);
    setUpPreferenceToggles();

    // The look draws labels in its own label font; the font set here does
    // not show.
    statusLabel.setFont(juce::Font(12.0f));
    statusLabel.setJustificationType(juce::Justification::centred);
    statusLabel.setColour(juce::Label::textColourId, kStatusColour);
    addAndMakeVisible(statusLabel);
    refreshStatusText();

    setSize(kWidth, kHeight);

    // The combos are filled and the colour is taken before the timer starts, so the first tick
    // repaints only if the background has changed since then.
    refreshControls();
    lastBackgroundColour = currentBackground();
    startTimer(kRefreshMillis);
}

CorvaneSendEditor::~CorvaneSendEditor()
{
    // The modal components and dialogs are dealt with while the editor still exists. The timer is
    // stopped so that no tick runs on a half-destroyed editor. The look is cleared last, before
    // the look member it points to is destroyed.
    menuBarKeys.detach();
    endModalComponentsOfThisModule();
    deleteMessagesShownHere();
    if (hasKeyboardFocus(true))
        giveAwayKeyboardFocus();
    stopTimer();
    setLookAndFeel(nullptr);
}

void CorvaneSendEditor::endModalComponentsOfThisModule()
{
    // This does not create a manager: if none exists, nothing can be modal.
    auto* manager = juce::ModalComponentManager::getInstanceWithoutCreating();
    if (manager == nullptr)
        return;

    // Top of the stack first. Ending one may end or delete others, so each is
    // looked at again when its turn comes.
    std::vector<juce::Component::SafePointer<juce::Component>> modal;
    // The list is copied first as SafePointers, which turn null for any component deleted while
    // others are being ended.
    for (int i = 0; i < manager->getNumModalComponents(); ++i)
        modal.emplace_back(manager->getModalComponent(i));
    for (auto& component : modal)
        if (component != nullptr && component->isCurrentlyModal(false))
            component->exitModalState(0);
}

void CorvaneSendEditor::deleteMessagesShownHere()
{
    // Ended above, they would be deleted on a later message, after this
    // editor and perhaps its module are gone.
    const auto open = getOpenMessageDialogs();
    // Only dialogs whose parent is this editor are deleted; dialogs elsewhere are left as they
    // are.
    for (const auto& dialog : open)
        if (dialog != nullptr && dialog->getParentComponent() == this)
            delete dialog.getComponent();
}

void CorvaneSendEditor::setUpPreferenceToggles()
{
    autoAssignToggle.setButtonText("Auto-Assign New Instances");
    autoAssignToggle.onClick = [this] { onAutoAssignNewSendsToggled(); };
    addAndMakeVisible(autoAssignToggle);

    muteToggle.setButtonText("Mute When Unassigned");
    muteToggle.onClick = [this] { onMuteWhenUnassignedToggled(); };
    addAndMakeVisible(muteToggle);

    EditorKeyboard::refuseFocus(autoAssignToggle);
    EditorKeyboard::refuseFocus(muteToggle);
}

void CorvaneSendEditor::onAutoAssignNewSendsToggled()
{
    auto& context = link.linkContext();
    // The toggle writes to the link context and saves it. Each tick's refreshControls reads the
    // value back, so the toggle shows whatever the context holds.
    context.autoAssignNewSends = autoAssignToggle.getToggleState();
    saveGatePreferences(context);
}

void CorvaneSendEditor::onMuteWhenUnassignedToggled()
{
    auto& context = link.linkContext();
    context.muteWhenUnassigned = muteToggle.getToggleState();
    saveGatePreferences(context);
}

void CorvaneSendEditor::parentHierarchyChanged()
{
    menuBarKeys.detach();
    keyboard.windowChanged();
}

juce::Colour CorvaneSendEditor::currentBackground() const
{
    // An unlinked gate uses the look's background. A linked gate uses the sequencer's colour word,
    // or the dark fallback when that cannot be read.
    const int slot = link.linkedSlot();
    if (slot < 0)
        return lookAndFeel.backgroundColour;
    if (const auto colour = sequencerColourWord(link.linkContext(), slot))
        return juce::Colour(*colour);
    return kUnknownSequencerColour;
}

void CorvaneSendEditor::paint(juce::Graphics& g)
{
    // The look's background first, so a sequencer colour that is not opaque
    // never leaves the window unpainted.
    g.fillAll(lookAndFeel.backgroundColour);
    g.fillAll(currentBackground());

    // jmax keeps the panel's size at zero or more when the window is smaller than twice the inset.
    const juce::Rectangle<float> panelArea(kPanelInset, kPanelInset,
                                           juce::jmax(0.0f, static_cast<float>(getWidth()) - 2.0f * kPanelInset),
                                           juce::jmax(0.0f, static_cast<float>(getHeight()) - 2.0f * kPanelInset));
    g.setColour(kPanelFill);
    g.fillRoundedRectangle(panelArea, kPanelCorner);
    g.setColour(kPanelOutline);
    g.drawRoundedRectangle(panelArea, kPanelCorner, 1.0f);

    g.setFont(juce::Font(10.0f));
    g.setColour(kVersionColour);
    const juce::Rectangle<int> versionArea(kVersionInset, kVersionInset, juce::jmax(0, getWidth() - 2 * kVersionInset),
                                           juce::jmax(0, getHeight() - 2 * kVersionInset));
    g.drawText(juce::String("v") + BuildIdentity::kVersion, versionArea, juce::Justification::bottomLeft, false);
}

void CorvaneSendEditor::resized()
{
    auto content = getLocalBounds().reduced(kContentInset);
    content.setSize(juce::jmax(0, content.getWidth()), juce::jmax(0, content.getHeight()));

    nameBand.setBounds(content.removeFromTop(kNameHeight));
    content.removeFromTop(kBandGap);
    statusLabel.setBounds(content.removeFromTop(kStatusHeight));
    content.removeFromTop(kBandGap);

    // The panel takes its preferred height, then a 20 px gap and two 25 px toggles 4 px apart.
    auto controls = content.removeFromTop(kControlsHeight);
    assignmentPanel.setBounds(controls.removeFromTop(GateAssignmentPanel::kPreferredHeight));
    controls.removeFromTop(kToggleGap);
    autoAssignToggle.setBounds(controls.removeFromTop(kToggleHeight));
    controls.removeFromTop(kToggleSpacing);
    muteToggle.setBounds(controls.removeFromTop(kToggleHeight));
}

void CorvaneSendEditor::refreshStatusText()
{
    const auto line = describeGateLink(link.linkContext(), link.gateEntryIndex(), link.linkedSlot(), link.linkedRow());
    statusLabel.setText(line.text, juce::dontSendNotification);
    statusLabel.setColour(juce::Label::textColourId, line.colour);
}

void CorvaneSendEditor::refreshControls()
{
    assignmentPanel.fillSequencerCombo();
    assignmentPanel.fillTargetCombo();
    auto& context = link.linkContext();
    // dontSendNotification keeps the toggles' onClick from running, so a refresh never saves the
    // preferences.
    autoAssignToggle.setToggleState(context.autoAssignNewSends, juce::dontSendNotification);
    muteToggle.setToggleState(context.muteWhenUnassigned, juce::dontSendNotification);
    assignmentPanel.syncCombosWithLink();
    refreshStatusText();
}

void CorvaneSendEditor::timerCallback()
{
    nameBand.refresh();
    refreshControls();

    // Repaints only when the colour changes, not on each 100 ms tick.
    if (const auto background = currentBackground(); background != lastBackgroundColour)
    {
        lastBackgroundColour = background;
        repaint();
    }
}
