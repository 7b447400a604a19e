#pragma once

// The gate's editor window, 480 x 310 and not resizable: the gate's name
// (renamed in place), one status line about its link, the assignment
// controls, the module's two gate preferences, and the version, over a
// background in the colour of the sequencer the gate plays.
//
// Message thread only. It keeps nothing that matters beyond the window: every
// 100 ms it reads the gate's link, the module's link context and
// the shared block (plain loads; names through their sequence counters), and
// every action goes to the link's operations, the block's
// auto-assign target or the preferences file. The processor creates it and
// outlives it.

#include "gate/GateLink.h"
#include "gate/editor/GateAssignmentPanel.h"
#include "gate/editor/GateNameBand.h"
#include "look/CorvaneLookAndFeel.h"
#include "look/EditorKeyboard.h"
#include "look/MenuBarKeys.h"
#include "look/ThemeFonts.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class CorvaneSendProcessor;

class CorvaneSendEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    static constexpr int kWidth = 480;
    static constexpr int kHeight = 310;

    explicit CorvaneSendEditor(CorvaneSendProcessor& processor);
    // Ends every modal component of the module (a "No Available Rows"
    // message, a list's open popup, in this editor or another), deletes the
    // messages shown in this editor, and gives away the keyboard focus.
    ~CorvaneSendEditor() override;

    void parentHierarchyChanged() override;
    void paint(juce::Graphics&) override;
    void resized() override;
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override
    {
        return EditorKeyboard::createTraverser();
    }

private:
    // Tests find the controls they click, and run the refresh in place of its
    // timer, through this one door (tests/support): the children are the
    // editor's own.
    friend struct CorvaneSendEditorTestAccess;

    void timerCallback() override;
    void setUpPreferenceToggles();
    // The lists, the preference toggles and the status line, from the block.
    void refreshControls();
    void refreshStatusText();
    void onAutoAssignNewSendsToggled();
    void onMuteWhenUnassignedToggled();
    // What paint fills the window with: the look's background while the gate
    // is unlinked, else its sequencer's colour.
    juce::Colour currentBackground() const;
    void endModalComponentsOfThisModule();
    void deleteMessagesShownHere();

    GateLink& link;
    CorvaneLookAndFeel lookAndFeel;
    // Keeps the typefaces loaded while a gate editor is open.
    std::shared_ptr<Theme::Fonts::FontCache> fontCache;
    juce::Colour lastBackgroundColour;

    GateNameBand nameBand;
    GateAssignmentPanel assignmentPanel;
    juce::ToggleButton autoAssignToggle;
    juce::ToggleButton muteToggle;
    juce::Label statusLabel;
    // Never attached by this editor; detached when the hierarchy changes and
    // when the editor goes.
    CorvaneHost::MenuBarKeys menuBarKeys;
    // Last, so that it stops following the editor first.
    EditorKeyboard keyboard { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CorvaneSendEditor)
};
