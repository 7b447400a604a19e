/*
 * Checks how the grid step is shown as text, offered as a popup menu and set from a menu choice.
 * The step is two parameters: a resolution that indexes a table of twelve names, from 1/64 up to
 * 32 bars, and a modifier that picks one of three suffixes (none, T or a dot). Menu item ids pack
 * both as 100 + 10 × resolution + modifier, and the handler decodes them back. `GridStepMenuTest`
 * works on a real processor and editor, while `ForeignTree` builds parameter trees the processor
 * would never have.
 */
#include "EditorTestSupport.h"

#include "sequencer/editor/GridStepMenu.h"
#include "support/DummyProcessor.h"

#include <gtest/gtest.h>

using namespace SequencerMenus;

namespace
{
struct GridStepMenuTest : EditorTest
{
    // Bumped by the callback each `choose` passes, so a test can count how often the handler asks
    // for the step button to be redrawn.
    int buttonUpdates = 0;

    void setGridStep(int resolution, int modifier)
    {
        // Both are set as raw values: the resolution is an index into the name table and the
        // modifier an index into the suffix table.
        setParameter(*processor, "gridResolution", static_cast<float>(resolution));
        setParameter(*processor, "gridModifier", static_cast<float>(modifier));
    }

    juce::String label() { return gridStepLabelText(processor->getParameterTree()); }

    void choose(int id)
    {
        handleGridStepMenuResult(editor.get(), *processor, id, [this] { ++buttonUpdates; });
    }
};

// A parameter tree that lacks the grid parameters, or holds them with wider ranges.
struct ForeignTree
{
    // Declared before `tree` because members are built in declaration order and `tree` is
    // constructed against `owner`.
    DummyProcessor owner;
    juce::AudioProcessorValueTreeState tree;

    explicit ForeignTree(juce::AudioProcessorValueTreeState::ParameterLayout layout)
        : tree(owner, nullptr, "Parameters", std::move(layout))
    {
    }
};
} // namespace

TEST_F(GridStepMenuTest, LabelNamesTheResolutionAndTheModifier)
{
    // Each row is a resolution and a modifier with the label they give, for example 6 and 2 give
    // "1 bar" plus "." for "1 bar.".
    const struct
    {
        int resolution;
        int modifier;
        const char* text;
    } cases[] = {
        { 2, 0, "1/16" },   { 0, 0, "1/64" },      { 3, 1, "1/8T" },      { 6, 2, "1 bar." },
        { 7, 0, "2 bars" }, { 11, 1, "32 barsT" }, { 10, 2, "16 bars." }, { 5, 1, "1/2T" },
    };
    for (const auto& c : cases)
    {
        setGridStep(c.resolution, c.modifier);
        EXPECT_EQ(label(), c.text) << c.resolution << " " << c.modifier;
    }
}

TEST(GridStepLabel, MissingParametersReadZeroAndOthersAreClampedToTheTables)
{
    // With neither parameter present both read as 0, which names the first resolution with no
    // suffix.
    ForeignTree empty({});
    EXPECT_EQ(gridStepLabelText(empty.tree), "1/64");

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { "gridResolution", 1 }, "Resolution",
                                                           juce::NormalisableRange<float>(-5.0f, 40.0f), 30.0f),
               std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { "gridModifier", 1 }, "Modifier",
                                                           juce::NormalisableRange<float>(-5.0f, 40.0f), -2.5f));
    // The resolution of 30 is clamped to the last index, 11, giving "32 bars", and the modifier of
    // -2.5 ends at 0, so no suffix is added.
    ForeignTree wide(std::move(layout));
    EXPECT_EQ(gridStepLabelText(wide.tree), "32 bars");
    const auto step = currentGridStep(wide.tree);
    EXPECT_EQ(step.resolution, 11);
    EXPECT_EQ(step.modifier, 0);
}

