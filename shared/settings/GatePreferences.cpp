/*
 * Loads and saves two LinkContext flags as the attributes of one XML element in the gate's data
 * folder. Both paths go through getGateDataFolder, which runs the one-time migration and creates
 * the folder first.
 */
#include "GatePreferences.h"

#include "DataFolders.h"
#include "shared/link/LinkContext.h"

namespace
{
const char* const kPreferencesFileName = "preferences.xml";
const char* const kRootTag = "CorvanePreferences";
const char* const kAutoAssignAttribute = "autoAssignNewSends";
const char* const kMuteAttribute = "muteWhenUnassigned";

juce::XmlElement makePreferencesElement(bool autoAssignNewSends, bool muteWhenUnassigned)
{
    juce::XmlElement element(kRootTag);
    element.setAttribute(kAutoAssignAttribute, autoAssignNewSends ? 1 : 0);
    element.setAttribute(kMuteAttribute, muteWhenUnassigned ? 1 : 0);
    return element;
}
} // namespace

void loadGatePreferences(LinkContext& context)
{
    const auto folder = getGateDataFolder();
    if (folder.getFullPathName().isEmpty())
        return;

    const auto file = folder.getChildFile(kPreferencesFileName);
    if (! file.existsAsFile())
        return;

    // parse returns null for an empty or malformed file, so both flags keep their current values.
    // The root tag's name is not checked.
    if (const auto element = juce::XmlDocument::parse(file))
    {
        context.autoAssignNewSends = element->getBoolAttribute(kAutoAssignAttribute, true);
        context.muteWhenUnassigned = element->getBoolAttribute(kMuteAttribute, true);
    }
}

void saveGatePreferences(LinkContext& context)
{
    const auto folder = getGateDataFolder();
    if (folder.getFullPathName().isEmpty())
        return;

    const auto file = folder.getChildFile(kPreferencesFileName);
    // Recreates the folder in case it was removed after getGateDataFolder created it.
    file.getParentDirectory().createDirectory();
    // The flags are atomics, read once each. writeTo rewrites the whole file from this single
    // element.
    makePreferencesElement(context.autoAssignNewSends.load(), context.muteWhenUnassigned.load()).writeTo(file);
}
