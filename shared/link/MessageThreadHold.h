#pragma once

// Holds the JUCE message thread at a safe point while another thread builds
// or tears down what the message thread's timers and async calls use. On
// Linux a plug-in module runs a message thread of its own, while hosts create,
// prepare and destroy instances from theirs. JUCE's own objects tick there
// (the parameter tree's timer), and nothing but holding the message thread
// keeps them out.
//
// On the message thread, or without one, holding does nothing. Holding waits
// for the message thread to finish the message it is handling, for as long as
// that takes: a hold that gave up would leave the very race it is for. So the
// caller must hold nothing that code on the message thread may wait for (take
// the hold before any lock of its own); code of this project on the message
// thread never waits for a host thread. JUCE's VST3 wrapper destroys
// instances under the same kind of lock, also without a limit.

#include <juce_events/juce_events.h>

#include <memory>

class MessageThreadHold
{
public:
    enum class Engage
    {
        now
    };

    MessageThreadHold() = default;
    explicit MessageThreadHold(Engage) { engage(); }
    ~MessageThreadHold() { release(); }

    MessageThreadHold(const MessageThreadHold&) = delete;
    MessageThreadHold& operator=(const MessageThreadHold&) = delete;

    // True when the message thread is now held by the caller; false on the
    // message thread, without a running message manager, or when the caller
    // already holds it (by this object or by JUCE's own lock).
    bool engage();
    void release();

private:
    std::unique_ptr<juce::MessageManager::Lock> lock;
};
