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

// However long the message thread stays in a message, the hold waits for
// it to end rather than go on while the message thread runs: a hold given up
// after a while is no hold on a loaded machine.
TEST(MessageThreadHold, ABusyMessageThreadIsWaitedForHoweverLongItTakes)
{
    std::atomic<bool> inside { false }, left { false }, heldBeforeItLeft { true }, done { false };
    juce::MessageManager::callAsync([&] {
        inside = true;
        juce::Thread::sleep(2500); // longer than any limit a hold once had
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

TEST(MessageThreadHold, OnTheMessageThreadItHoldsNothing)
{
    MessageThreadHold hold;
    EXPECT_FALSE(hold.engage());
}
} // namespace
