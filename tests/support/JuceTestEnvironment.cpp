#include "JuceTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>

void pumpMessages(int millis)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(millis);
}

bool pumpUntil(const std::function<bool()>& done, int timeoutMillis)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMillis);
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return done();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return true;
}

ScopedTempConfigHome::ScopedTempConfigHome()
{
    root = juce::File::createTempFile("corvane-config");
    root.createDirectory();

    if (const char* old = std::getenv("XDG_CONFIG_HOME"))
    {
        hadPrevious = true;
        previous = old;
    }
    setenv("XDG_CONFIG_HOME", root.getFullPathName().toRawUTF8(), 1);
}

ScopedTempConfigHome::~ScopedTempConfigHome()
{
    if (hadPrevious)
        setenv("XDG_CONFIG_HOME", previous.toRawUTF8(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    root.deleteRecursively();
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);

    // Keep the user's real settings out of every test.
    ScopedTempConfigHome configHome;

    juce::ScopedJuceInitialiser_GUI juce;
    const int result = RUN_ALL_TESTS();
    juce::DeletedAtShutdown::deleteAll();
    return result;
}
