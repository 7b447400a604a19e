#include "Platform.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform
{
namespace
{
std::string posixName(const std::string& objectName) { return "/" + objectName; }

std::atomic<NameTakenHook> nameTakenHook { nullptr };
std::atomic<void*> nameTakenContext { nullptr };

// Fields of /proc/<pid>/stat after the command name, which may itself hold
// spaces and parentheses; field 3 (state) is the first entry.
bool readStatFields(std::uint32_t pid, std::vector<std::string>& fields)
{
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/%u/stat", pid);

    FILE* f = std::fopen(path, "re");
    if (f == nullptr)
        return false;

    char buffer[1024];
    const auto length = std::fread(buffer, 1, sizeof(buffer) - 1, f);
    std::fclose(f);
    buffer[length] = 0;

    const char* close = std::strrchr(buffer, ')');
    if (close == nullptr)
        return false;

    fields.clear();
    const char* p = close + 1;
    while (*p != 0)
    {
        while (*p == ' ')
            ++p;
        const char* start = p;
        while (*p != 0 && *p != ' ' && *p != '\n')
            ++p;
        if (p > start)
            fields.emplace_back(start, p);
        if (*p == '\n')
            break;
    }
    return fields.size() > 20;
}

std::string withoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// $HOME, else the password database; empty when neither names an absolute path.
std::string homeFolder()
{
    std::string home;
    if (const char* env = std::getenv("HOME"))
        home = env;
    else
    {
        passwd entry {};
        passwd* found = nullptr;
        char buffer[4096];
        if (getpwuid_r(geteuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found != nullptr
            && found->pw_dir != nullptr)
            home = found->pw_dir;
    }
    return home.empty() || home[0] != '/' ? std::string {} : withoutTrailingSlashes(home);
}
} // namespace

void* openSharedMemory(const std::string& objectName, std::size_t size)
{
    if (objectName.empty() || objectName.find('/') != std::string::npos || size == 0)
        return nullptr;

    const auto name = posixName(objectName);
    bool created = true;
    int fd = -1;

    // The object's last user in another module may remove the name between
    // our two calls: then the name is free, and we try to create it again.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
    {
        created = true;
        fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            break;

        created = false;
        if (const auto hook = nameTakenHook.load(std::memory_order_acquire))
            hook(objectName.c_str(), nameTakenContext.load(std::memory_order_relaxed));
        fd = shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
        if (fd < 0 && errno != ENOENT)
            break;
    }

    if (fd < 0)
        return nullptr;

    // POSIX names are machine-wide, so any user could have made this object
    // first: accept only our own, private one. (Windows needs no such check:
    // its "Local\" namespace belongs to the logon session.)
    struct stat info
    {
    };
    bool acceptable = fstat(fd, &info) == 0 && info.st_uid == geteuid() && (info.st_mode & 077) == 0;

    if (acceptable && created)
    {
        // The umask may have cut the mode, never widened it; make it exact.
        acceptable = fchmod(fd, 0600) == 0 && ftruncate(fd, static_cast<off_t>(size)) == 0;
    }
    else if (acceptable)
    {
        // A creator in another module may not have set the size yet. It is
        // between two calls, but its thread may be preempted there on a busy
        // machine: the bound is time, not a count of yields, which can pass
        // in a millisecond.
        constexpr std::uint32_t kSizeWaitMillis = 1000;
        const auto start = millisecondCounter();
        while (info.st_size == 0 && millisecondCounter() - start < kSizeWaitMillis)
        {
            yieldProcessor();
            if (fstat(fd, &info) != 0)
                break;
        }
        acceptable = static_cast<std::size_t>(info.st_size) == size;
    }

    void* view = acceptable ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    close(fd); // the mapping keeps the object alive

    if (view == MAP_FAILED)
    {
        if (created)
            shm_unlink(name.c_str());
        return nullptr;
    }
    return view;
}

void setNameTakenHook(NameTakenHook hook, void* context)
{
    nameTakenContext.store(context, std::memory_order_relaxed);
    nameTakenHook.store(hook, std::memory_order_release);
}

void unmapSharedMemory(void* view, std::size_t size)
{
    if (view != nullptr)
        munmap(view, size);
}

bool removeSharedMemory(const std::string& objectName) { return shm_unlink(posixName(objectName).c_str()) == 0; }

bool sharedMemoryOutlivesItsProcess() { return true; }

std::vector<std::string> listSharedMemoryObjects()
{
    std::vector<std::string> names;
    if (DIR* dir = opendir("/dev/shm"))
    {
        while (auto* entry = readdir(dir))
        {
            if (entry->d_name[0] != '.')
                names.emplace_back(entry->d_name);
        }
        closedir(dir);
    }
    return names;
}

std::uint32_t currentProcessId() { return static_cast<std::uint32_t>(getpid()); }

std::uint64_t processCreationTime()
{
    // Start time in clock ticks since boot (field 22). A later process with
    // the same id starts later, and shared-memory objects do not survive a
    // reboot. Computed once: every module of the process reads the same file.
    static const std::uint64_t startTime = [] {
        std::vector<std::string> fields;
        if (! readStatFields(currentProcessId(), fields))
            return std::uint64_t { 0 };
        return static_cast<std::uint64_t>(std::strtoull(fields[19].c_str(), nullptr, 10));
    }();
    return startTime;
}

std::uint32_t parentProcessId(std::uint32_t pid)
{
    std::vector<std::string> fields;
    if (! readStatFields(pid, fields))
        return 0;
    return static_cast<std::uint32_t>(std::strtoul(fields[1].c_str(), nullptr, 10));
}

std::string processExecutablePath(std::uint32_t pid)
{
    char link[64];
    std::snprintf(link, sizeof(link), "/proc/%u/exe", pid);

    char target[4096];
    const auto length = readlink(link, target, sizeof(target) - 1);
    if (length <= 0)
        return {};
    return std::string(target, static_cast<std::size_t>(length));
}

bool isProcessRunning(std::uint32_t pid)
{
    if (pid == 0 || pid > 0x3fffffffu)
        return false;

    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)
        return false;

    std::vector<std::string> fields;
    if (readStatFields(pid, fields))
        return fields[0] != "Z" && fields[0] != "X";
    return true;
}

std::uint32_t currentThreadToken() { return static_cast<std::uint32_t>(syscall(SYS_gettid)); }

bool isThreadAlive(std::uint32_t token)
{
    if (token == 0)
        return false;
    const auto result = syscall(SYS_tgkill, getpid(), static_cast<pid_t>(token), 0);
    return result == 0 || errno != ESRCH;
}

void yieldProcessor() { sched_yield(); }

std::uint32_t millisecondCounter()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    const auto ms = static_cast<std::uint64_t>(t.tv_sec) * 1000u + static_cast<std::uint64_t>(t.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

std::string roamingAppDataFolder()
{
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/')
    {
        auto folder = withoutTrailingSlashes(xdg);
        if (folder != "/")
            return folder;
    }

    // Without a home folder there is no data folder: "/" is never used.
    const auto home = homeFolder();
    if (home.empty() || home == "/")
        return {};
    return home + "/.config";
}

std::string commonAppDataFolder() { return "/usr/share"; }
} // namespace platform
