#pragma once

// The sequencer editor's Options menu: the anti-click fade, tooltips on or
// off, the sequencer's name and "Rename...", its background colour, the
// maker's page for the full edition, the user manual and "About...". Built
// afresh at every opening from the processor and its settings file; a chosen
// item acts only while the editor that opened the menu still exists.
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

class CorvaneLookAndFeel;
class CorvaneMainProcessor;

namespace SequencerMenus
{
namespace OptionsMenuIds
{
inline constexpr int kFirstFade = 2000; // 2000..2008, the fades below in order
inline constexpr int kTooltipsEnabled = 4000;
inline constexpr int kTooltipsDisabled = 4001;
inline constexpr int kSequencerName = -1; // disabled, never chosen
inline constexpr int kRename = 7000;
inline constexpr int kFirstColour = 8000; // 8000..8015, the sequencer colour palette in order
inline constexpr int kAbout = 10000;
inline constexpr int kUpgrade = 10001;
inline constexpr int kManual = 10002;
} // namespace OptionsMenuIds

inline constexpr std::array<int, 9> kAntiClickFadeChoices { 0, 2, 4, 8, 16, 32, 64, 128, 256 };

// What the menu's answer acts on; the editor fills it in. Everything but the
// processor is the editor's and is touched only while `editor` exists.
struct OptionsMenuTarget
{
    juce::Component::SafePointer<juce::Component> editor;
    CorvaneMainProcessor* processor = nullptr;
    // Its backgroundColour is the editor's background.
    CorvaneLookAndFeel* lookAndFeel = nullptr;
    // The editor's tooltip switch (creates or destroys its tooltip window).
    std::function<void(bool)> setTooltipsEnabled;
    // Opens the editor's About dialog.
    std::function<void()> showAboutDialog;
    // Opens the Rename window (openRenameWindow), which the editor closes
    // when it goes.
    std::function<void()> openRenameWindow;
};

// The user manual (see UserManualLocation); an empty File when the system
// names no folder for it.
juce::File manualFilePath();

juce::PopupMenu buildOptionsMenu(CorvaneMainProcessor&);

// Acts on a chosen id. Nothing when the editor is gone or for 0 (dismissed).
void handleOptionsMenuResult(const OptionsMenuTarget&, int result);

// Shows the menu below `optionsButton`; the answer goes to handleOptionsMenuResult.
void showOptionsMenu(juce::Component& optionsButton, OptionsMenuTarget);
} // namespace SequencerMenus
