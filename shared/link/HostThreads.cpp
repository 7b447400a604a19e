/*
 * Tells a host's thread from one of JUCE's own by whether JUCE knows the caller as a juce::Thread.
 */
#include "HostThreads.h"

#include <juce_events/juce_events.h>

bool isOnAHostThread() noexcept { return juce::Thread::getCurrentThread() == nullptr; }

bool isOnAHostsMessageThread() noexcept
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread() && isOnAHostThread();
}
