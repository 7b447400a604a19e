/*
 * Builds the manual's path from the override folder or, when that is a default empty File, from
 * the maker's and product's folders under the system's common application-data folder.
 */
#include "sequencer/editor/UserManualLocation.h"

#include "platform/Platform.h"

juce::File UserManualLocation::folderOverride;

juce::File UserManualLocation::manualFile()
{
    juce::File folder = folderOverride;
    if (folder == juce::File())
    {
        const auto common = platform::commonAppDataFolder();
        if (common.empty())
            return {};
        // The platform's path string is read as UTF-8.
        folder = juce::File(juce::CharPointer_UTF8(common.c_str()))
                     .getChildFile("Velmora Audio")
                     .getChildFile("Corvane Free");
    }
    return folder.getChildFile("Corvane Manual.pdf");
}
