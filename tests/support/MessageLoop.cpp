#include "JuceTestSupport.h"

#include <juce_events/juce_events.h>

// The tests run JUCE's message loop themselves, and JUCE is compiled once for
// modules and tests alike, without modal loops: the plug-ins must not run
// them. So MessageManager::runDispatchLoopUntil, which exists only with modal
// loops, is not there, and the tests call what it and JUCE's own loop call on
// Linux: this function of juce_linux_Messaging.cpp, declared inside JUCE's
// juce_MessageManager.cpp rather than in a header. It dispatches one pending
// message (or system event) and tells whether there was one; only the
// message thread may call it.
namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace
{
// Dispatches messages for about `millis` milliseconds, and until none is
// pending, resting a millisecond whenever none is: a message posted before
// the time is up is dispatched however long a loaded machine kept this
// thread from running meanwhile. A queue that never empties is left ten
// seconds after the time is up.
void runMessageLoopFor(int millis)
{
    jassert(juce::MessageManager::getInstance()->isThisTheMessageThread());
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(juce::jmax(millis, 0));
    const auto giveUp = end + 10000;
    for (;;)
    {
        if (juce::dispatchNextMessageOnSystemQueue(true))
        {
            if (juce::Time::getMillisecondCounter() >= giveUp)
                return;
            continue;
        }
        if (juce::Time::getMillisecondCounter() >= end)
            return;
        juce::Thread::sleep(1);
    }
}
} // namespace

void pumpMessages(int millis) { runMessageLoopFor(millis); }

bool pumpPending()
{
    jassert(juce::MessageManager::getInstance()->isThisTheMessageThread());
    // Bounded: a message that posts another each time would never leave the
    // queue empty.
    int handled = 0;
    while (handled < 1000 && juce::dispatchNextMessageOnSystemQueue(true))
        ++handled;
    return handled > 0;
}

bool pumpUntil(const std::function<bool()>& done, int timeoutMillis)
{
    const auto end =
        juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(juce::jmax(timeoutMillis, kLeastTimeoutMillis));
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return done();
        runMessageLoopFor(5);
    }
    return true;
}
