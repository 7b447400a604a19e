#pragma once

// Holds the JUCE message thread at a safe point while another thread tears
// down or sets up what the message thread's timers and async calls use. On
// Linux a plug-in module runs a message thread of its own, while hosts create,
// prepare and destroy instances from theirs.
//
// On the message thread, or without one, holding does nothing. A message
// thread that does not answer within the time limit (it may be waiting for
// the caller) is not waited for: the caller goes on rather than deadlock.

#include <juce_events/juce_events.h>

#include <memory>

class MessageThreadHold
{
public:
    static constexpr int kDefaultTimeoutMillis = 2000;

    MessageThreadHold() = default;
    ~MessageThreadHold() { release(); }

    MessageThreadHold(const MessageThreadHold&) = delete;
    MessageThreadHold& operator=(const MessageThreadHold&) = delete;

    // True when the message thread is now held by the caller.
    bool engage(int timeoutMillis = kDefaultTimeoutMillis);
    void release();

private:
    std::unique_ptr<juce::MessageManager::Lock> lock;
};
