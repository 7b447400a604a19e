#pragma once

// A host's audio thread: one thread of its own that runs the work handed to
// it, one piece after another, as a host's engine runs the plug-ins' process
// calls there and nowhere else.
//
// Threads: run and runInBackground are called from one controlling thread
// (the test's); the work runs on the audio thread. While background work
// runs, run waits for it to end first.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class HostAudioThread
{
public:
    HostAudioThread();
    ~HostAudioThread();

    // Runs `work` on the audio thread and waits until it returns.
    void run(std::function<void()> work);

    // Starts `work` on the audio thread and returns at once; the audio thread
    // calls it again and again, each time with whether it should stop (true
    // from the moment stopBackground is called), until it returns false.
    void runInBackground(std::function<bool(bool stopRequested)> work);
    void stopBackground();

    bool isAudioThread() const noexcept { return std::this_thread::get_id() == thread.get_id(); }

private:
    void loop();

    std::mutex mutex;
    std::condition_variable wake;
    std::function<void()> pending;
    bool busy = false;
    bool stopRequested = false;
    bool quitting = false;
    std::thread thread;
};
