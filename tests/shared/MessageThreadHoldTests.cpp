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

TEST(MessageThreadHold, ABlockedMessageThreadIsNotWaitedForBeyondTheLimit)
{
    bool held = true;
    double waited = 0.0;
    std::thread other([&] {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        MessageThreadHold hold;
        held = hold.engage(200);
        waited = juce::Time::getMillisecondCounterHiRes() - start;
    });
    other.join(); // the message thread waits for the other thread meanwhile
    pumpMessages(20);

    EXPECT_FALSE(held);
    EXPECT_GE(waited, 190.0);
    EXPECT_LT(waited, 1500.0);
}

TEST(MessageThreadHold, OnTheMessageThreadItHoldsNothing)
{
    MessageThreadHold hold;
    EXPECT_FALSE(hold.engage());
}
} // namespace
