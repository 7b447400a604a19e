#pragma once

// CPU time of the process's threads, read from /proc, and which loaded
// module each thread belongs to. On Linux every JUCE plug-in module runs a
// message thread (and a timer thread) of its own, so a module's message-thread
// CPU is measured exactly, while every module stays loaded.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Nanoseconds the thread has run on a CPU (the scheduler's own account,
// /proc/self/task/<tid>/schedstat); 0 for a thread that is gone.
std::uint64_t threadCpuNanos(int tid);

// CPU time of the calling thread, in nanoseconds.
std::uint64_t callingThreadCpuNanos();

int callingThreadId();

struct OwnedThread
{
    int tid = 0;
    std::string name;
    std::string owner;
};

class ThreadOwners
{
public:
    // Every live thread not seen before is `owner`'s: call it right after
    // loading a module's instances and before anything else starts threads.
    // (A module's message thread ends with its last instance and starts
    // again with the next one.)
    void claimNewThreads(const std::string& owner);

    std::vector<OwnedThread> threadsOf(const std::string& owner) const;

    // A JUCE module's timer thread is named; its message thread is not
    // (it carries the process's name), so it is the module's other thread.
    std::vector<int> timerThreadIds(const std::string& owner) const;
    std::vector<int> messageThreadIds(const std::string& owner) const;

private:
    std::map<int, OwnedThread> known;
};

// CPU time of a set of threads between two readings.
class ThreadCpuWindow
{
public:
    explicit ThreadCpuWindow(std::vector<int> threadIds);
    // Nanoseconds the threads ran since construction (threads that ended
    // meanwhile count what they ran until the last reading that saw them).
    std::uint64_t elapsedCpuNanos() const;

private:
    std::vector<int> tids;
    std::vector<std::uint64_t> start;
};

// The name of a JUCE module's timer thread.
inline constexpr const char* kJuceTimerThreadName = "JUCE Timer";
