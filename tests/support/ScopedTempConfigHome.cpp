/*
 * Gives a test a config home of its own for the test's lifetime: a fresh temporary directory. On
 * Linux it becomes XDG_CONFIG_HOME and the previous value is restored afterwards. On Windows it
 * holds the product's data folder, kept aside until the destructor puts it back.
 */
#include "JuceTestSupport.h"

#include <cstdlib>

#if defined(_WIN32)
namespace
{
juce::File productDataFolder()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory).getChildFile("Velmora Audio");
}

juce::File keptAside(const juce::File& root) { return root.getChildFile("kept aside"); }
} // namespace
#endif

ScopedTempConfigHome::ScopedTempConfigHome()
{
    // createTempFile only chooses a unique name; createDirectory then makes the directory.
    root = juce::File::createTempFile("corvane-config");
    root.createDirectory();
#if defined(_WIN32)
    // Each test program starts without the settings, window sizes and
    // preferences that the one before it left in the (shared) Wine prefix.
    if (productDataFolder().isDirectory())
        productDataFolder().moveFileTo(keptAside(root));
#else

    if (const char* old = std::getenv("XDG_CONFIG_HOME"))
    {
        // Records whether the variable was set, so that the destructor can tell an unset variable
        // from a set one.
        hadPrevious = true;
        previous = old;
    }
    setenv("XDG_CONFIG_HOME", root.getFullPathName().toRawUTF8(), 1);
#endif
}

ScopedTempConfigHome::~ScopedTempConfigHome()
{
#if defined(_WIN32)
    // Removes what the test wrote first, so that the kept folder can be moved back into an empty
    // place.
    productDataFolder().deleteRecursively();
    if (keptAside(root).isDirectory())
        keptAside(root).moveFileTo(productDataFolder());
#else
    if (hadPrevious)
        setenv("XDG_CONFIG_HOME", previous.toRawUTF8(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
#endif
    // Removed last, after the kept-aside folder has been moved out of it.
    root.deleteRecursively();
}
