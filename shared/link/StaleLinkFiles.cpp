// Clean-up of link files and shared-memory objects left by processes that
// have gone. Runs once per module, when its link context is created.

#include "LinkContext.h"

#include "platform/Platform.h"

#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>

namespace
{
namespace fs = std::filesystem;

// Leading decimal digits of a text, 0 when there are none.
long long leadingNumber(const std::string& text)
{
    long long value = 0;
    for (const char c : text)
    {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
        if (value > 0x7fffffffLL)
            return 0x7fffffffLL;
    }
    return value;
}

bool shouldRemoveForProcess(long long pid, std::uint32_t own, std::uint32_t host)
{
    if (pid == own || pid == host)
        return false;
    return pid < 1 || ! platform::isProcessRunning(static_cast<std::uint32_t>(pid));
}

bool startsWithIgnoringCase(const std::string& text, const std::string& prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

fs::path pathFromUtf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

std::string utf8FromPath(const fs::path& path)
{
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

// "CorvaneSharedMemory_<pid>.bin" in AppData/Corvane/Data, written by an older
// build that mapped files. Names match ignoring case, as Windows matches
// them; the digits after the first "_" of the name without its extension
// name the process.
void removeStaleLinkFiles(std::uint32_t own, std::uint32_t host)
{
    const auto appData = platform::roamingAppDataFolder();
    if (appData.empty())
        return;

    std::error_code error;
    const auto folder = pathFromUtf8(appData) / "Corvane" / "Data";
    if (! fs::is_directory(folder, error))
        return;

    for (fs::directory_iterator it(folder, error), end; ! error && it != end; it.increment(error))
    {
        const auto& path = it->path();
        const auto name = utf8FromPath(path.filename());
        if (! startsWithIgnoringCase(name, "CorvaneSharedMemory_") || name.size() < 24
            || ! startsWithIgnoringCase(name.substr(name.size() - 4), ".bin"))
            continue;

        std::error_code fileError;
        if (! it->is_regular_file(fileError))
            continue;

        const auto stem = utf8FromPath(path.stem());
        if (shouldRemoveForProcess(leadingNumber(stem.substr(stem.find('_') + 1)), own, host))
            fs::remove(path, fileError);
    }
}

// POSIX shared-memory objects outlive their process, unlike the kernel
// objects of Windows: remove this layout's objects whose process has gone.
void removeStaleSharedObjects(std::uint32_t own, std::uint32_t host)
{
    const std::string prefix = std::string("CORVANE_") + kSharedBlockTag + "_P";
    const auto ownName = makeSharedObjectName(kSharedBlockTag);
    const std::string suffix = ownName.substr(ownName.rfind("_S"));

    for (const auto& name : platform::listSharedMemoryObjects())
    {
        if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0
            || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;

        const auto digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        if (digits.find_first_not_of("0123456789") != std::string::npos)
            continue;

        if (shouldRemoveForProcess(leadingNumber(digits), own, host))
            platform::removeSharedMemory(name);
    }
}
} // namespace

void removeStaleSharedMemoryFiles()
{
    try
    {
        const auto own = platform::currentProcessId();
        const auto host = findHostProcessId();
        removeStaleLinkFiles(own, host);
        removeStaleSharedObjects(own, host);
    }
    catch (...)
    {
        // Housekeeping only: what was not removed stays for the next process
        // that loads the plug-ins, and the instance joins its block all the same.
    }
}
