// The Windows side of the platform layer, run under Wine: the block's section
// in the session namespace, process facts, host detection against fake host
// folders, stale link files and the shell's data folders.

#include "platform/Platform.h"
#include "shared/link/LinkContext.h"
#include "support/TestBlock.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <shlobj.h>
#include <tlhelp32.h>

#include <string>
#include <thread>
#include <vector>

namespace
{
// Two calls to WideCharToMultiByte: the first, with no buffer, returns the byte count needed, and
// the second fills a string of exactly that size. A failing or zero count gives an empty string.
std::string utf8(const std::wstring& wide)
{
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr, nullptr);
    return text;
}

// The same two-call pattern in the other direction: it sizes the UTF-16 result first, then
// converts into it. Invalid input yields an empty string.
std::wstring wide(const std::string& text)
{
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
    return result;
}

// An unset variable returns 0 and so an empty string. A return of 32768 or more would be the size
// a too-small buffer needs, not a length, and is also taken as empty.
std::wstring environment(const wchar_t* name)
{
    wchar_t value[32768] {};
    const auto length = GetEnvironmentVariableW(name, value, 32768);
    return std::wstring(value, length < 32768 ? length : 0);
}

// INVALID_FILE_ATTRIBUTES has every bit set, so it has to be checked before the directory bit.
// Otherwise a missing path would pass as a folder.
bool isFolder(const std::wstring& path)
{
    const auto attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Creates the file or truncates an existing one, then writes a single byte. Files made here are
// therefore never empty.
bool writeFile(const std::wstring& path)
{
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, "x", 1, &written, nullptr) && written == 1;
    CloseHandle(file);
    return ok;
}

// The probe program, built beside the tests.
std::wstring probePath()
{
    // Keeps the folder with its trailing separator, because find_last_of plus one lands just after
    // it. With no separator at all, npos plus one wraps to 0 and only the probe's name is
    // returned.
    wchar_t self[MAX_PATH] {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring folder(self);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1) + wide(CORVANE_HOST_PROBE);
}

// A started process, ended and closed when the test is done with it.
class ChildProcess
{
public:
    // Each argument is wrapped in quotes so spaces and non-ASCII folder names reach the child
    // whole. CreateProcessW may write into the command line, so it gets the string's mutable
    // buffer. On failure info is zeroed, so started() is false and the destructor does nothing.
    ChildProcess(const std::wstring& program, const std::vector<std::wstring>& arguments)
    {
        std::wstring commandLine = L"\"" + program + L"\"";
        for (const auto& a : arguments)
            commandLine += L" \"" + a + L"\"";
        STARTUPINFOW startup {};
        startup.cb = sizeof(startup);
        if (! CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &info))
            info = {};
    }

    // Ends a child that is still running, such as a "sleep" probe, with code 1. It waits up to ten
    // seconds before closing both handles.
    ~ChildProcess()
    {
        if (info.hProcess == nullptr)
            return;
        TerminateProcess(info.hProcess, 1);
        WaitForSingleObject(info.hProcess, 10000);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }

    bool started() const { return info.hProcess != nullptr; }
    std::uint32_t id() const { return info.dwProcessId; }
    HANDLE handle() const { return info.hProcess; }

    // Waits for the end; the handle stays open, so the id is not reused.
    int exitCode() const
    {
        // A timeout of thirty seconds returns -1. Because the handle stays open after the end, a
        // test can still ask about this id and be sure it names this ended process.
        if (WaitForSingleObject(info.hProcess, 30000) != WAIT_OBJECT_0)
            return -1;
        DWORD code = 0;
        GetExitCodeProcess(info.hProcess, &code);
        return static_cast<int>(code);
    }

private:
    PROCESS_INFORMATION info {};
};

// A folder of its own under the temporary folder, removed with all it holds.
class TempFolder
{
public:
    TempFolder()
    {
        wchar_t temp[MAX_PATH + 1] {};
        GetTempPathW(MAX_PATH + 1, temp);
        // The process id keeps concurrent test runs apart, and the counter keeps folders within
        // one run apart. For example, the second folder of process 4242 is named
        // corvane-test-4242-1.
        static int counter = 0;
        path = std::wstring(temp) + L"corvane-test-" + std::to_wstring(GetCurrentProcessId()) + L"-"
            + std::to_wstring(counter++);
        CreateDirectoryW(path.c_str(), nullptr);
    }

    ~TempFolder() { removeTree(path); }