TEST_F(GridStepMenuTest, OneSubmenuPerModifierWithTheCurrentStepTicked)
{
    setGridStep(6, 2);
    const auto menu = buildGridStepMenu(processor->getParameterTree());

    juce::StringArray submenus;
    int ticked = 0;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        submenus.add(item.text);
        ASSERT_NE(item.subMenu, nullptr);
        // The position of the submenu is the modifier it offers: 0 straight, 1 triplet, 2 dotted.
        const int m = submenus.size() - 1;

        int j = 0;
        for (juce::PopupMenu::MenuItemIterator inner(*item.subMenu); inner.next(); ++j)
        {
            const auto& step = inner.getItem();
            // With resolution 6 and modifier 2 set above, the one ticked item is 100 + 60 + 2 =
            // 162.
            EXPECT_EQ(step.itemID, 100 + 10 * j + m);
            EXPECT_EQ(step.text,
                      juce::String(gridResolutionNames[static_cast<std::size_t>(j)])
                          + gridModifierSuffixes[static_cast<std::size_t>(m)]);
            EXPECT_TRUE(step.isEnabled);
            if (step.isTicked)
            {
                ++ticked;
                EXPECT_EQ(step.itemID, 162);
                EXPECT_EQ(step.text, "1 bar.");
            }
        }
        EXPECT_EQ(j, 12);
    }
    EXPECT_EQ(submenus, juce::StringArray({ "Straight", "Triplet", "Dotted" }));
    EXPECT_EQ(ticked, 1);
}

TEST_F(GridStepMenuTest, ChoosingAnItemSetsBothParametersAndNotifiesOnce)
{
    // 211 decodes to resolution (211 - 100) / 10 = 11 and modifier 1.
    choose(211);
    EXPECT_EQ(raw("gridResolution"), 11.0f);
    EXPECT_EQ(raw("gridModifier"), 1.0f);
    EXPECT_EQ(processor->getModel().fields().gridResolution.load(), 11);
    EXPECT_EQ(processor->getModel().fields().gridModifier.load(), 1);
    EXPECT_EQ(label(), "32 barsT");
    EXPECT_EQ(buttonUpdates, 1);

    // Both as host changes without a gesture, then one notice.
    const juce::StringArray expected { "value " + juce::String(ParameterIndex::gridResolution),
                                       "value " + juce::String(ParameterIndex::gridModifier), "state" };
    EXPECT_EQ(host.events, expected);

    // Dismissed, ids outside the menu, an editor that went: nothing.
    host.clear();
    // 0 is a dismissed menu; -1, 5 and 99 lie below 100; 103 would be modifier 3; 220 would be
    // resolution 12; 4000 is far past the table.
    for (const int id : { 0, -1, 5, 99, 103, 220, 4000 })
        choose(id);
    // Once `gone` is deleted the safe pointer reads null, and the handler given it must touch
    // neither the parameters nor the callback.
    auto gone = std::make_unique<TestEditor>(100, 100, false);
    const juce::Component::SafePointer<juce::Component> late(gone.get());
    gone.reset();
    handleGridStepMenuResult(late, *processor, 100, [this] { ++buttonUpdates; });

    EXPECT_TRUE(host.events.isEmpty()) << host.events.joinIntoString(" ");
    EXPECT_EQ(buttonUpdates, 1);
    EXPECT_EQ(label(), "32 barsT");

    // The step it has, chosen again, changes nothing: the host hears nothing.
    choose(211);
    EXPECT_TRUE(host.events.isEmpty()) << host.events.joinIntoString(" ");
    EXPECT_EQ(label(), "32 barsT");

    // Another modifier alone: that parameter alone, and one notice.
    choose(210);
    // 210 keeps resolution 11 and sets the modifier to 0, so only the modifier reaches the host
    // before the state notice.
    const juce::StringArray modifierAlone { "value " + juce::String(ParameterIndex::gridModifier), "state" };
    EXPECT_EQ(host.events, modifierAlone);
    EXPECT_EQ(label(), "32 bars");
}
