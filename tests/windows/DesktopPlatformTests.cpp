// The Windows side of the desktop's opener and of the host keyboard, under
// Wine on a display: the shell's handlers for web addresses, folders and a
// document type are pointed at the probe program, which records what it was
// given; the host keyboard is tried on real windows of a host and a plug-in.

#include "platform/DesktopOpener.h"
#include "platform/HostKeyboard.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
std::wstring wide(const std::string& text)
{
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
    return result;
}

std::string utf8(const std::wstring& text)
{
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size, nullptr, nullptr);
    return result;
}

std::wstring folderOfThisProgram()
{
    wchar_t self[MAX_PATH] {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring path(self);
    return path.substr(0, path.find_last_of(L"\\/"));
}

bool writeFile(const std::wstring& path, const std::string& content = {})
{
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok = content.empty()
        || (WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr)
            && written == content.size());
    CloseHandle(file);
    return ok;
}

// A fresh folder in the temporary folder, removed with what it holds.
class TemporaryFolder
{
public:
    TemporaryFolder()
    {
        wchar_t base[MAX_PATH] {};
        GetTempPathW(MAX_PATH, base);
        path = std::wstring(base) + L"corvane-desktop-" + std::to_wstring(GetCurrentProcessId()) + L"-"
            + std::to_wstring(GetTickCount());
        CreateDirectoryW(path.c_str(), nullptr);
    }
    ~TemporaryFolder()
    {
        std::wstring from = path + L'\0'; // double-terminated list of one
        SHFILEOPSTRUCTW operation {};
        operation.wFunc = FO_DELETE;
        operation.pFrom = from.c_str();
        operation.fFlags = FOF_NO_UI;
        SHFileOperationW(&operation);
    }

    std::wstring path;
};

// Shell handlers of the classes root pointed at the probe, each restored
// (or removed) afterwards: the probe records its arguments in `record`.
class RecordingHandlers
{
public:
    RecordingHandlers()
    {
        const auto command = L"\"" + folderOfThisProgram() + L"\\" + wide(CORVANE_HOST_PROBE) + L"\" record \""
            + record() + L"\" \"%1\"";
        for (const auto* key :
             { L"http\\shell\\open\\command", L"https\\shell\\open\\command", L"Folder\\shell\\explore\\command",
               L"Folder\\shell\\open\\command", L"Directory\\shell\\explore\\command",
               L"Directory\\shell\\open\\command", L"CorvaneTest.Document\\shell\\open\\command",
               L"exefile\\shell\\open\\command", L"batfile\\shell\\open\\command" })
            replace(key, command);
        replace(L".corvanedoc", L"CorvaneTest.Document");
    }

    ~RecordingHandlers()
    {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it)
        {
            if (it->existed)
                RegSetValueW(HKEY_CLASSES_ROOT, it->key.c_str(), REG_SZ, it->value.c_str(), 0);
            else
                RegDeleteTreeW(HKEY_CLASSES_ROOT, it->key.c_str());
        }
    }

    std::wstring record() const { return folder.path + L"\\record.txt"; }

    // What the probe recorded, one argument a line, "end" after each run, once
    // `expectedRuns` runs are in (or half a minute passed, when they never come).
    std::string recorded(int expectedRuns) const
    {
        return recordedOnce([expectedRuns](const std::string& text) { return runsIn(text) >= expectedRuns; });
    }

    // What the probe recorded once `done` holds for it (or half a minute passed).
    std::string recordedOnce(const std::function<bool(const std::string&)>& done) const
    {
        auto text = readRecord();
        for (const auto start = GetTickCount64(); ! done(text) && GetTickCount64() - start < 30000;)
        {
            Sleep(10);
            text = readRecord();
        }
        return text;
    }

    static int runsIn(const std::string& text)
    {
        int runs = 0;
        for (std::size_t at = text.find("end\n"); at != std::string::npos; at = text.find("end\n", at + 1))
            ++runs;
        return runs;
    }