    // Depth first: a folder's files and subfolders are deleted before it, since RemoveDirectoryW
    // only removes an empty folder. Skipping "." and ".." keeps the recursion from climbing back
    // into the same or the parent folder.
    static void removeTree(const std::wstring& folder)
    {
        WIN32_FIND_DATAW found {};
        const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE)
        {
            do
            {
                const std::wstring name = found.cFileName;
                if (name == L"." || name == L"..")
                    continue;
                const auto child = folder + L"\\" + name;
                if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                    removeTree(child);
                else
                    DeleteFileW(child.c_str());
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        RemoveDirectoryW(folder.c_str());
    }

    std::wstring path;
};
} // namespace

TEST(WindowsSharedMemory, BlockIsAPageFileSectionInTheSessionNamespace)
{
    TestBlockTag tag;
    auto* view = openSharedBlock(tag.get());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(openSharedBlock(tag.get()), view) << "cached per module";

    // The name is opened with the "Local\" prefix; a second view of it is the
    // same memory, as another module of the process sees it.
    const auto name = L"Local\\" + wide(tag.objectName());
    // Opening by name finds the section the block made. If it did not exist, the assertion below
    // fails.
    const HANDLE other = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
    ASSERT_NE(other, nullptr);
    // A separate mapping of the same section, so its address differs from the cached view even
    // though the bytes are shared.
    auto* otherView = static_cast<SharedLinkBlock*>(MapViewOfFile(other, FILE_MAP_ALL_ACCESS, 0, 0, kSharedBlockSize));
    ASSERT_NE(otherView, nullptr);
    EXPECT_NE(static_cast<void*>(otherView), static_cast<void*>(view));

    const auto* bytes = reinterpret_cast<const unsigned char*>(otherView);
    bool zero = true;
    for (std::size_t i = 0; i < kSharedBlockSize; ++i)
        zero = zero && bytes[i] == 0;
    EXPECT_TRUE(zero) << "a new section is zero-filled";

    // Written through one view and read through the other, which shows the two addresses share one
    // memory.
    view->slots[3].colour = 0xff654321u;
    EXPECT_EQ(otherView->slots[3].colour, 0xff654321u);

    UnmapViewOfFile(otherView);
    CloseHandle(other);

    // Windows has nothing to list or remove: the section goes with its last
    // handle, which this process keeps.
    EXPECT_TRUE(platform::listSharedMemoryObjects().empty());
    EXPECT_FALSE(platform::removeSharedMemory(tag.objectName()));
    EXPECT_EQ(platform::openSharedMemory("A\\B", 4096), nullptr) << "no namespace of its own choosing";
    EXPECT_EQ(platform::openSharedMemory("", 4096), nullptr);
}

TEST(WindowsSharedMemory, SectionTooSmallForTheBlockIsRefused)
{
    TestBlockTag tag;
    const auto name = L"Local\\" + wide(tag.objectName());
    // Creating a section whose name already exists opens that section. So the open under test
    // meets this 4096-byte section and must check its size rather than trust that the name gives a
    // block-sized one.
    const HANDLE small = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name.c_str());
    ASSERT_NE(small, nullptr);

    EXPECT_EQ(openSharedBlock(tag.get()), nullptr);
    LinkContext context;
    EXPECT_FALSE(attachSharedBlock(context, tag.get()));
    // Closed only after both refusals, so the small section exists for the whole check.
    CloseHandle(small);
}

TEST(WindowsProcessFacts, StampTimeParentPathAndLiveness)
{
    FILETIME creation {}, exit {}, kernel {}, user {};
    ASSERT_TRUE(GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user));
    // FILETIME's two halves joined into one 64-bit count of 100 ns units, the form
    // processCreationTime returns.
    const auto ownCreation = (static_cast<std::uint64_t>(creation.dwHighDateTime) << 32) | creation.dwLowDateTime;
    EXPECT_EQ(platform::processCreationTime(), ownCreation);
    EXPECT_EQ(platform::currentProcessId(), GetCurrentProcessId());

    // Creation times count in 100 ns units, but tick more coarsely: the child
    // starts once the clock has moved past this process's stamp.
    for (FILETIME now {}; GetSystemTimeAsFileTime(&now),
                          ((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime) <= ownCreation;)
        Sleep(1);
    // A sleeping probe stays alive for the checks below. This process started it, so it is the
    // parent.
    ChildProcess child(probePath(), { L"sleep" });
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(GetProcessTimes(child.handle(), &creation, &exit, &kernel, &user));
    EXPECT_GT((static_cast<std::uint64_t>(creation.dwHighDateTime) << 32) | creation.dwLowDateTime, ownCreation)
        << "a later process has a later stamp";

    EXPECT_EQ(platform::parentProcessId(child.id()), platform::currentProcessId());
    // TRUE makes the ordinal comparison ignore case, so a path read back in another letter case
    // still matches.
    EXPECT_EQ(CompareStringOrdinal(wide(platform::processExecutablePath(child.id())).c_str(), -1, probePath().c_str(),
                                   -1, TRUE),
              CSTR_EQUAL)
        << platform::processExecutablePath(child.id());
    EXPECT_TRUE(platform::isProcessRunning(child.id()));

    // Waiting for exit code 3 proves the child has ended while its handle is still held.
    ChildProcess ended(probePath(), { L"exit", L"3" });
    ASSERT_EQ(ended.exitCode(), 3);
    EXPECT_FALSE(platform::isProcessRunning(ended.id())) << "ended, though its handle is still open";
    EXPECT_FALSE(platform::isProcessRunning(0));
    EXPECT_EQ(platform::parentProcessId(0xfffffff0u), 0u);
    EXPECT_TRUE(platform::processExecutablePath(0xfffffff0u).empty());

    // Fifty milliseconds of sleep, with ten of slack for a coarse timer. The upper bound only
    // catches a counter that is off by a large factor.
    const auto before = platform::millisecondCounter();
    Sleep(50);
    const auto elapsed = platform::millisecondCounter() - before;
    EXPECT_GE(elapsed, 40u);
    EXPECT_LT(elapsed, 10000u);
}

