#pragma once

// The name band of the gate editor: the gate's (track's) name, renamed in
// place. A press of any mouse button anywhere on the band opens the rename
// field over the name; Return or a click elsewhere applies the typed name,
// Escape discards it. The label itself never edits. Message thread only.

#include "gate/GateLink.h"

#include <juce_gui_basics/juce_gui_basics.h>

class GateNameBand : public juce::Component
{
public:
    explicit GateNameBand(GateLink& link);
    ~GateNameBand() override;

    // Follows the gate's name (a rename by the sequencer, a name made
    // unique), except while the rename field is open.
    void refresh();

    // Opens the rename field with the current name, all of it selected.
    void startRename();

    // Closes the rename field, applying the typed name when `apply` is true.
    // Does nothing while the field is closed, which absorbs the late
    // focus-lost call that follows Return or Escape.
    void commitGateRename(bool apply);

    bool isRenaming() const { return renameEditor.isVisible(); }

    void mouseDown(const juce::MouseEvent&) override;
    void resized() override;

private:
    // Tests reach the name and its rename field through the editor's door
    // (tests/support), to click and type into them.
    friend struct CorvaneSendEditorTestAccess;

    void setUpNameControls();

    GateLink& link;
    juce::Label nameLabel;
    juce::TextEditor renameEditor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(GateNameBand)
};
