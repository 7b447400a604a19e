#include "MessageThreadEntry.h"

#include <chrono>
#include <thread>

std::shared_ptr<MessageThreadEntry> MessageThreadEntry::create()
{
    return std::shared_ptr<MessageThreadEntry>(new MessageThreadEntry());
}

bool MessageThreadEntry::post(std::function<void()> work)
{
    return juce::MessageManager::callAsync([self = shared_from_this(), work = std::move(work)] { self->enter(work); });
}

bool MessageThreadEntry::lockWithin(std::unique_lock<std::recursive_timed_mutex>& lock, int timeoutMillis)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
    while (! lock.try_lock())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

void MessageThreadEntry::close() noexcept
{
    const std::lock_guard<std::recursive_timed_mutex> inside(mutex);
    open = false;
}

// ---- MessageThreadTimer -----------------------------------------------------

class MessageThreadTimer::Clock : public juce::Timer
{
public:
    Clock(std::shared_ptr<MessageThreadEntry> entryToUse, MessageThreadTimer& timerOwner)
        : entry(std::move(entryToUse)), owner(timerOwner)
    {
    }

    void timerCallback() override
    {
        entry->enter([this] { owner.timerCallback(); });
    }

    const std::shared_ptr<MessageThreadEntry> entry;

private:
    MessageThreadTimer& owner;
};

MessageThreadTimer::MessageThreadTimer(std::shared_ptr<MessageThreadEntry> entry)
    : clock(std::make_shared<Clock>(std::move(entry), *this))
{
}

MessageThreadTimer::~MessageThreadTimer()
{
    clock->entry->close();
    clock->stopTimer();

    // A tick may already be on its way on the message thread: the JUCE timer
    // goes there, after it. Without a message manager nothing can tick.
    juce::MessageManager::callAsync([lastReference = std::move(clock)] {});
}

void MessageThreadTimer::startTimer(int intervalMillis) { clock->startTimer(intervalMillis); }

void MessageThreadTimer::stopTimer() { clock->stopTimer(); }

int MessageThreadTimer::getTimerInterval() const noexcept { return clock->getTimerInterval(); }
