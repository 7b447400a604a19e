/*
 * Opens web addresses, folders and documents on Linux by handing one argument to xdg-open, found
 * on PATH. Each public call first checks its text with the shared checks and stats a path where
 * one is given, then calls launchOpener. launchOpener looks the opener up again on every call and
 * double-forks it, so the caller never waits on it. True means the launch was started; the
 * opener's own exit status is never seen here.
 */
#include "platform/DesktopOpener.h"
#include "platform/DesktopOpenerChecks.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr const char* kOpenerName = "xdg-open";

// The opener's full path from PATH, empty when it is not there.
std::string findOpener()
{
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";

    std::size_t start = 0;
    // `<=` lets an empty last entry (a PATH ending in ':') be visited; the npos check below ends
    // the loop.
    while (start <= folders.size())
    {
        const auto end = folders.find(':', start);
        const auto folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Empty and relative entries are skipped, so the current folder is never searched:
        // "bin:/usr/bin" tries only /usr/bin/xdg-open.
        if (! folder.empty() && folder.front() == '/')
        {
            const auto candidate = folder + "/" + kOpenerName;
            struct stat info
            {
            };
            if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)
                && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return {};
}

// Starts `opener argument` detached: the intermediate child exits at once and
// is reaped here, so no zombie is left; the grandchild belongs to init.
// Between fork and exec only async-signal-safe calls are made.
bool launchDetached(const std::string& opener, const std::string& argument)
{
    // argv and the descriptor limit are built before fork, so the child only has to make
    // async-signal-safe calls.
    std::vector<char*> argv { const_cast<char*>(opener.c_str()), const_cast<char*>(argument.c_str()), nullptr };
    const long maximumDescriptor = ::sysconf(_SC_OPEN_MAX);

    const pid_t child = ::fork();
    if (child < 0)
        return false;

    if (child == 0)
    {
        if (::fork() == 0)
        {
            ::setsid();
            const int nullDevice = ::open("/dev/null", O_RDWR);
            if (nullDevice >= 0)
                ::dup2(nullDevice, STDIN_FILENO);
            // The host's files, sockets and devices stay with the host.
            if (::close_range(3, ~0u, 0) != 0)
                for (long fd = 3; fd < maximumDescriptor; ++fd)
                    ::close(static_cast<int>(fd));
            ::execve(argv[0], argv.data(), environ);
            ::_exit(127);
        }
        ::_exit(0);
    }

    int status = 0;
    // Retried on EINTR; reaping the intermediate child is all that is awaited.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    // True only when the intermediate child exited with 0; a failing exec in the grandchild ends
    // with 127, which is never seen here.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool isAbsoluteWithoutControlCharacters(const std::string& path)
{
    return ! path.empty() && path.front() == '/' && ! platform::hasControlCharacter(path);
}

bool launchOpener(const std::string& argument)
{
    const auto opener = findOpener();
    return ! opener.empty() && launchDetached(opener, argument);
}
} // namespace

namespace platform
{
bool openWebAddress(const std::string& address)
{
    if (! isWebAddress(address))
        return false;
    return launchOpener(address);
}

bool showInFileBrowser(const std::string& absolutePath)
{
    if (! isAbsoluteWithoutControlCharacters(absolutePath))
        return false;

    struct stat info
    {
    };
    if (::stat(absolutePath.c_str(), &info) != 0)
        return false;

    std::string folder = absolutePath;
    // A file is shown through its folder: "/home/u/a.txt" gives "/home/u", and "/a.txt" gives "/"
    // because its slash is at index 0.
    if (! S_ISDIR(info.st_mode))
    {
        const auto slash = folder.find_last_of('/');
        folder = slash == 0 ? std::string("/") : folder.substr(0, slash);
    }
    return launchOpener(folder);
}

bool openDocument(const std::string& absolutePath)
{
    if (! isAbsoluteWithoutControlCharacters(absolutePath))
        return false;

    struct stat info
    {
    };
    // Only regular files are opened; folders, devices and sockets are refused.
    if (::stat(absolutePath.c_str(), &info) != 0 || ! S_ISREG(info.st_mode))
        return false;
    return launchOpener(absolutePath);
}
} // namespace platform