private:
    struct SavedValue
    {
        std::wstring key;
        bool existed = false;
        std::wstring value;
    };

    void replace(const std::wstring& key, const std::wstring& value)
    {
        SavedValue old { key };
        wchar_t buffer[2048] {};
        LONG size = sizeof(buffer);
        old.existed = RegQueryValueW(HKEY_CLASSES_ROOT, key.c_str(), buffer, &size) == ERROR_SUCCESS;
        old.value = buffer;
        saved.push_back(old);
        RegSetValueW(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, value.c_str(), 0);
    }

    std::string readRecord() const
    {
        const HANDLE file = CreateFileW(record().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return {};
        std::wstring text(65536, L'\0');
        DWORD read = 0;
        ReadFile(file, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &read, nullptr);
        CloseHandle(file);
        text.resize(read / sizeof(wchar_t));
        return utf8(text);
    }

    TemporaryFolder folder;
    std::vector<SavedValue> saved;
};
} // namespace

TEST(WindowsDesktopOpener, AnAddressReachesItsHandlerAsOneArgument)
{
    RecordingHandlers handlers;
    // The shell puts the address into the handler's command line: a quote or
    // a space would split it, and Wine would expand %PATH%. They arrive
    // percent-encoded, a web address's own escapes untouched.
    ASSERT_TRUE(
        platform::openWebAddress("https://www.velmora-audio.example/a b?q=\"x\" & calc.exe ^| %PATH%&s=%C3%A9"));
    EXPECT_EQ(handlers.recorded(1),
              "https://www.velmora-audio.example/a%20b?q=%22x%22%20&%20calc.exe%20^|%20%25PATH%25&s=%C3%A9\nend\n");
}

TEST(WindowsDesktopOpener, RefusedTextsStartNothing)
{
    RecordingHandlers handlers;
    TemporaryFolder folder;
    const auto document = folder.path + L"\\notes.corvanedoc";
    ASSERT_TRUE(writeFile(document));
    // Programs that would run if the shell were handed them: a copy of the
    // probe, and scripts that would make it record. (Windows drops a trailing
    // dot or space: "tool.exe." names tool.exe.)
    const auto probe = folderOfThisProgram() + L"\\" + wide(CORVANE_HOST_PROBE);
    ASSERT_TRUE(CopyFileW(probe.c_str(), (folder.path + L"\\tool.exe").c_str(), FALSE));
    const auto script = "@\"" + utf8(probe) + "\" record \"" + utf8(handlers.record()) + "\" script ran\r\n";
    for (const auto* name : { L"\\tool.BAT", L"\\tool.cmd" })
        ASSERT_TRUE(writeFile(folder.path + name, script));
    ASSERT_TRUE(writeFile(folder.path + L"\\link.lnk"));

    // DEL is a control character too, and Windows names may hold it: such a
    // document and folder exist.
    const auto withDel = folder.path + L"\\notes\x7f.corvanedoc";
    ASSERT_TRUE(writeFile(withDel));
    const auto folderWithDel = folder.path + L"\\a\x7f.b";
    ASSERT_TRUE(CreateDirectoryW(folderWithDel.c_str(), nullptr));

    for (const char* address : { "file:///C:/windows/notepad.exe", "C:\\windows\\notepad.exe", "javascript:alert(1)",
                                 "https://example.example/\nsecond", "https://example.example/\x7f/second",
                                 "mailto:someone@example.example", "" })
        EXPECT_FALSE(platform::openWebAddress(address)) << address;

    const auto base = utf8(folder.path);
    const auto drive = base.substr(0, 2); // "C:" or "Z:"
    for (const std::string& path :
         { std::string("notes.corvanedoc"), drive + "notes.corvanedoc", base.substr(2) + "\\notes.corvanedoc",
           "\\\\.\\" + base + "\\notes.corvanedoc", "\\\\?\\" + base + "\\notes.corvanedoc",
           base + "\\notes.corvanedoc\n", utf8(withDel), base + "\\missing.corvanedoc", base, base + "\\tool.exe",
           base + "\\tool.BAT", base + "\\link.lnk", base + "\\tool.exe.", base + "\\tool.cmd " })
        EXPECT_FALSE(platform::openDocument(path)) << path;

    for (const std::string& path : { std::string("notes.corvanedoc"), base.substr(2), base + "\\missing", base + "\n",
                                     utf8(folderWithDel), utf8(withDel) })
        EXPECT_FALSE(platform::showInFileBrowser(path)) << path;

    // The one run recorded is the document opened last: nothing before it was started.
    ASSERT_TRUE(platform::openDocument(utf8(document)));
    EXPECT_EQ(handlers.recorded(1), utf8(document) + "\nend\n") << "nothing but the last call started anything";
}

