/*
 * Per-thread CPU time comes from the kernel's files under /proc/self/task, one directory per live
 * thread id. ThreadOwners tags each newly seen thread with the owner named at claim time, which
 * lets callers pick a module's timer or message threads by name. ThreadCpuWindow reads every
 * listed thread once when constructed, then sums each thread's gain at the time elapsedCpuNanos is
 * called.
 */
#include "ThreadCpu.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace
{
// For tid 123 and "comm" this gives /proc/self/task/123/comm.
std::string taskFile(int tid, const char* name) { return "/proc/self/task/" + std::to_string(tid) + "/" + name; }

std::vector<int> liveThreadIds()
{
    std::vector<int> tids;
    if (auto* dir = opendir("/proc/self/task"))
    {
        // Skips the "." and ".." entries; every other entry name is a thread id.
        while (auto* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                tids.push_back(std::atoi(entry->d_name));
        closedir(dir);
    }
    return tids;
}

std::string threadName(int tid)
{
    std::ifstream in(taskFile(tid, "comm"));
    std::string name;
    std::getline(in, name);
    return name;
}
} // namespace

std::uint64_t threadCpuNanos(int tid)
{
    std::ifstream in(taskFile(tid, "schedstat"));
    std::uint64_t runNanos = 0;
    // The first field of schedstat is run time in nanoseconds; a failed open or read, as for an
    // ended thread, gives 0.
    if (! (in >> runNanos))
        return 0;
    return runNanos;
}

std::uint64_t callingThreadCpuNanos()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<std::uint64_t>(t.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(t.tv_nsec);
}

int callingThreadId() { return static_cast<int>(syscall(SYS_gettid)); }

void ThreadOwners::claimNewThreads(const std::string& owner)
{
    // The first claim wins: a thread already known keeps its owner when later claims run.
    for (int tid : liveThreadIds())
        if (known.find(tid) == known.end())
            known[tid] = { tid, threadName(tid), owner };
}

std::vector<OwnedThread> ThreadOwners::threadsOf(const std::string& owner) const
{
    std::vector<OwnedThread> threads;
    for (const auto& [tid, thread] : known)
        if (thread.owner == owner)
            threads.push_back(thread);
    return threads;
}

std::vector<int> ThreadOwners::timerThreadIds(const std::string& owner) const
{
    std::vector<int> tids;
    for (const auto& thread : threadsOf(owner))
        if (thread.name == kJuceTimerThreadName)
            tids.push_back(thread.tid);
    return tids;
}

std::vector<int> ThreadOwners::messageThreadIds(const std::string& owner) const
{
    std::vector<int> tids;
    for (const auto& thread : threadsOf(owner))
        if (thread.name != kJuceTimerThreadName)
            tids.push_back(thread.tid);
    return tids;
}

ThreadCpuWindow::ThreadCpuWindow(std::vector<int> threadIds) : tids(std::move(threadIds))
{
    for (int tid : tids)
        start.push_back(threadCpuNanos(tid));
}

std::uint64_t ThreadCpuWindow::elapsedCpuNanos() const
{
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < tids.size(); ++i)
    {
        const auto now = threadCpuNanos(tids[i]);
        // A reading below the start, such as 0 from an ended thread, adds nothing, so the unsigned
        // difference cannot wrap.
        if (now > start[i])
            total += now - start[i];
    }
    return total;
}
