#pragma once

// The strip between the sequencer editor's header and its grid. From the left:
// "Randomize" and "Reset", the editor's "Gaps" and "Repeats" toggles, "GRID"
// with the editor's grid-step button, "STEPS" with the step-count box; at the
// right end "Bypass tracks", "Claim tracks" and "Release tracks".
//
// The step box is bound to the parameter "numSteps": it sets it, one change
// gesture per change, and follows it while the user is not dragging it.
// Randomize and Reset call the processor's edit actions (one host notice
// each); Bypass sets the bypass flag and slot word through the pattern's
// edits and follows the flag; Claim and Release ask in an in-editor dialog
// first, then go to the gate roster. Each of the three tells the host through
// the part's action (once, when something changed).
//
// Message thread only. A 33 ms timer, from construction to destruction, keeps
// the bypass button in step with the flag, which is no parameter; dialog
// answers that arrive after the toolbar went do nothing.

#include "sequencer/editor/BasePanel.h"
#include "sequencer/editor/SegIconTextButton.h"
#include "sequencer/editor/StepValueBox.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

class CorvaneLookAndFeel;
class CorvaneMainProcessor;
class GateRoster;

class ToolbarPanel : public BasePanel, private juce::Timer
{
public:
    ToolbarPanel(CorvaneMainProcessor&, juce::AudioProcessorValueTreeState&, CorvaneLookAndFeel&);
    ~ToolbarPanel() override;

    // Set by the editor: a step-count drag ended (the editor sends the host
    // notice of a non-parameter change); receives "Change step count".
    std::function<void(const juce::String& actionName)> onEdit;
    // Set by the editor: "Reset" cleared the pattern (the editor refreshes its grid).
    std::function<void()> onPatternReset;

    // The editor's "Gaps", "Repeats" and grid-step controls (any may be null):
    // shown and placed by the toolbar, still owned by the editor. Call once,
    // and keep them alive as long as the toolbar.
    void setExternalControls(juce::Component* gaps, juce::Component* repeats, juce::Component* gridStep);

    void layoutControls() override;

private:
    // Tests find the controls they click and read through the editor's door
    // (tests/support): the children are the toolbar's own.
    friend struct CorvaneMainEditorTestAccess;

    void timerCallback() override;

    void createStepBox();
    void createPatternButtons();
    void createLabels();
    void createTrackButtons();

    // The parameter's value in steps, rounded; -1 when the parameter is missing.
    int stepCountParameterValue() const;

    void bypassClicked();
    void confirmClaim();
    void confirmRelease();
    // Asks in a dialog ("Cancel" and `confirmLabel`) and runs `action` on
    // the confirming answer while the toolbar still exists.
    void confirmThen(const juce::String& title, const juce::String& message, const juce::String& confirmLabel,
                     int returnKeyResult, void (GateRoster::*action)());
    // What the dialogs cover: the editor that holds the toolbar, else its
    // outermost parent.
    juce::Component& dialogParent();

    CorvaneMainProcessor& processor;
    juce::AudioProcessorValueTreeState& parameters;
    CorvaneLookAndFeel& lookAndFeel;
    const juce::Colour accentColour;

    std::unique_ptr<StepValueBox> stepBox;
    SegIconTextButton randomizeButton { "RndPattern" };
    SegIconTextButton resetButton { "RstPattern" };
    juce::Label gridLabel;
    juce::Label stepsLabel;
    SegIconTextButton bypassButton { "BypassRx" };
    SegIconTextButton claimButton { "ClaimRx" };
    SegIconTextButton releaseButton { "ReleaseRx" };

    juce::Component* gapsControl = nullptr;
    juce::Component* repeatsControl = nullptr;
    juce::Component* gridStepControl = nullptr;

    // After the box it shows, so that it goes first.
    std::unique_ptr<juce::ParameterAttachment> stepCountAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ToolbarPanel)
};
