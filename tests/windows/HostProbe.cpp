// A small program that the Windows tests start, often from a copy placed
// under a chosen folder name, to play the host process around a module.
//
//   probe exit <code>              ends at once with that code
//   probe sleep                    runs until it is ended (at most a minute)
//   probe spawn <program> <args>   starts <program> with <args>, waits for it
//                                  and ends with its exit code
//   probe report <path>            checks what findHostProcessId makes of its
//                                  parent; the exit code holds these bits:
//                                  1 the parent was taken as the host,
//                                  2 the probe itself was taken,
//                                  4 the parent's executable path read back
//                                    equals <path> (a path with non-ASCII
//                                    letters checks the UTF-16 conversion)
//   probe record <file> <args>     appends each of <args> to <file>, a line
//                                  of UTF-16 each, then a line "end": what an
//                                  application the shell started was given

#include "platform/Platform.h"
#include "shared/link/LinkContext.h"

#include <windows.h>

#include <string>

namespace
{
constexpr int kUsage = 100;

std::wstring quoted(const std::wstring& argument) { return L"\"" + argument + L"\""; }

int spawnAndWait(int argc, wchar_t** argv)
{
    std::wstring commandLine = quoted(argv[2]);
    for (int i = 3; i < argc; ++i)
        commandLine += L" " + quoted(argv[i]);

    STARTUPINFOW startup {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process {};
    if (! CreateProcessW(argv[2], commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return kUsage + 1;

    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = kUsage + 2;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(exitCode);
}

std::wstring longPath(const std::wstring& path)
{
    std::wstring result(32768, L'\0');
    const auto length = GetLongPathNameW(path.c_str(), result.data(), static_cast<DWORD>(result.size()));
    if (length == 0 || length >= result.size())
        return path;
    result.resize(length);
    return result;
}

std::wstring wideFromUtf8(const std::string& text)
{
    std::wstring wide(text.size() + 1, L'\0');
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                                           static_cast<int>(wide.size()));
    wide.resize(static_cast<std::size_t>(length > 0 ? length : 0));
    return wide;
}

int report(const wchar_t* expectedParentPath)
{
    const auto own = platform::currentProcessId();
    const auto parent = platform::parentProcessId(own);
    const auto host = findHostProcessId();

    int bits = 0;
    if (parent != 0 && host == parent)
        bits |= 1;
    if (host == own)
        bits |= 2;

    const auto parentPath = wideFromUtf8(platform::processExecutablePath(parent));
    if (! parentPath.empty()
        && CompareStringOrdinal(longPath(parentPath).c_str(), -1, longPath(expectedParentPath).c_str(), -1, TRUE)
            == CSTR_EQUAL)
        bits |= 4;
    return bits;
}
int record(int argc, wchar_t** argv)
{
    // Runs the shell started at once write one after the other: a run that
    // finds the file open in another waits its turn rather than go unrecorded.
    HANDLE file = INVALID_HANDLE_VALUE;
    for (const auto start = GetTickCount64(); file == INVALID_HANDLE_VALUE && GetTickCount64() - start < 60000;)
    {
        file = CreateFileW(argv[2], FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
        if (file == INVALID_HANDLE_VALUE)
        {
            if (GetLastError() != ERROR_SHARING_VIOLATION)
                break;
            Sleep(5);
        }
    }
    if (file == INVALID_HANDLE_VALUE)
        return kUsage + 3;
    std::wstring lines;
    for (int i = 3; i < argc; ++i)
        lines += std::wstring(argv[i]) + L"\n";
    lines += L"end\n";
    DWORD written = 0;
    const auto size = static_cast<DWORD>(lines.size() * sizeof(wchar_t));
    const bool ok = WriteFile(file, lines.data(), size, &written, nullptr) && written == size;
    CloseHandle(file);
    return ok ? 0 : kUsage + 4;
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring mode = argc > 1 ? argv[1] : L"";

    if (mode == L"exit" && argc == 3)
        return _wtoi(argv[2]);
    if (mode == L"sleep")
    {
        Sleep(60 * 1000);
        return 0;
    }
    if (mode == L"spawn" && argc >= 3)
        return spawnAndWait(argc, argv);
    if (mode == L"report" && argc == 3)
        return report(argv[2]);
    if (mode == L"record" && argc >= 3)
        return record(argc, argv);
    return kUsage;
}
