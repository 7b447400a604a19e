/*
 * Converts the platform's roaming app-data path, read as UTF-8, to a File; an empty path gives a
 * default File.
 */
#include "AppDataFolder.h"

#include "Platform.h"

namespace platform
{
juce::File getRoamingAppDataFolder()
{
    const auto path = roamingAppDataFolder();
    if (path.empty())
        return {};
    return juce::File(juce::CharPointer_UTF8(path.c_str()));
}
} // namespace platform