TEST(WindowsThreads, TokensNameLiveThreadsOfThisProcess)
{
    EXPECT_EQ(platform::currentThreadToken(), GetCurrentThreadId());
    EXPECT_NE(platform::currentThreadToken(), 0u);
    EXPECT_TRUE(platform::isThreadAlive(platform::currentThreadToken()));
    EXPECT_FALSE(platform::isThreadAlive(0));

    std::uint32_t token = 0;
    // The thread is joined before its token is checked, so the token names a thread that has
    // already ended.
    std::thread([&token] { token = platform::currentThreadToken(); }).join();
    ASSERT_NE(token, 0u);
    EXPECT_FALSE(platform::isThreadAlive(token));

    // A live thread of another process is not one of ours.
    ChildProcess child(probePath(), { L"sleep" });
    ASSERT_TRUE(child.started());
    // Its thread is listed once the child has started, however long that takes.
    DWORD childThread = 0;
    for (const auto start = GetTickCount64(); childThread == 0 && GetTickCount64() - start < 30000;)
    {
        // A thread snapshot lists threads of every process, so entries are filtered by the child's
        // process id. The snapshot is retaken each millisecond until the child's first thread
        // appears.
        const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
        THREADENTRY32 entry {};
        entry.dwSize = sizeof(entry);
        for (BOOL more = Thread32First(snapshot, &entry); more && childThread == 0;
             more = Thread32Next(snapshot, &entry))
            if (entry.th32OwnerProcessID == child.id())
                childThread = entry.th32ThreadID;
        CloseHandle(snapshot);
        if (childThread == 0)
            Sleep(1);
    }
    ASSERT_NE(childThread, 0u);
    EXPECT_FALSE(platform::isThreadAlive(childThread));
}

// The probe, copied into a folder named like a host's, starts the original
// probe, which asks findHostProcessId about its parent: the copy.
TEST(WindowsHostDetection, ParentInAKnownHostFolderIsTheHost)
{
    struct Case
    {
        const wchar_t* folder;
        bool isHost;
    };
    const Case cases[] = {
        { L"Steinberg\\Cubase 13", true },
        { L"REAPER", true },                     // any letter case
        { L"Ableton L\u00efve 12 Suite", true }, // a path that is not ASCII reads back whole
        { L"Image-Line\\FL Studio 21", true },
        { L"PreSonus\\Studio One 6", true },
        { L"Avid\\Pro Tools", true },
        { L"Plain Player", false },
        { L"Studio\\One", false }, // the words must stand together
    };

    TempFolder temp;
    for (const auto& c : cases)
    {
        const auto folder = temp.path + L"\\" + c.folder;
        // SHCreateDirectoryExW makes all nested levels, such as Steinberg and then Cubase 13. Only
        // a bad path fails the assertion, so a folder that already exists still passes.
        ASSERT_NE(SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr), ERROR_BAD_PATHNAME);
        const auto host = folder + L"\\host.exe";
        ASSERT_TRUE(CopyFileW(probePath().c_str(), host.c_str(), FALSE)) << utf8(host);

        // The copy spawns the original probe with "report", so the reporting process's parent is
        // the copy inside the named folder. For example, under "Plain Player" findHostProcessId
        // falls back to the probe itself, giving 2 | 4 = 6; bit 4 holds in every case because the
        // parent's path reads back as host.
        ChildProcess run(host, { L"spawn", probePath(), L"report", host });
        ASSERT_TRUE(run.started());
        EXPECT_EQ(run.exitCode(), c.isHost ? (1 | 4) : (2 | 4)) << utf8(c.folder);
    }

    EXPECT_EQ(findHostProcessId(), platform::currentProcessId()) << "the test runner is no host";
}

