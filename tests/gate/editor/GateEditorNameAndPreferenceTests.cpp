// The gate editor's name, renamed in place in a window on the virtual
// display, and the module's two gate preferences.

#include "gate/editor/GateEditorTestSupport.h"
#include "look/LookTestSupport.h"
#include "shared/settings/DataFolders.h"
#include "support/JuceTestSupport.h"

namespace
{
// Opens the rename field as a press on the name does, and waits for its focus.
juce::TextEditor& openRename(CorvaneSendEditor& editor)
{
    const auto parts = internals(editor);
    pressAt(parts.nameBand(), { 3, 3 });
    releaseAt(parts.nameBand(), { 3, 3 });
    auto& field = parts.renameEditor();
    EXPECT_TRUE(field.isVisible());
    EXPECT_TRUE(pumpUntil([&] { return field.hasKeyboardFocus(true); }, 2000));
    return field;
}

// Types `text` over the field's contents and presses `key`; the field's key
// callbacks arrive as messages.
void typeAndPress(CorvaneSendEditor& editor, juce::TextEditor& field, const juce::String& text, int key)
{
    field.setText(text);
    EXPECT_TRUE(pressKey(editor, juce::KeyPress(key)));
    pumpMessages(20);
}
} // namespace

TEST_F(GateEditorTest, RenamingInPlaceTrimsAndMakesTheNameUnique)
{
    auto other = makeGate();
    other->gateLink().setGateName("Kick");
    auto gate = makeGate();
    gate->gateLink().setGateName("Track 1");
    HostNoticeCounter host;
    gate->addListener(&host);
    auto editor = makeEditor(*gate, true);
    const auto parts = internals(*editor);
    auto& label = parts.nameLabel();
    EXPECT_EQ(label.getText(), "Track 1");

    auto& field = openRename(*editor);
    EXPECT_EQ(field.getText(), "Track 1");
    EXPECT_EQ(field.getHighlightedText(), "Track 1") << "all of it selected";
    typeAndPress(*editor, field, "  Kick  ", juce::KeyPress::returnKey);
    EXPECT_FALSE(field.isVisible());
    EXPECT_EQ(gate->gateLink().gateName(), "Kick 2") << "Kick is taken";
    EXPECT_EQ(label.getText(), "Kick 2");
    EXPECT_EQ(host.notices, 1) << "once: the late focus loss after Return does nothing";
    EXPECT_EQ(entryName(gate->gateLink().gateEntryIndex()), "Kick 2");

    // Escape keeps the name.
    typeAndPress(*editor, openRename(*editor), "Hat", juce::KeyPress::escapeKey);
    EXPECT_FALSE(field.isVisible());
    EXPECT_EQ(gate->gateLink().gateName(), "Kick 2");
    EXPECT_EQ(host.notices, 1);

    // Blank or unchanged text applies nothing.
    for (const juce::String text : { "   ", "Kick 2" })
    {
        typeAndPress(*editor, openRename(*editor), text, juce::KeyPress::returnKey);
        EXPECT_EQ(gate->gateLink().gateName(), "Kick 2");
    }
    EXPECT_EQ(host.notices, 1);

    // A press elsewhere in the window (where nothing takes the focus) takes
    // the focus from the field and so applies the typed name.
    openRename(*editor).setText("Hat");
    pressAt(*editor, { 240, 300 });
    releaseAt(*editor, { 240, 300 });
    pumpMessages(20);
    EXPECT_FALSE(field.isVisible());
    EXPECT_EQ(gate->gateLink().gateName(), "Hat");
    gate->removeListener(&host);
}

// The sequencer renames the track while the field is open: the field and the
// name stay as they are until the field closes.
TEST_F(GateEditorTest, ARenameByTheSequencerWaitsUntilTheFieldCloses)
{
    claimSequencer(0, sequencerId(1));
    auto gate = makeGateOn(0, 0, "Bass");
    auto editor = makeEditor(*gate, true);
    const auto parts = internals(*editor);

    const auto sequencerRenames = [&](const juce::String& name) {
        writeSharedName(block.gates[gate->gateLink().gateEntryIndex()], name);
        tick(*gate);
        parts.refresh();
    };

    auto& field = openRename(*editor);
    field.setText("Lead");
    sequencerRenames("Pad");
    EXPECT_EQ(gate->gateLink().gateName(), "Pad");
    EXPECT_EQ(parts.nameLabel().getText(), "Bass");
    EXPECT_EQ(field.getText(), "Lead");
    EXPECT_TRUE(pressKey(*editor, juce::KeyPress(juce::KeyPress::escapeKey)));
    pumpMessages(20);
    EXPECT_EQ(parts.nameLabel().getText(), "Bass");
    parts.refresh();
    EXPECT_EQ(parts.nameLabel().getText(), "Pad");

    openRename(*editor).setText("Lead");
    sequencerRenames("Keys");
    EXPECT_TRUE(pressKey(*editor, juce::KeyPress(juce::KeyPress::returnKey)));
    pumpMessages(20);
    EXPECT_EQ(gate->gateLink().gateName(), "Lead");
    parts.refresh();
    EXPECT_EQ(parts.nameLabel().getText(), "Lead");
}

// The preferences belong to the module: a toggle in one editor is written to
// "preferences.xml" and shows in every other editor at its next refresh.
TEST_F(GateEditorTest, APreferenceToggledInOneEditorShowsInTheOthersAndIsSaved)
{
    const auto file = getGateDataFolder().getChildFile("preferences.xml");
    file.deleteFile();
    auto gateA = makeGate();
    auto gateB = makeGate();
    auto a = makeEditor(*gateA);
    auto b = makeEditor(*gateB);
    ASSERT_TRUE(internals(*b).muteToggle().getToggleState());
    ASSERT_TRUE(internals(*b).autoAssignToggle().getToggleState());

    struct Case
    {
        const char* attribute;
        std::atomic<bool>& flag;
        juce::ToggleButton& toggleInA;
        juce::ToggleButton& toggleInB;
    };
    const Case cases[] {
        { "muteWhenUnassigned", context.muteWhenUnassigned, internals(*a).muteToggle(), internals(*b).muteToggle() },
        { "autoAssignNewSends", context.autoAssignNewSends, internals(*a).autoAssignToggle(),
          internals(*b).autoAssignToggle() },
    };
    for (const auto& c : cases)
    {
        c.toggleInA.triggerClick();
        pumpMessages(5);
        EXPECT_FALSE(c.flag.load()) << c.attribute;
        const auto saved = juce::parseXML(file);
        ASSERT_NE(saved, nullptr);
        EXPECT_EQ(saved->getStringAttribute(c.attribute), "0");
        EXPECT_TRUE(c.toggleInB.getToggleState()) << "until the next refresh";
        internals(*b).refresh();
        EXPECT_FALSE(c.toggleInB.getToggleState()) << c.attribute;
    }
}
