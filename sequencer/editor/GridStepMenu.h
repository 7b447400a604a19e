#pragma once

// The grid-step menu and the grid-step button's text. The grid step is two
// parameters: "gridResolution" (0..11, the names below) and "gridModifier"
// (0 straight, 1 triplet, 2 dotted). The menu has one submenu per modifier,
// each with every resolution; choosing another step than the current one sets
// the parameters and tells the host once. Built afresh at every opening. Message thread only.

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>

class CorvaneMainProcessor;

inline constexpr std::array<const char*, 12> gridResolutionNames { "1/64",   "1/32",   "1/16",    "1/8",
                                                                   "1/4",    "1/2",    "1 bar",   "2 bars",
                                                                   "4 bars", "8 bars", "16 bars", "32 bars" };
inline constexpr std::array<const char*, 3> gridModifierSuffixes { "", "T", "." };
inline constexpr std::array<const char*, 3> gridModifierNames { "Straight", "Triplet", "Dotted" };

namespace SequencerMenus
{
struct GridStep
{
    int resolution = 0;
    int modifier = 0;
};

// The parameters' values truncated and clamped to the tables; 0 for a
// missing parameter or a value that is not a number.
GridStep currentGridStep(juce::AudioProcessorValueTreeState&);

// The resolution's name followed by the modifier's suffix ("1/16", "1 barT").
juce::String gridStepLabelText(juce::AudioProcessorValueTreeState&);

// Item ids: 100 + 10 x resolution + modifier (100..212).
constexpr int gridStepMenuId(int resolution, int modifier) { return 100 + 10 * resolution + modifier; }

// Three submenus ("Straight", "Triplet", "Dotted") of twelve items each; the
// current grid step is ticked.
juce::PopupMenu buildGridStepMenu(juce::AudioProcessorValueTreeState&);

// Acts on a chosen id: sets the parameters that differ (as a host change,
// without a gesture), sends the host notice "Grid step" when one did, and
// calls `updateGridStepButton`. Nothing when the editor is gone, for 0
// (dismissed) or for an id outside the menu.
void handleGridStepMenuResult(const juce::Component::SafePointer<juce::Component>& editor, CorvaneMainProcessor&,
                              int result, const std::function<void()>& updateGridStepButton);

// Shows the menu below `gridStepButton`; the answer goes to
// handleGridStepMenuResult while `editor` still exists.
void showGridStepMenu(juce::Component& gridStepButton, juce::Component& editor, CorvaneMainProcessor&,
                      std::function<void()> updateGridStepButton);
} // namespace SequencerMenus
