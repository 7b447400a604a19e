#include "Platform.h"
#include "WideTextWindows.h"

#include <windows.h>

#include <mmsystem.h>
#include <shlobj.h>
#include <tlhelp32.h>

namespace platform
{
namespace
{
// A process handle for queries that any process of this user may make.
struct ProcessHandle
{
    explicit ProcessHandle(std::uint32_t pid)
        : handle(pid == 0 ? nullptr : OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid))
    {
    }
    ~ProcessHandle()
    {
        if (handle != nullptr)
            CloseHandle(handle);
    }
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;

    HANDLE handle;
};

std::string shellFolder(int folderId)
{
    wchar_t path[MAX_PATH] {};
    if (! SHGetSpecialFolderPathW(nullptr, path, folderId, FALSE))
        return {};
    return utf8FromWide(path, lstrlenW(path));
}
} // namespace

void* openSharedMemory(const std::string& objectName, std::size_t size)
{
    if (objectName.empty() || objectName.find('\\') != std::string::npos || size == 0)
        return nullptr;

    const auto name = L"Local\\" + wideFromUtf8(objectName);
    if (name.size() == 6)
        return nullptr;

    // The Linux side checks the object's owner and mode, because POSIX names
    // are machine-wide. "Local\" is this logon session's own namespace, and a
    // section's default security admits only its creator's user (and the
    // system): no other user can have made the object or open it. A section
    // is also created at its full size in one call, zero-filled, so there is
    // no unsized object to wait for either.
    const HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                              static_cast<DWORD>(static_cast<std::uint64_t>(size) >> 32),
                                              static_cast<DWORD>(size), name.c_str());
    if (mapping == nullptr)
        return nullptr;

    // An existing section smaller than `size` cannot be mapped at this size,
    // so the view fails and the object is refused.
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, size);
    if (view == nullptr)
    {
        CloseHandle(mapping);
        return nullptr;
    }

    // The handle stays open and the view mapped for the life of the process:
    // the section lives as long as any process holds it, and goes with the
    // last one, so no object outlives its process.
    return view;
}

// One call creates or opens a section: there is no moment to call it at.
void setNameTakenHook(NameTakenHook, void*) {}

void unmapSharedMemory(void* view, std::size_t)
{
    if (view != nullptr)
        UnmapViewOfFile(view);
}

bool removeSharedMemory(const std::string&) { return false; }

bool sharedMemoryOutlivesItsProcess() { return false; }

std::vector<std::string> listSharedMemoryObjects() { return {}; }

std::uint32_t currentProcessId() { return GetCurrentProcessId(); }

std::uint64_t processCreationTime()
{
    static const std::uint64_t creationTime = [] {
        FILETIME creation {}, exit {}, kernel {}, user {};
        if (! GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user))
            return std::uint64_t { 0 };
        return (static_cast<std::uint64_t>(creation.dwHighDateTime) << 32) | creation.dwLowDateTime;
    }();
    return creationTime;
}

std::uint32_t parentProcessId(std::uint32_t pid)
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;

    std::uint32_t parent = 0;
    PROCESSENTRY32W entry {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    {
        if (entry.th32ProcessID == pid)
        {
            parent = entry.th32ParentProcessID;
            break;
        }
    }
    CloseHandle(snapshot);
    return parent;
}

std::string processExecutablePath(std::uint32_t pid)
{
    const ProcessHandle process(pid);
    if (process.handle == nullptr)
        return {};

    // Room for the longest path Windows has, not only MAX_PATH, so a host
    // installed deep in a folder tree is still recognised.
    std::wstring path(32768, L'\0');
    auto length = static_cast<DWORD>(path.size());
    if (! QueryFullProcessImageNameW(process.handle, 0, path.data(), &length))
        return {};
    return utf8FromWide(path.data(), static_cast<int>(length));
}

bool isProcessRunning(std::uint32_t pid)
{
    // A process that this user may not query counts as gone, as does one
    // that has ended but is still held open by someone.
    const ProcessHandle process(pid);
    DWORD exitCode = 0;
    return process.handle != nullptr && GetExitCodeProcess(process.handle, &exitCode) && exitCode == STILL_ACTIVE;
}

std::uint32_t currentThreadToken() { return GetCurrentThreadId(); }

bool isThreadAlive(std::uint32_t token)
{
    if (token == 0)
        return false;

    // Thread ids are unique among the machine's live threads; a thread of
    // this process can always be opened by it, so a failure means it is gone.
    const HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, token);
    if (thread == nullptr)
        return false;

    DWORD exitCode = 0;
    const bool alive = GetProcessIdOfThread(thread) == GetCurrentProcessId() && GetExitCodeThread(thread, &exitCode)
        && exitCode == STILL_ACTIVE;
    CloseHandle(thread);
    return alive;
}

void yieldProcessor() { SwitchToThread(); }

std::uint32_t millisecondCounter() { return timeGetTime(); }

std::string roamingAppDataFolder() { return shellFolder(CSIDL_APPDATA); }

std::string commonAppDataFolder() { return shellFolder(CSIDL_COMMON_APPDATA); }
} // namespace platform
