#include "JuceTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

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
