#include "MessageThreadHold.h"

bool MessageThreadHold::engage()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (lock != nullptr || mm == nullptr || mm->isThisTheMessageThread() || mm->currentThreadHasLockedMessageManager())
        return false;

    // Nothing aborts the wait, so it ends only when the message thread takes
    // the lock's message; it fails at once (no assertion, unlike enter())
    // when the message manager no longer accepts messages.
    auto candidate = std::make_unique<juce::MessageManager::Lock>();
    if (! candidate->tryEnter())
        return false;

    lock = std::move(candidate);
    return true;
}

void MessageThreadHold::release()
{
    if (lock != nullptr)
    {
        lock->exit();
        lock.reset();
    }
}
