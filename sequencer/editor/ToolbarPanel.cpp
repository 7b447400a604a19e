/*
 * Builds the toolbar's controls in its constructor, binds the step box to the step-count parameter
 * and wires the pattern and track buttons to the processor. The step box and the parameter update
 * each other through one attachment. The box ignores the parameter while it is being dragged and
 * resyncs from it when the drag ends. Claim and Release go through a confirm dialog whose answer
 * reaches the gate roster only if the toolbar still exists. A timer mirrors the model's bypass
 * flag onto its button. layoutControls packs the track buttons from the right edge and the rest
 * from the left, with fixed gaps.
 */
#include "sequencer/editor/ToolbarPanel.h"

#include "look/CorvaneLookAndFeel.h"
#include "look/CustomConfirmDialog.h"
#include "look/EditorKeyboard.h"
#include "look/Theme.h"
#include "look/ThemeFonts.h"
#include "sequencer/editor/ParameterBinding.h"
#include "sequencer/engine/CorvaneMainProcessor.h"
#include "sequencer/engine/ParameterTable.h"

#include <cmath>

namespace
{
constexpr int kTimerMillis = 33;
constexpr int kControlHeight = 26;
constexpr float kLabelFontHeight = 10.0f;
constexpr float kLabelFontWeight = 600.0f;
constexpr int kStepBoxWidth = 36;
constexpr int kGapsWidth = 56;
constexpr int kRepeatsWidth = 70;
constexpr int kGridStepWidth = 72;

constexpr int kStepCountIndex = ParameterIndex::numSteps;
// The table entry whose minimum, maximum and default set up the step box.
constexpr auto& kStepCount = parameterTable[kStepCountIndex];

// confirmThen runs the action only on this result, the answer the dialog gives for its confirming
// button; Claim also passes it as the Return key's result.
constexpr int kConfirmResult = 2;
constexpr int kReturnDoesNothing = 0;

// The width the layout gives a text: measured in the labels' font.
int textWidth(const juce::String& text)
{
    // Rounding up means a button or label is never narrower than its measured text.
    return static_cast<int>(
        std::ceil(Theme::Fonts::getFont(kLabelFontHeight, kLabelFontWeight).getStringWidthFloat(text)));
}

void setLabel(SegIconTextButton& button, const juce::String& label)
{
    button.label = label;
    button.repaint();
}
} // namespace

ToolbarPanel::ToolbarPanel(CorvaneMainProcessor& owner, juce::AudioProcessorValueTreeState& tree,
                           CorvaneLookAndFeel& look)
    : processor(owner), parameters(tree), lookAndFeel(look), accentColour(Theme::buttonBlue)
{
    backgroundColour = lookAndFeel.panelColour;
    outlineColour = lookAndFeel.panelOutlineColour;
    outlineThickness = lookAndFeel.outlineThickness;
    cornerRadius = lookAndFeel.panelCornerRadius;
    drawOutline = lookAndFeel.panelOutlineEnabled;

    // The toolbar draws nothing of its own.
    backgroundColour = juce::Colours::transparentBlack;
    drawOutline = false;
    repaint();

    EditorKeyboard::refuseFocus(*this);

    createStepBox();
    createPatternButtons();
    createLabels();
    createTrackButtons();

    // Started last, because the callback reads bypassButton, which must already be set up.
    startTimer(kTimerMillis);
}

// The editor's controls are only removed from the toolbar (by JUCE), never deleted.
ToolbarPanel::~ToolbarPanel() = default;

void ToolbarPanel::createStepBox()
{
    stepBox = std::make_unique<StepValueBox>();
    stepBox->setRange(juce::roundToInt(kStepCount.minimum), juce::roundToInt(kStepCount.maximum));
    stepBox->setDefaultValue(juce::roundToInt(kStepCount.defaultValue));
    stepBox->setAccentColour(accentColour);
    stepBox->setTooltip("Pattern step count");

    // The box follows the parameter (host, automation, state loads) unless
    // the user drags it; the drag's end shows where the parameter is.
    stepCountAttachment = bindTableParameter(parameters, kStepCountIndex, [this](float steps) {
        if (! stepBox->isDragging())
            stepBox->setValue(juce::roundToInt(steps), false);
    });

    // Every change of the box is one gesture, however many steps it jumps.
    stepBox->onValueChange = [this](int count) {
        // If the binding gave no attachment, changes in the box update the box only.
        if (stepCountAttachment != nullptr)
            stepCountAttachment->setValueAsCompleteGesture(static_cast<float>(count));
    };
    stepBox->onDragEnd = [this] {
        if (onEdit)
            onEdit("Change step count");
        // While dragging, the box skipped the parameter's callbacks, so it takes the parameter's
        // real value now; -1 means the parameter is missing and leaves the box as it is.
        if (const int steps = stepCountParameterValue(); steps >= 0)
            stepBox->setValue(steps, false);
    };
    addAndMakeVisible(*stepBox);
}