TEST(WindowsDesktopOpener, ADocumentGoesToItsTypesApplicationAndAFolderIsShownWithoutOpeningAnything)
{
    RecordingHandlers handlers;
    TemporaryFolder folder;
    const auto inner = folder.path + L"\\a folder & more";
    ASSERT_TRUE(CreateDirectoryW(inner.c_str(), nullptr));
    const auto document = inner + L"\\Corvane Manual \u00e9.corvanedoc";
    ASSERT_TRUE(writeFile(document));
    const auto program = inner + L"\\tool.exe";
    ASSERT_TRUE(writeFile(program));

    ASSERT_TRUE(platform::openDocument(utf8(document)));
    const auto opened = utf8(document) + "\nend\n";
    ASSERT_EQ(handlers.recorded(1), opened);

    // A file's folder is shown, never the file opened or run: whatever the
    // shell started (here the folder handlers record) was given the folder.
    for (const auto& path : { program, document, inner })
        EXPECT_TRUE(platform::showInFileBrowser(utf8(path))) << utf8(path);
    // The document opened once more marks the end: what was recorded before
    // its run, and after the first, is the folder's runs alone.
    ASSERT_TRUE(platform::openDocument(utf8(document)));
    const auto text = handlers.recordedOnce(
        [&](const std::string& record) { return record.find(opened, opened.size()) != std::string::npos; });
    const auto last = text.find(opened, opened.size());
    ASSERT_NE(last, std::string::npos) << text;
    auto shown = text.substr(opened.size(), last - opened.size());
    const auto folderRun = utf8(inner) + "\nend\n";
    while (shown.compare(0, folderRun.size(), folderRun) == 0)
        shown.erase(0, folderRun.size());
    EXPECT_EQ(shown, "");
}

