#pragma once

// The operating-system services the link layer needs: named shared memory,
// process facts, thread tokens, yielding, a millisecond counter and the
// application-data folders. This is the only place that talks to the kernel
// directly; everything above it is portable C++. PlatformLinux.cpp and
// PlatformWindows.cpp implement it; the notes below say where they differ.
//
// Text is UTF-8 on both sides (Windows' UTF-16 is converted here).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform
{
// Opens (creating when absent) the named shared-memory object `objectName`
// with `size` bytes, maps it read-write and never unmaps it. A new object is
// zero-filled and reachable only by this user's session: on Linux a POSIX
// object of mode 0600 (one of another owner, open to group or others, or of
// another size is refused); on Windows a page-file section in the session's
// "Local\" namespace (one too small to map is refused). Null on any failure.
void* openSharedMemory(const std::string& objectName, std::size_t size);

// Tests only: a function that openSharedMemory calls, when one is set, each
// time it has found the object's name taken and is about to open the object
// under it. That is the moment at which another module's last user may
// remove the name, which no test can time; a test removes it there. Each
// loaded module has its own; null sets none. Only Linux calls it: on Windows
// one call creates or opens the object, with no moment between.
using NameTakenHook = void (*)(const char* objectName, void* context);
void setNameTakenHook(NameTakenHook hook, void* context);

// Unmaps a view that openSharedMemory returned. On Windows the section's
// handle stays open (openSharedMemory keeps it for the life of the process).
void unmapSharedMemory(void* view, std::size_t size);

// Removes a named shared-memory object (mappings stay valid). False when it
// could not be removed; always false on Windows, where the object goes with
// its last handle and has no name to remove.
bool removeSharedMemory(const std::string& objectName);

// True where a named shared-memory object outlives the processes that use it
// until its name is removed: on Linux (POSIX objects in /dev/shm). False on
// Windows, where a page-file section vanishes by itself when the last handle
// to it closes, at the latest when its process ends.
bool sharedMemoryOutlivesItsProcess();

// Names of the shared-memory objects visible to this process that may have
// outlived their process: POSIX objects on Linux, none on Windows.
std::vector<std::string> listSharedMemoryObjects();

std::uint32_t currentProcessId();

// Creation time of this process in an opaque unit: the same in every module
// of the process, different for a later process that reuses the id. 0 when
// it cannot be read.
std::uint64_t processCreationTime();

// Parent of a process, 0 when unknown.
std::uint32_t parentProcessId(std::uint32_t pid);

// Full path of a process's executable, empty when unknown.
std::string processExecutablePath(std::uint32_t pid);

// True while a process with this id exists (and has not ended: no zombie,
// no exit code).
bool isProcessRunning(std::uint32_t pid);

// A nonzero token naming the calling thread, unique among the live threads of
// the process.
std::uint32_t currentThreadToken();

// True while the thread named by a token of this process still runs.
bool isThreadAlive(std::uint32_t token);

void yieldProcessor();

// Wrapping 32-bit millisecond counter from a monotonic clock.
std::uint32_t millisecondCounter();

// The user's roaming application-data folder, not created; empty when the
// system names none (never the file-system root). Linux: $XDG_CONFIG_HOME
// when it is an absolute path, else ~/.config.
std::string roamingAppDataFolder();

// The machine-wide application-data folder, not created; empty when the
// system names none. Linux: /usr/share, fixed.
std::string commonAppDataFolder();
} // namespace platform
