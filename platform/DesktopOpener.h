#pragma once

// The desktop's opener (xdg-open on Linux, the shell's ShellExecuteW on
// Windows), for web pages, folders and documents. The address or path goes to
// the opener as one argument of its own: no shell parses it, and nothing named
// by it is executed. On Linux the opener runs detached in a session of its
// own, without the caller's open files; the caller does not wait for it. Any
// thread.

#include <string>

namespace platform
{
// Opens an "http://" or "https://" address in the user's web browser. Any
// other scheme, and any control character, is refused. False when refused or
// when no opener could be started.
bool openWebAddress(const std::string& address);

// Shows a folder in the user's file browser: `absolutePath` itself when it is
// a folder, else the folder that holds it. The file is never opened. False
// for a relative or missing path, or when no opener could be started.
bool showInFileBrowser(const std::string& absolutePath);

// Opens a document with the application the desktop associates with its type
// (the opener decides by type; the file itself is never run). False for a
// relative path, for anything but an existing regular file, on Windows for a
// type the shell would run (a program, script, shortcut or installer), or when
// no opener could be started.
bool openDocument(const std::string& absolutePath);
} // namespace platform
