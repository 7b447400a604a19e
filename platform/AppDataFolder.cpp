#include "AppDataFolder.h"

#include <cstdlib>

namespace platform
{
juce::File getRoamingAppDataFolder()
{
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"))
    {
        const juce::String path = juce::CharPointer_UTF8(xdg);
        if (juce::File::isAbsolutePath(path) && juce::File(path) != juce::File("/"))
            return juce::File(path);
    }

    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    if (home.getFullPathName().isEmpty() || home == juce::File("/"))
        return {};

    const auto folder = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory);
    if (folder.getFullPathName().isEmpty() || folder == juce::File("/"))
        return {};
    return folder;
}
} // namespace platform