void ToolbarPanel::createPatternButtons()
{
    setLabel(randomizeButton, "Randomize");
    setLabel(resetButton, "Reset");
    randomizeButton.setTooltip("Randomize Pattern");
    resetButton.setTooltip("Reset Pattern");

    randomizeButton.onClick = [this] { processor.randomizePattern(); };
    resetButton.onClick = [this] {
        // The pattern is cleared first, so the editor's refresh in onPatternReset reads the
        // cleared pattern.
        processor.clearPattern("Reset pattern");
        if (onPatternReset)
            onPatternReset();
    };

    addAndMakeVisible(randomizeButton);
    addAndMakeVisible(resetButton);
}

void ToolbarPanel::createLabels()
{
    for (auto [label, text] : { std::pair { &gridLabel, "GRID" }, std::pair { &stepsLabel, "STEPS" } })
    {
        label->setText(text, juce::dontSendNotification);
        label->setJustificationType(juce::Justification::centredRight);
        label->setFont(Theme::Fonts::getFont(kLabelFontHeight, kLabelFontWeight));
        // The look draws labels in the font these name: the one the layout measures.
        label->getProperties().set("fontSize", kLabelFontHeight);
        label->getProperties().set("fontWeight", kLabelFontWeight);
        label->setColour(juce::Label::textColourId, Theme::textDim);
        // Clicks pass through the labels to whatever lies under them.
        label->setInterceptsMouseClicks(false, false);
        label->setBorderSize(juce::BorderSize<int>(0));
        addAndMakeVisible(*label);
    }
}

void ToolbarPanel::createTrackButtons()
{
    setLabel(bypassButton, "Bypass tracks");
    bypassButton.setTooltip(
        "Bypass all tracks: every Corvane Gate on this sequencer passes its audio through untouched");
    // A click flips the toggle before onClick runs, so bypassClicked reads the new state.
    bypassButton.setClickingTogglesState(true);
    bypassButton.setToggleState(processor.getModel().fields().bypassAllSends, juce::dontSendNotification);
    bypassButton.onClick = [this] { bypassClicked(); };

    setLabel(claimButton, "Claim tracks");
    claimButton.setTooltip("Assign every Corvane Gate that is not on a sequencer to this one");
    claimButton.onClick = [this] { confirmClaim(); };

    setLabel(releaseButton, "Release tracks");
    releaseButton.setTooltip("Release every Corvane Gate that is on this sequencer");
    releaseButton.onClick = [this] { confirmRelease(); };

    addAndMakeVisible(bypassButton);
    addAndMakeVisible(claimButton);
    addAndMakeVisible(releaseButton);
}

void ToolbarPanel::setExternalControls(juce::Component* gaps, juce::Component* repeats, juce::Component* gridStep)
{
    gapsControl = gaps;
    repeatsControl = repeats;
    gridStepControl = gridStep;
    for (auto* control : { gapsControl, repeatsControl, gridStepControl })
        if (control != nullptr)
            addAndMakeVisible(*control);
    // Runs the layout now, without waiting for a size change, so the added controls get bounds.
    resized();
}

int ToolbarPanel::stepCountParameterValue() const
{
    auto* parameter = findTableParameter(parameters, kStepCountIndex);
    if (parameter == nullptr)
        return -1;
    // getValue is normalised 0..1; convertFrom0to1 maps it back into the parameter's own range
    // before rounding to whole steps.
    return juce::roundToInt(parameter->convertFrom0to1(parameter->getValue()));
}

void ToolbarPanel::bypassClicked() { processor.getPatternEdits().setBypassAllSends(bypassButton.getToggleState()); }

