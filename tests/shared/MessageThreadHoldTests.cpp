#include "shared/link/MessageThreadHold.h"
#include "support/JuceTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
struct CountingTimer : juce::Timer
{
    std::atomic<int> ticks { 0 };
    void timerCallback() override { ++ticks; }
};

TEST(MessageThreadHold, NoTimerRunsWhileAnotherThreadHoldsTheMessageThread)
{
    CountingTimer timer;
    timer.startTimer(5);

    std::atomic<bool> done { false };
    bool held = false;
    int ticksWhileHeld = -1;
    std::thread other([&] {
        while (timer.ticks < 3)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));

        MessageThreadHold hold;
        held = hold.engage();
        const int before = timer.ticks;
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        ticksWhileHeld = timer.ticks - before;
        hold.release();
        done = true;
    });

    EXPECT_TRUE(pumpUntil([&] { return done.load(); }, 5000));
    other.join();
    EXPECT_TRUE(held);
    EXPECT_EQ(ticksWhileHeld, 0);

    const int after = timer.ticks;
    EXPECT_TRUE(pumpUntil([&] { return timer.ticks > after; }, 1000));
}

// A message thread that stays in a message for seconds, as on a loaded
// machine, is waited for: the hold does not go on while it runs.
TEST(MessageThreadHold, ABusyMessageThreadIsWaitedForWithinTheLimit)
{
    static_assert(MessageThreadHold::kLimitMillis > 2500);
    std::atomic<bool> inside { false }, left { false }, heldBeforeItLeft { true }, done { false };
    juce::MessageManager::callAsync([&] {
        inside = true;
        juce::Thread::sleep(2500); // longer than a limit a hold once had, within its own
        left = true;
    });

    std::thread other([&] {
        while (! inside)
            std::this_thread::yield();
        MessageThreadHold hold;
        const bool held = hold.engage();
        heldBeforeItLeft = held && ! left;
        EXPECT_TRUE(held);
        done = true;
    });

    EXPECT_TRUE(pumpUntil([&] { return done.load(); }, 20000));
    other.join();
    EXPECT_TRUE(left.load());
    EXPECT_FALSE(heldBeforeItLeft.load());
}

// A message thread that waits for the very thread asking to hold it, as a
// host's GUI thread waits for the host thread that calls a plug-in, never
// comes: the hold is given up once its limit has passed, and the lock's
// message, when the message thread reaches it, finds its owner gone.
TEST(MessageThreadHold, AMessageThreadWaitingForTheCallerIsGivenUpAtTheLimit)
{
    bool held = true;
    std::thread other([&] {
        MessageThreadHold hold;
        held = hold.engage(200);
    });
    other.join(); // this thread, the message thread, waits for it meanwhile
    EXPECT_FALSE(held);

    std::atomic<bool> after { false };
    juce::MessageManager::callAsync([&] { after = true; });
    EXPECT_TRUE(pumpUntil([&] { return after.load(); }, 5000)) << "the message thread runs on";
}

TEST(MessageThreadHold, OnTheMessageThreadItHoldsNothing)
{
    MessageThreadHold hold;
    EXPECT_FALSE(hold.engage());
}
} // namespace
