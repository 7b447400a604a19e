#pragma once

// Tests of JUCE-based code run with a real message manager on the test's main
// thread; these helpers run its dispatch loop so timers and async updates
// fire as they would in a host.

#include <juce_events/juce_events.h>

#include <functional>

// Runs the message loop for about `millis` milliseconds.
void pumpMessages(int millis);

// Runs the message loop until `done` returns true or `timeoutMillis` passes;
// returns the last value of `done`.
bool pumpUntil(const std::function<bool()>& done, int timeoutMillis = 5000);

// A folder under /tmp that is removed when the object goes, and that
// XDG_CONFIG_HOME points to meanwhile (the app-data folder of the code under
// test).
class ScopedTempConfigHome
{
public:
    ScopedTempConfigHome();
    ~ScopedTempConfigHome();

    const juce::File& folder() const { return root; }

private:
    juce::File root;
    juce::String previous;
    bool hadPrevious = false;
};
