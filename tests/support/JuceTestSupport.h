#pragma once

// Tests of JUCE-based code run with a real message manager on the test's main
// thread; these helpers run its dispatch loop so timers and async updates
// fire as they would in a host.

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// Runs the message loop for about `millis` milliseconds, and until no message
// is pending. Only for what may happen meanwhile: a test that needs something
// to have happened waits for it with pumpUntil.
void pumpMessages(int millis);

// Runs the message loop until `done` returns true; returns the last value of
// `done`. The time-out only ends a wait for an outcome that never comes: a
// loaded machine may take many times as long as an idle one, so it is never
// shorter than kLeastTimeoutMillis, whatever `timeoutMillis` says.
constexpr int kLeastTimeoutMillis = 30000;
bool pumpUntil(const std::function<bool()>& done, int timeoutMillis = 5000);

// Handles every message and system event (the window system's included)
// that is pending now; true when there was one.
bool pumpPending();

// The saves a host thread gets, `count` of them in a row, while the message
// thread runs but every message it handles takes `busyMillis` (when 0, the
// message thread does not run at all until the saves are done).
std::vector<juce::MemoryBlock> saveWhileTheMessageThreadIsBusy(juce::AudioProcessor& processor, int count,
                                                               int busyMillis);

// A host whose first answer to the processor takes `millis`: while the
// processor tells it something on the message thread, that thread stays
// inside the processor's call.
struct SlowHost : juce::AudioProcessorListener
{
    explicit SlowHost(int millis) : holdMillis(millis) {}

    std::atomic<bool> inside { false };
    std::atomic<bool> finished { false };
    std::atomic<int> changeNotices { 0 };
    std::atomic<int> parameterNotices { 0 };

    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override
    {
        ++parameterNotices;
        hold();
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override
    {
        ++changeNotices;
        hold();
    }

private:
    void hold()
    {
        if (! juce::MessageManager::getInstance()->isThisTheMessageThread() || inside.exchange(true))
            return;
        juce::Thread::sleep(holdMillis);
        finished = true;
    }

    const int holdMillis;
};

// Destroys the processor on a host thread as soon as the message thread is
// inside one of its calls to `host`, which `start` leads to. True when that
// call had ended by the time the destructor returned.
bool destructionWaitsForTheCallInside(std::unique_ptr<juce::AudioProcessor> processor, SlowHost& host,
                                      const std::function<void()>& start);

// A folder under /tmp that is removed when the object goes, and that
// XDG_CONFIG_HOME points to meanwhile (the app-data folder of the code under
// test). On Windows, whose shell folders no variable moves, the product's
// own folder in the roaming app data ("Velmora Audio") is kept aside in it
// instead, so that the code under test starts without one as on Linux, and
// put back when the object goes, in place of what the code made meanwhile.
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