TEST(WindowsStaleLinkFiles, FilesOfGoneProcessesAreRemoved)
{
    const auto appData = wide(platform::roamingAppDataFolder());
    ASSERT_FALSE(appData.empty());
    const auto corvane = appData + L"\\Corvane";
    // Remembers whether the Corvane folder existed before, so that cleanup removes only Data in
    // that case and the whole folder otherwise.
    const bool hadFolder = exists(corvane);
    const auto data = corvane + L"\\Data";
    CreateDirectoryW(corvane.c_str(), nullptr);
    CreateDirectoryW(data.c_str(), nullptr);
    ASSERT_TRUE(isFolder(data));

    // The ended process's handle stays open, so no new process can take its id while files named
    // after it are checked.
    ChildProcess gone(probePath(), { L"exit", L"0" });
    ChildProcess live(probePath(), { L"sleep" });
    ASSERT_EQ(gone.exitCode(), 0);
    ASSERT_TRUE(live.started());

    const auto link = [&](const std::wstring& name) { return data + L"\\" + name; };
    const auto own = std::to_wstring(GetCurrentProcessId());
    const auto goneId = std::to_wstring(gone.id());
    const auto liveId = std::to_wstring(live.id());
    // Removed are the files whose id names no live process: the name is matched regardless of
    // case, a suffix after the id is allowed, and the extension may be upper case. A name whose id
    // part is not a number is removed as well.
    const std::vector<std::wstring> removed = { link(L"CorvaneSharedMemory_" + goneId + L".bin"),
                                                link(L"corvanesharedmemory_" + goneId + L"_old.BIN"),
                                                link(L"CorvaneSharedMemory_abc.bin") };
    // Kept are the files of this process and of the sleeping one, a ".tmp" file of the ended
    // process, and a name outside the pattern.
    const std::vector<std::wstring> kept = { link(L"CorvaneSharedMemory_" + own + L".bin"),
                                             link(L"CorvaneSharedMemory_" + liveId + L".bin"),
                                             link(L"CorvaneSharedMemory_" + goneId + L".tmp"), link(L"unrelated.bin") };
    for (const auto& file : removed)
        ASSERT_TRUE(writeFile(file)) << utf8(file);
    for (const auto& file : kept)
        ASSERT_TRUE(writeFile(file)) << utf8(file);
    // A folder whose name has an extra 0 after the ended process's id. It is checked below only to
    // show that folders are left alone.
    const auto folderNamedLikeAFile = link(L"CorvaneSharedMemory_" + goneId + L"0.bin");
    ASSERT_TRUE(CreateDirectoryW(folderNamedLikeAFile.c_str(), nullptr));

    removeStaleSharedMemoryFiles();

    for (const auto& file : removed)
        EXPECT_FALSE(exists(file)) << utf8(file);
    for (const auto& file : kept)
        EXPECT_TRUE(exists(file)) << utf8(file);
    EXPECT_TRUE(isFolder(folderNamedLikeAFile)) << "folders are not link files";

    if (hadFolder)
        TempFolder::removeTree(data);
    else
        TempFolder::removeTree(corvane);
}

TEST(WindowsDataFolders, ShellFoldersOfTheUserAndTheMachine)
{
    // The shell's folders are the ones the environment names for programs.
    const auto roaming = platform::roamingAppDataFolder();
    const auto common = platform::commonAppDataFolder();
    ASSERT_FALSE(roaming.empty());
    ASSERT_FALSE(common.empty());
    EXPECT_TRUE(isFolder(wide(roaming))) << roaming;
    EXPECT_TRUE(isFolder(wide(common))) << common;
    // Compared without regard to case, since the shell and the environment may spell the same
    // folder in different cases.
    EXPECT_EQ(CompareStringOrdinal(wide(roaming).c_str(), -1, environment(L"APPDATA").c_str(), -1, TRUE), CSTR_EQUAL)
        << roaming << " vs " << utf8(environment(L"APPDATA"));
    EXPECT_EQ(CompareStringOrdinal(wide(common).c_str(), -1, environment(L"ProgramData").c_str(), -1, TRUE), CSTR_EQUAL)
        << common << " vs " << utf8(environment(L"ProgramData"));
    // The user's roaming folder and the machine's common folder must be two different places.
    EXPECT_NE(roaming, common);
}
