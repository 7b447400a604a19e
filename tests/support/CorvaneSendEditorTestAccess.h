#pragma once

// The tests' one way into the gate editor's parts: its controls, its refresh
// and what the assignment controls remember.

#include "gate/editor/CorvaneSendEditor.h"

struct CorvaneSendEditorTestAccess
{
    CorvaneSendEditor& editor;

    // ---- the editor's own ----
    juce::Label& statusLabel() const { return editor.statusLabel; }
    juce::ToggleButton& autoAssignToggle() const { return editor.autoAssignToggle; }
    juce::ToggleButton& muteToggle() const { return editor.muteToggle; }
    GateNameBand& nameBand() const { return editor.nameBand; }
    juce::Colour lastBackgroundColour() const { return editor.lastBackgroundColour; }
    // One 100 ms refresh, now.
    void refresh() const { editor.timerCallback(); }
    // Only the test's own refresh calls from now on.
    void stopRefreshTimer() const { editor.stopTimer(); }

    // ---- the name band ----
    juce::Label& nameLabel() const { return editor.nameBand.nameLabel; }
    juce::TextEditor& renameEditor() const { return editor.nameBand.renameEditor; }

    // ---- the assignment controls ----
    juce::ComboBox& sequencerCombo() const { return editor.assignmentPanel.sequencerCombo; }
    juce::ComboBox& rowCombo() const { return editor.assignmentPanel.rowCombo; }
    juce::ComboBox& autoAssignTargetCombo() const { return editor.assignmentPanel.autoAssignTargetCombo; }
    juce::Button& autoAssignButton() const { return editor.assignmentPanel.autoAssignButton; }
    int pendingSequencerSlot() const { return editor.assignmentPanel.pendingSequencerSlot; }
};

inline CorvaneSendEditorTestAccess internals(CorvaneSendEditor& editor) { return { editor }; }
