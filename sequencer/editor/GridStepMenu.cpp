/*
 * Reads the grid resolution and modifier parameters, labels them, and lists every combination in a
 * menu with one submenu per modifier. showGridStepMenu builds the menu from the current values and
 * shows it asynchronously. Its callback runs handleGridStepMenuResult, which ignores the result
 * once the editor is gone and sets only the parameter that changed. It then refreshes the
 * grid-step button through the callback it was given.
 */
#include "sequencer/editor/GridStepMenu.h"

#include "sequencer/editor/ParameterBinding.h"
#include "sequencer/engine/CorvaneMainProcessor.h"
#include "sequencer/engine/ParameterTable.h"

#include <cmath>

namespace SequencerMenus
{
namespace
{
constexpr int kResolutionIndex = ParameterIndex::gridResolution;
constexpr int kModifierIndex = ParameterIndex::gridModifier;
// Item IDs start at kFirstId, so a dismissed menu's 0 never decodes as a step.
constexpr int kFirstId = 100;

// The menu and the label name every value the parameters can take.
static_assert(gridResolutionNames.size() - 1 == static_cast<std::size_t>(parameterTable[kResolutionIndex].maximum));
static_assert(gridModifierSuffixes.size() - 1 == static_cast<std::size_t>(parameterTable[kModifierIndex].maximum));
static_assert(gridModifierNames.size() == gridModifierSuffixes.size());

// The parameter's own value, not the tree's copy of it: the grid-step
// button's attachments read it while the parameter tells its listeners of a
// change, before the tree's copy has followed.
int truncatedParameter(juce::AudioProcessorValueTreeState& parameters, int index, int maximum)
{
    // A missing parameter, NaN or infinity reads as 0, and a value of 2.7 reads as 2.
    const auto* parameter = findTableParameter(parameters, index);
    if (parameter == nullptr)
        return 0;
    // Converts the normalised value back to the parameter's own range before truncating.
    const float value = parameter->convertFrom0to1(parameter->getValue());
    if (! std::isfinite(value))
        return 0;
    // Clamping first keeps huge values from overflowing; truncation then gives the same.
    return static_cast<int>(juce::jlimit(0.0f, static_cast<float>(maximum), value));
}

void setParameterNotifyingHost(CorvaneMainProcessor& processor, int index, int value)
{
    // The parameter's range snaps the value to a legal one.
    if (auto* parameter = findTableParameter(processor.getParameterTree(), index))
        parameter->setValueNotifyingHost(parameter->convertTo0to1(static_cast<float>(value)));
}
} // namespace

GridStep currentGridStep(juce::AudioProcessorValueTreeState& parameters)
{
    // Each maximum is one less than its name table's size, so the result can index the tables
    // directly.
    return { truncatedParameter(parameters, kResolutionIndex, static_cast<int>(gridResolutionNames.size()) - 1),
             truncatedParameter(parameters, kModifierIndex, static_cast<int>(gridModifierSuffixes.size()) - 1) };
}

juce::String gridStepLabelText(juce::AudioProcessorValueTreeState& parameters)
{
    // The resolution name followed by the modifier's suffix, the same text a menu item shows.
    const auto step = currentGridStep(parameters);
    return juce::String(gridResolutionNames[static_cast<std::size_t>(step.resolution)])
        + gridModifierSuffixes[static_cast<std::size_t>(step.modifier)];
}

juce::PopupMenu buildGridStepMenu(juce::AudioProcessorValueTreeState& parameters)
{
    const auto current = currentGridStep(parameters);
    juce::PopupMenu menu;

    for (int m = 0; m < static_cast<int>(gridModifierNames.size()); ++m)
    {
        juce::PopupMenu submenu;
        // An item is ticked only for the pair that the parameters hold now.
        for (int j = 0; j < static_cast<int>(gridResolutionNames.size()); ++j)
            submenu.addItem(gridStepMenuId(j, m),
                            juce::String(gridResolutionNames[static_cast<std::size_t>(j)])
                                + gridModifierSuffixes[static_cast<std::size_t>(m)],
                            true, j == current.resolution && m == current.modifier);
        menu.addSubMenu(gridModifierNames[static_cast<std::size_t>(m)], submenu);
    }
    return menu;
}

void handleGridStepMenuResult(const juce::Component::SafePointer<juce::Component>& editor,
                              CorvaneMainProcessor& processor, int result,
                              const std::function<void()>& updateGridStepButton)
{
    // The menu is asynchronous, so the editor may have closed before this runs; a dismissed menu
    // gives a result below kFirstId.
    if (editor == nullptr || result < kFirstId)
        return;

    // Decodes the result as kFirstId + 10 × resolution + modifier, so 123 gives resolution 2 and
    // modifier 3. The check below drops a pair beyond the name tables.
    const int resolution = (result - kFirstId) / 10;
    const int modifier = (result - kFirstId) % 10;
    if (resolution >= static_cast<int>(gridResolutionNames.size())
        || modifier >= static_cast<int>(gridModifierSuffixes.size()))
        return;

    // The step already chosen, chosen again, changes nothing: no edit, no
    // notice (a host would mark its project modified).
    const auto current = currentGridStep(processor.getParameterTree());
    if (resolution != current.resolution || modifier != current.modifier)
    {
        if (resolution != current.resolution)
            setParameterNotifyingHost(processor, kResolutionIndex, resolution);
        if (modifier != current.modifier)
            setParameterNotifyingHost(processor, kModifierIndex, modifier);
        // Sent once for the pair, after both parameters are set.
        processor.notifyNonParameterStateChange("Grid step");
    }

    // Runs even when nothing changed, so the button's text is redone after every choice.
    if (updateGridStepButton)
        updateGridStepButton();
}

void showGridStepMenu(juce::Component& gridStepButton, juce::Component& editor, CorvaneMainProcessor& processor,
                      std::function<void()> updateGridStepButton)
{
    // The SafePointer lets the callback notice that the editor was deleted while the menu was
    // open.
    const juce::Component::SafePointer<juce::Component> safeEditor(&editor);
    auto* processorPointer = &processor;
    buildGridStepMenu(processor.getParameterTree())
        .showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&gridStepButton),
                       [safeEditor, processorPointer, update = std::move(updateGridStepButton)](int result) {
                           handleGridStepMenuResult(safeEditor, *processorPointer, result, update);
                       });
}
} // namespace SequencerMenus
