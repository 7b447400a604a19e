/*
 * One worker thread, with the pending slot and the busy flag guarded by one mutex: run and
 * runInBackground put work in pending and set busy, and loop takes it out, runs it unlocked, then
 * clears busy. The condition variable wakes both sides. Each hand-off first calls stopBackground,
 * so any background job has ended before new work arrives.
 */
#include "HostAudioThread.h"

HostAudioThread::HostAudioThread() : thread([this] { loop(); }) {}

HostAudioThread::~HostAudioThread()
{
    stopBackground();
    {
        const std::lock_guard<std::mutex> lock(mutex);
        quitting = true;
    }
    wake.notify_all();
    thread.join();
}

void HostAudioThread::run(std::function<void()> work)
{
    stopBackground();
    std::unique_lock<std::mutex> lock(mutex);
    pending = std::move(work);
    busy = true;
    wake.notify_all();
    // Returns only after loop clears busy, which happens after the work has returned.
    wake.wait(lock, [this] { return ! busy; });
}

void HostAudioThread::runInBackground(std::function<bool(bool)> work)
{
    stopBackground();
    const std::lock_guard<std::mutex> lock(mutex);
    stopRequested = false;
    busy = true;
    pending = [this, repeat = std::move(work)] {
        for (;;)
        {
            bool stop = false;
            {
                const std::lock_guard<std::mutex> stopLock(mutex);
                // The flag is read under the lock on each pass, so a stop request reaches the
                // work's next call.
                stop = stopRequested;
            }
            if (! repeat(stop))
                return;
        }
    };
    wake.notify_all();
}

void HostAudioThread::stopBackground()
{
    std::unique_lock<std::mutex> lock(mutex);
    stopRequested = true;
    wake.wait(lock, [this] { return ! busy; });
    stopRequested = false;
}

void HostAudioThread::loop()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;)
    {
        wake.wait(lock, [this] { return quitting || pending != nullptr; });
        // Woken with nothing pending means quitting, so the thread ends; work that is already
        // pending runs first.
        if (pending == nullptr)
            return;

        auto work = std::move(pending);
        pending = nullptr;
        lock.unlock();
        work();
        lock.lock();
        busy = false;
        wake.notify_all();
    }
}
