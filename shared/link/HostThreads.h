#pragma once

// Which threads may call the host. A VST3 host takes its component handler's
// calls (edits, restarts, setDirty) on the threads it calls the plug-in on.
// JUCE's message thread is one of them, except where JUCE runs a message
// thread of the module's own: on Linux, until a host's run loop drives one
// of the module's editors. Every thread JUCE starts is a juce::Thread; a
// thread the host calls the plug-in on never is.
//
// Threads: any.

// The calling thread is not one this module's JUCE started.
bool isOnAHostThread() noexcept;

// The calling thread is JUCE's message thread, and that is a host's thread.
bool isOnAHostsMessageThread() noexcept;
