#include "JuceTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

std::vector<juce::MemoryBlock> saveWhileTheMessageThreadIsBusy(juce::AudioProcessor& processor, int count,
                                                               int busyMillis)
{
    std::vector<juce::MemoryBlock> saves(static_cast<std::size_t>(count));
    std::atomic<bool> done { false };
    std::thread host([&] {
        for (auto& save : saves)
            processor.getStateInformation(save);
        done = true;
    });

    if (busyMillis > 0)
    {
        // A chain of slow messages: each takes its time, then queues the next.
        auto keepBusy = std::make_shared<std::function<void()>>();
        *keepBusy = [&done, busyMillis, weakChain = std::weak_ptr<std::function<void()>>(keepBusy)] {
            juce::Thread::sleep(busyMillis);
            if (auto chain = weakChain.lock(); chain != nullptr && ! done)
                juce::MessageManager::callAsync(*chain);
        };
        juce::MessageManager::callAsync(*keepBusy);
        pumpUntil([&] { return done.load(); }, 60000);
        host.join();
        keepBusy.reset();
        pumpMessages(2 * busyMillis); // the last slow message ends
    }
    else
    {
        host.join();
    }
    return saves;
}

bool destructionWaitsForTheCallInside(std::unique_ptr<juce::AudioProcessor> processor, SlowHost& host,
                                      const std::function<void()>& start)
{
    processor->addListener(&host);
    std::atomic<bool> destroyed { false };
    bool ended = false;
    std::thread hostThread([&] {
        start();
        while (! host.inside)
            juce::Thread::sleep(1);
        processor.reset();
        ended = host.finished;
        destroyed = true;
    });
    pumpUntil([&] { return destroyed.load(); }, 20000);
    hostThread.join();
    return ended;
}

// Called by the assertion reporter of every module in the process (see
// support/JuceAssertionReport.h): a JUCE assertion fails the running test,
// on whichever thread it fires; one outside any test (a leak found at exit)
// fails the run.
extern "C" __attribute__((visibility("default"))) void corvaneJuceAssertionFailed(const char* file, int line)
{
    // The one assertion of JUCE's own that a correct plug-in cannot avoid:
    // on Linux, JUCE's VST3 client wrapper has no host run loop until an
    // editor is opened, so it tells the host "restart component" (after any
    // non-parameter state change) from the module's own message thread, and
    // JUCE's VST3 host side (VST3HostContext::restartComponent) asserts it is
    // on the host's message thread, then copes by queueing the restart.
    if (juce::String(file).endsWith("/juce_VST3PluginFormat.cpp") && line == 3635)
        return;

    if (testing::UnitTest::GetInstance()->current_test_info() != nullptr)
    {
        ADD_FAILURE_AT(file, line) << "JUCE assertion failed";
        return;
    }

    std::fprintf(stderr, "JUCE assertion failed outside any test: the run fails\n");
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}

#if defined(_WIN32)
namespace juce
{
// JUCE's hidden message window of this thread (juce_win32_Messaging.cpp).
extern struct HWND__* juce_messageWindowHandle;
} // namespace juce

namespace
{
// On Windows JUCE's messages, the tests' and every hosted module's, go
// through a hidden window that each copy of JUCE makes on the thread. Where
// none can be made (Wine without a display driver) nothing fails: each
// copy posts to the thread itself, the tests' loop takes every such message
// for its own, and the modules' timers and async calls never run. A run like
// that must fail, and say why.
bool messagesAreDelivered()
{
    if (juce::juce_messageWindowHandle == nullptr)
        return false;
    bool delivered = false;
    juce::MessageManager::callAsync([&delivered] { delivered = true; });
    return pumpUntil([&delivered] { return delivered; }, 10000);
}
} // namespace
#endif

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);

    // Keep the user's real settings out of every test.
    ScopedTempConfigHome configHome;

    juce::ScopedJuceInitialiser_GUI juce;
#if defined(_WIN32)
    // (Listing the tests needs no messages, and gets no display.)
    if (! testing::GTEST_FLAG(list_tests) && ! messagesAreDelivered())
    {
        std::fprintf(stderr,
                     "The message thread never ticks: JUCE has no hidden message window on it, or a message "
                     "posted there did not arrive within 10 s, so no module's timer or async call would "
                     "run (under Wine: is there a display?). The run fails.\n");
        return EXIT_FAILURE;
    }
#endif
    const int result = RUN_ALL_TESTS();
    juce::DeletedAtShutdown::deleteAll();
    return result;
}
