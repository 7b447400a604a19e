#include "JuceTestSupport.h"

#include <cstdlib>

// On Windows the data folders are the shell's, which no variable moves; the
// tests run in a Wine prefix of their own (scripts/run-tests makes a fresh
// one for each run), so the user's settings are out of reach there anyway.

ScopedTempConfigHome::ScopedTempConfigHome()
{
    root = juce::File::createTempFile("corvane-config");
    root.createDirectory();
#if ! defined(_WIN32)

    if (const char* old = std::getenv("XDG_CONFIG_HOME"))
    {
        hadPrevious = true;
        previous = old;
    }
    setenv("XDG_CONFIG_HOME", root.getFullPathName().toRawUTF8(), 1);
#endif
}

ScopedTempConfigHome::~ScopedTempConfigHome()
{
#if ! defined(_WIN32)
    if (hadPrevious)
        setenv("XDG_CONFIG_HOME", previous.toRawUTF8(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
#endif
    root.deleteRecursively();
}