juce::Component& ToolbarPanel::dialogParent()
{
    if (auto* editor = findParentComponentOfClass<juce::AudioProcessorEditor>())
        return *editor;
    return *getTopLevelComponent();
}

void ToolbarPanel::confirmThen(const juce::String& title, const juce::String& message, const juce::String& confirmLabel,
                               int returnKeyResult, void (GateRoster::*action)())
{
    // The dialog can answer after the toolbar is gone; the SafePointer is then null and the answer
    // is dropped.
    const juce::Component::SafePointer<ToolbarPanel> self(this);
    showConfirmDialog(
        dialogParent(), title, message, { "Cancel", confirmLabel },
        [self, action](int result) {
            if (self != nullptr && result == kConfirmResult)
                (self->processor.getGateRoster().*action)();
        },
        returnKeyResult);
}

void ToolbarPanel::confirmClaim()
{
    confirmThen("Claim unassigned tracks?",
                "Assign every Corvane Gate that isn't currently on a sequencer to this one.\n\n"
                "This action cannot be undone.",
                "Claim", kConfirmResult, &GateRoster::claimTracks);
}

void ToolbarPanel::confirmRelease()
{
    // Return does nothing here; only the button releases.
    confirmThen("Release all tracks?",
                "Release every Corvane Gate that is on this sequencer. Their assignments will be cleared and they "
                "will need to be reclaimed (manually or via Claim tracks) to process their channel's audio "
                "again.\n\nThis action cannot be undone.",
                "Release", kReturnDoesNothing, &GateRoster::releaseAllTracks);
}

void ToolbarPanel::timerCallback()
{
    // The bypass button follows the flag (state loads, other writers) unless
    // the user holds the mouse on it.
    const bool bypassed = processor.getModel().fields().bypassAllSends;
    // Without the mouse check, a press on the button could be overwritten before the click toggles
    // it and writes the flag.
    if (bypassButton.getToggleState() != bypassed && ! bypassButton.isMouseButtonDown())
        bypassButton.setToggleState(bypassed, juce::dontSendNotification);
}

void ToolbarPanel::layoutControls()
{
    const int w = getWidth();
    const int h = getHeight();
    if (w <= 0 || h <= 0)
        return;

    // Centres the 26 px controls vertically: a height of 40 gives y = 7.
    const int y = (h - kControlHeight) / 2;

    // All three track buttons get one width, from the widest label plus 16 px, and are placed
    // right to left with 4 px gaps.
    const int trackWidth = textWidth("RELEASE TRACKS") + 16;
    releaseButton.setBounds(w - trackWidth, y, trackWidth, kControlHeight);
    claimButton.setBounds(releaseButton.getX() - 4 - trackWidth, y, trackWidth, kControlHeight);
    bypassButton.setBounds(claimButton.getX() - 4 - trackWidth, y, trackWidth, kControlHeight);

    // Both pattern buttons are c + 16 wide with a 4 px gap between them; the reset button ends at
    // 2c + 36, so x leaves 8 px after it.
    const int c = juce::jmax(textWidth("Randomize"), textWidth("Reset"));
    randomizeButton.setBounds(0, y, c + 16, kControlHeight);
    resetButton.setBounds(c + 20, y, c + 16, kControlHeight);
    int x = 2 * c + 44;

    if (gapsControl != nullptr)
    {
        gapsControl->setBounds(x, y, kGapsWidth, kControlHeight);
        // The advance is the control's width plus a gap: 56 + 4 here, 70 + 8 for repeats.
        x += 60;
    }
    if (repeatsControl != nullptr)
    {
        repeatsControl->setBounds(x, y, kRepeatsWidth, kControlHeight);
        x += 78;
    }

    const int e = textWidth("GRID") + 4;
    gridLabel.setBounds(x, y, e, kControlHeight);
    if (gridStepControl != nullptr)
    {
        gridStepControl->setBounds(x + e + 4, y, kGridStepWidth, kControlHeight);
        // e + 84 covers the 4 px gap, the 72 px grid-step button and 8 px after it; without that
        // button only the label and 4 px are skipped.
        x += e + 84;
    }
    else
    {
        x += e + 4;
    }

    const int d = textWidth("STEPS");
    stepsLabel.setBounds(x, y, d + 4, kControlHeight);
    // The box sits 4 px past the label's d + 4 width.
    stepBox->setBounds(x + d + 8, y, kStepBoxWidth, kControlHeight);
}
