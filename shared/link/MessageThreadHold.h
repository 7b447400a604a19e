#pragma once

// Holds the JUCE message thread at a safe point while another thread builds
// or tears down what the message thread's timers and async calls use. On
// Linux a plug-in module runs a message thread of its own, while hosts create,
// prepare and destroy instances from theirs; on Windows, and on Linux while
// an editor is open, the message thread is the host's GUI thread.
//
// On the message thread, or without one, holding does nothing. Holding waits
// for the message thread to finish the message it is handling, but never
// without an end: a host may call in from a thread that its GUI thread is
// waiting for (hosts built with JUCE do, under their own message-manager
// lock), and that GUI thread is the message thread a hold waits for. A
// message thread that has not come within the limit is taken to be such a
// one, which runs nothing while it waits, and the caller goes on without
// it. So what a hold keeps out must be kept safe by other means as well (an
// entry, no JUCE timer of the caller's own): the hold only lets a message
// thread that is merely busy finish first. Take the hold before any lock of
// the caller's own.

#include <juce_events/juce_events.h>

#include <memory>

class MessageThreadHold
{
public:
    // How long a hold waits for a busy message thread: far longer than any
    // message of a working host takes, even on a loaded machine.
    static constexpr int kLimitMillis = 5000;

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
    // message thread, without a running message manager, when the caller
    // already holds it (by this object or by JUCE's own lock), or when the
    // message thread did not come within `limitMillis`.
    bool engage(int limitMillis = kLimitMillis);
    void release();

private:
    std::unique_ptr<juce::MessageManager::Lock> lock;
};
