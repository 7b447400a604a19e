#include "platform/DesktopOpener.h"
#include "platform/DesktopOpenerChecks.h"
#include "platform/WideTextWindows.h"

#include <windows.h>

#include <shellapi.h>

#include <cctype>
#include <cwctype>

// The shell opens each address or path with ShellExecuteW: the text is the
// verb's object, handed to the registered application as one argument; no
// command line is built from it here, and no console interpreter reads it.
// What Windows would run rather than open (programs, scripts, shortcuts,
// installers) is refused.

namespace
{
using platform::wideFromUtf8;

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// "C:\..." or a share's "\\server\share\...". A drive-relative "C:name", a
// path from the current drive's root "\name" and the device namespaces
// ("\\.\", "\\?\") are not taken.
bool isAbsolute(const std::wstring& path)
{
    if (path.size() >= 3 && std::iswalpha(path[0]) && path[1] == L':' && isSeparator(path[2]))
        return true;
    return path.size() >= 3 && isSeparator(path[0]) && isSeparator(path[1]) && path[2] != L'.' && path[2] != L'?'
        && ! isSeparator(path[2]);
}

// The path in UTF-16 when it is absolute and free of control characters, else
// empty.
std::wstring absolutePathOrNothing(const std::string& path)
{
    if (platform::hasControlCharacter(path))
        return {};
    auto wide = wideFromUtf8(path);
    return isAbsolute(wide) ? wide : std::wstring();
}

DWORD attributesOf(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }

bool isFolder(DWORD attributes)
{
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::wstring lowerCase(std::wstring text)
{
    for (auto& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// True for a file type that the shell would run: every extension of PATHEXT,
// and the other types the shell executes or follows on "open".
bool isRunByTheShell(const std::wstring& path)
{
    const auto dot = path.find_last_of(L".\\/");
    if (dot == std::wstring::npos || path[dot] != L'.')
        return false;
    auto extension = lowerCase(path.substr(dot));
    std::wstring types = L".exe;.com;.bat;.cmd;.scr;.pif;.lnk;.url;.msi;.msp;.msc;.cpl;.hta;.jar;.js;.jse;.vbs;"
                         L".vbe;.wsf;.wsh;.ws;.ps1;.psm1;.reg;.inf;.scf;.application;.appref-ms;.settingcontent-ms;";
    wchar_t pathExt[4096] {};
    const auto length = GetEnvironmentVariableW(L"PATHEXT", pathExt, 4096);
    if (length > 0 && length < 4096)
        types += lowerCase(pathExt) + L";";

    std::size_t start = 0;
    while (start < types.size())
    {
        const auto end = types.find(L';', start);
        if (types.compare(start, end - start, extension) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// Windows drops trailing dots and spaces from a name ("tool.exe." is
// "tool.exe"), so such a name's type cannot be read from its end.
bool hasTrailingDotOrSpace(const std::wstring& path)
{
    return ! path.empty() && (path.back() == L'.' || path.back() == L' ');
}

bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The handler of a web address is started with the address put into its
// registered command line ("%1", in quotes): a quote in it would end the
// argument there and a space without the quotes would split it; Wine also
// expands %NAME% in it. Those characters are percent-encoded, which a web
// address means the same by; a "%" that starts an escape stays.
std::string addressForTheShell(const std::string& address)
{
    std::string encoded;
    for (std::size_t i = 0; i < address.size(); ++i)
    {
        const char c = address[i];
        if (c == '"')
            encoded += "%22";
        else if (c == ' ')
            encoded += "%20";
        else if (c == '%' && ! (i + 2 < address.size() && isHexDigit(address[i + 1]) && isHexDigit(address[i + 2])))
            encoded += "%25";
        else
            encoded += c;
    }
    return encoded;
}

bool shellExecute(const wchar_t* verb, const std::wstring& object)
{
    SHELLEXECUTEINFOW info {};
    info.cbSize = sizeof(info);
    // No error box from the shell: a failure is reported to the caller.
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = verb;
    info.lpFile = object.c_str();
    info.nShow = SW_SHOWNORMAL;
    return ShellExecuteExW(&info) != FALSE;
}
} // namespace

namespace platform
{
bool openWebAddress(const std::string& address)
{
    if (! isWebAddress(address))
        return false;
    const auto wide = wideFromUtf8(addressForTheShell(address));
    return ! wide.empty() && shellExecute(L"open", wide);
}

bool showInFileBrowser(const std::string& absolutePath)
{
    auto folder = absolutePathOrNothing(absolutePath);
    if (folder.empty())
        return false;

    const auto attributes = attributesOf(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;

    if (! isFolder(attributes))
    {
        folder = folder.substr(0, folder.find_last_of(L"\\/"));
        // "C:\file" lies in the drive's root "C:\".
        if (folder.size() == 2 && folder[1] == L':')
            folder += L'\\';
    }
    // "explore" exists for folders only: whatever the folder is named, it is
    // shown, never run.
    return isFolder(attributesOf(folder)) && shellExecute(L"explore", folder);
}

bool openDocument(const std::string& absolutePath)
{
    const auto path = absolutePathOrNothing(absolutePath);
    if (path.empty() || hasTrailingDotOrSpace(path) || isRunByTheShell(path))
        return false;

    const auto attributes = attributesOf(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || isFolder(attributes) || (attributes & FILE_ATTRIBUTE_DEVICE) != 0)
        return false;
    return shellExecute(L"open", path);
}
} // namespace platform
