/*
 * Builds the Options popup from the processor's present state and turns a chosen item id back into
 * an action. buildOptionsMenu reads the fade, the tooltip choice, the name and the colour at every
 * opening, so the ticks and the disabled name row show current values. showOptionsMenu opens the
 * menu asynchronously and moves the OptionsMenuTarget into the callback, which passes the answer
 * to handleOptionsMenuResult. That function checks the editor and the processor first. It then
 * picks the action by the id: fades and colours by their offset from their first id, everything
 * else by exact id.
 */
#include "sequencer/editor/OptionsMenu.h"

#include "sequencer/editor/ColorSwatchItem.h"
#include "sequencer/editor/RenameWindow.h"
#include "sequencer/editor/UserManualLocation.h"

#include "look/CorvaneLookAndFeel.h"
#include "look/DesktopLinks.h"
#include "sequencer/engine/CorvaneMainProcessor.h"
#include "shared/link/LinkServices.h"

namespace SequencerMenus
{
namespace
{
// Drops the alpha byte and writes the other 24 bits as six upper-case hex digits, padded with
// zeros: for example, 0xff0a0b0c gives "0A0B0C".
juce::String hexTitle(std::uint32_t argb)
{
    return juce::String::toHexString(static_cast<int>(argb & 0xffffffu)).paddedLeft('0', 6).toUpperCase();
}

// One item per fade choice, with id kFirstFade plus its index, ticked when it equals the
// processor's fade; a fade that is not in the table ticks nothing.
juce::PopupMenu antiClickFadeMenu(int currentFade)
{
    juce::PopupMenu menu;
    for (std::size_t i = 0; i < kAntiClickFadeChoices.size(); ++i)
        menu.addItem(OptionsMenuIds::kFirstFade + static_cast<int>(i),
                     juce::String(kAntiClickFadeChoices[i]) + " samples", true,
                     kAntiClickFadeChoices[i] == currentFade);
    return menu;
}

juce::PopupMenu tooltipsMenu(PluginSettings::TooltipsChoice choice)
{
    juce::PopupMenu menu;
    menu.addItem(OptionsMenuIds::kTooltipsEnabled, "Enabled", true, choice == PluginSettings::TooltipsChoice::enabled);
    menu.addItem(OptionsMenuIds::kTooltipsDisabled, "Disabled", true,
                 choice == PluginSettings::TooltipsChoice::disabled);
    return menu;
}

// Each palette colour becomes a swatch titled with its hex, with id kFirstColour plus its index.
// It is ticked only when it equals the stored colour exactly, alpha included.
juce::PopupMenu backgroundColourMenu(std::uint32_t currentColour)
{
    juce::PopupMenu menu;
    for (std::size_t i = 0; i < sequencerColourPalette.size(); ++i)
    {
        const auto colour = sequencerColourPalette[i];
        menu.addCustomItem(OptionsMenuIds::kFirstColour + static_cast<int>(i),
                           std::make_unique<ColorSwatchItem>(colour, colour == currentColour), nullptr,
                           hexTitle(colour));
    }
    return menu;
}

void setTooltips(const OptionsMenuTarget& target, bool on)
{
    // Written to disk now, not after the file's save delay.
    target.processor->getSettings().setTooltipsEnabled(on);
    // The editor's switch may be unset; the setting is stored and the editor repainted either way.
    if (target.setTooltipsEnabled)
        target.setTooltipsEnabled(on);
    target.editor->repaint();
}

void setBackgroundColour(const OptionsMenuTarget& target, std::uint32_t colour)
{
    // The processor keeps the colour; the look-and-feel, when given, is changed too so that the
    // repaint shows it at once.
    target.processor->setSequencerColour(colour);
    if (target.lookAndFeel != nullptr)
        target.lookAndFeel->backgroundColour = juce::Colour(colour);
    target.editor->repaint();
}

// A default-constructed File means no folder was named, and it is not looked up on disk.
bool isManualInstalled(const juce::File& manual) { return manual != juce::File() && manual.existsAsFile(); }
} // namespace

juce::File manualFilePath() { return UserManualLocation::manualFile(); }

juce::PopupMenu buildOptionsMenu(CorvaneMainProcessor& processor)
{
    juce::PopupMenu menu;
    menu.addSubMenu("Anti-click Fade", antiClickFadeMenu(processor.getAntiClickFadeSamples()));
    menu.addSeparator();
    menu.addSubMenu("Tooltips", tooltipsMenu(processor.getSettings().getTooltipsChoice()));
    menu.addSeparator();
    // The name is a disabled item with id -1, so it shows the current name but never comes back as
    // a result.
    menu.addItem(OptionsMenuIds::kSequencerName, processor.getSequencerName(), false, false);
    menu.addItem(OptionsMenuIds::kRename, "Rename...");
    menu.addSubMenu("Background Color", backgroundColourMenu(processor.getSequencerColour()));
    menu.addSeparator();
    menu.addItem(OptionsMenuIds::kUpgrade, "Upgrade to Corvane...");
    // Enabled only when the manual exists at the moment the menu is built.
    menu.addItem(OptionsMenuIds::kManual, "Manual", isManualInstalled(manualFilePath()));
    menu.addItem(OptionsMenuIds::kAbout, "About...");
    return menu;
}

void handleOptionsMenuResult(const OptionsMenuTarget& target, int result)
{
    using namespace OptionsMenuIds;
    if (target.editor == nullptr || target.processor == nullptr || result == 0)
        return;

    // Both offsets are computed for every result and each branch checks its own range. For
    // example, 2003 gives fade index 3 (8 samples), while its colour offset of -5997 is ignored.
    const int fade = result - kFirstFade;
    const int colour = result - kFirstColour;

    if (fade >= 0 && fade < static_cast<int>(kAntiClickFadeChoices.size()))
        target.processor->setAntiClickFadeSamples(kAntiClickFadeChoices[static_cast<std::size_t>(fade)]);
    else if (result == kTooltipsEnabled || result == kTooltipsDisabled)
        setTooltips(target, result == kTooltipsEnabled);
    else if (result == kRename && target.openRenameWindow)
        target.openRenameWindow();
    else if (colour >= 0 && colour < static_cast<int>(sequencerColourPalette.size()))
        setBackgroundColour(target, sequencerColourPalette[static_cast<std::size_t>(colour)]);
    else if (result == kAbout && target.showAboutDialog)
        target.showAboutDialog();
    else if (result == kUpgrade)
        openWebPage(fullEditionPageUrl());
    else if (result == kManual)
    {
        // Installed or removed since the menu opened: look again.
        if (const auto manual = manualFilePath(); isManualInstalled(manual))
            openDocument(manual);
    }
}

void showOptionsMenu(juce::Component& optionsButton, OptionsMenuTarget target)
{
    // Without a processor there is nothing to build the menu from, so no menu appears.
    if (target.processor == nullptr)
        return;
    // The callback keeps its own copy of the target, and the editor's SafePointer is checked only
    // when the answer arrives, which may be after the editor has gone.
    buildOptionsMenu(*target.processor)
        .showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&optionsButton),
                       [target = std::move(target)](int result) { handleOptionsMenuResult(target, result); });
}
} // namespace SequencerMenus