namespace
{
// A host's top-level window with a control of its own, holding a plug-in's
// window that holds a field; every window on this thread, as JUCE's are.
class HostAndPlugin
{
public:
    HostAndPlugin()
    {
        WNDCLASSW windowClass {};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"CorvaneTestWindow";
        RegisterClassW(&windowClass); // fails harmlessly when it exists

        host = CreateWindowExW(0, L"CorvaneTestWindow", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 600, 400,
                               nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        hostControl = child(host, 10, 10);
        plugin = child(host, 100, 100);
        field = child(plugin, 10, 10);
        SetForegroundWindow(host);
        SetFocus(host);
        pump();
    }

    ~HostAndPlugin()
    {
        platform::stopKeepingKeyboard(plugin);
        DestroyWindow(host);
        pump();
    }

    static HWND child(HWND parent, int x, int y)
    {
        return CreateWindowExW(0, L"CorvaneTestWindow", L"", WS_CHILD | WS_VISIBLE, x, y, 50, 50, parent, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    }

    static void pump()
    {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

    bool made() const { return host != nullptr && hostControl != nullptr && plugin != nullptr && field != nullptr; }

    HWND host = nullptr;
    HWND hostControl = nullptr;
    HWND plugin = nullptr;
    HWND field = nullptr;
};
} // namespace

TEST(WindowsHostKeyboard, AKeptWindowTakesTheFocusOnlyWhileLentIt)
{
    HostAndPlugin windows;
    ASSERT_TRUE(windows.made());
    ASSERT_EQ(GetFocus(), windows.host);

    platform::keepKeyboardWithHost(windows.plugin);
    for (const HWND pressed : { windows.plugin, windows.field })
    {
        SetFocus(pressed); // what JUCE does when its window is pressed
        EXPECT_EQ(GetFocus(), windows.host);
    }
    EXPECT_FALSE(platform::windowHoldsKeyboard(windows.plugin));

    platform::lendKeyboardTo(windows.plugin);
    SetFocus(windows.field);
    EXPECT_EQ(GetFocus(), windows.field);
    EXPECT_TRUE(platform::windowHoldsKeyboard(windows.plugin));
    EXPECT_FALSE(platform::windowHoldsKeyboard(windows.hostControl));

    platform::returnKeyboardToHost(windows.plugin);
    EXPECT_EQ(GetFocus(), windows.host) << "given back to the window that held it";
    SetFocus(windows.field);
    EXPECT_EQ(GetFocus(), windows.host) << "refused again";

    // The host's own controls are never refused.
    SetFocus(windows.hostControl);
    EXPECT_EQ(GetFocus(), windows.hostControl);

    platform::stopKeepingKeyboard(windows.plugin);
    SetFocus(windows.field);
    EXPECT_EQ(GetFocus(), windows.field) << "granted once the window is no longer kept";
}

TEST(WindowsHostKeyboard, TheFocusGoesBackOnlyFromInsideTheWindowOrFromNowhere)
{
    struct Case
    {
        const char* name;
        int movedTo; // 0 stays in the field, 1 the host's control, 2 no window (the field has gone)
        bool backToHost;
    };
    for (const auto& c : { Case { "still inside", 0, true }, Case { "taken by the host's control", 1, false },
                           Case { "no window: the plug-in's own window closed", 2, true } })
    {
        HostAndPlugin windows;
        ASSERT_TRUE(windows.made());
        platform::keepKeyboardWithHost(windows.plugin);
        platform::lendKeyboardTo(windows.plugin);
        SetFocus(windows.field);
        ASSERT_EQ(GetFocus(), windows.field) << c.name;
        if (c.movedTo == 1)
            SetFocus(windows.hostControl);
        if (c.movedTo == 2)
        {
            DestroyWindow(windows.field);
            SetFocus(nullptr);
            ASSERT_EQ(GetFocus(), nullptr) << c.name;
        }

        platform::returnKeyboardToHost(windows.plugin);
        const HWND expected = c.backToHost ? windows.host : windows.hostControl;
        EXPECT_EQ(GetFocus(), expected) << c.name;
    }
}

TEST(WindowsHostKeyboard, FocusTheHostGaveTheWindowStaysAndGoneWindowsAreHarmless)
{
    HostAndPlugin windows;
    ASSERT_TRUE(windows.made());
    SetFocus(windows.plugin); // the host put the focus into the plug-in itself
    platform::keepKeyboardWithHost(windows.plugin);
    platform::lendKeyboardTo(windows.plugin);
    SetFocus(windows.field);
    platform::returnKeyboardToHost(windows.plugin);
    EXPECT_EQ(GetFocus(), windows.field) << "no window of the host to give it back to";

    // Calls for a window not kept, not lent, or gone do nothing.
    platform::returnKeyboardToHost(windows.hostControl);
    platform::lendKeyboardTo(windows.hostControl);
    SetFocus(windows.hostControl);
    EXPECT_EQ(GetFocus(), windows.hostControl);

    const HWND gone = HostAndPlugin::child(windows.host, 300, 10);
    DestroyWindow(gone);
    platform::keepKeyboardWithHost(gone);
    platform::lendKeyboardTo(gone);
    platform::returnKeyboardToHost(gone);
    platform::stopKeepingKeyboard(gone);
    EXPECT_FALSE(platform::windowHoldsKeyboard(gone));
    EXPECT_FALSE(platform::windowHoldsKeyboard(nullptr));
}
