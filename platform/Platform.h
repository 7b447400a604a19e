#pragma once

// The operating-system services the link layer needs: named shared memory,
// process facts, thread tokens, yielding and a millisecond counter. This is
// the only place that talks to the kernel directly; everything above it is
// portable C++.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform
{
// Opens (creating when absent) the named shared-memory object `objectName`
// with exactly `size` bytes, maps it read-write and never unmaps it.
// A new object is zero-filled and readable by its owner only. An object owned
// by another user, open to group or others, or of another size is refused.
// Returns null on any failure.
void* openSharedMemory(const std::string& objectName, std::size_t size);

// Removes a named shared-memory object (mappings stay valid). False when it
// could not be removed.
bool removeSharedMemory(const std::string& objectName);

// Names of the shared-memory objects visible to this process.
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

// True while a process with this id exists (and is not a zombie).
bool isProcessRunning(std::uint32_t pid);

// A nonzero token naming the calling thread, unique among the live threads of
// the process.
std::uint32_t currentThreadToken();

// True while the thread named by a token of this process still runs.
bool isThreadAlive(std::uint32_t token);

void yieldProcessor();

// Wrapping 32-bit millisecond counter from a monotonic clock.
std::uint32_t millisecondCounter();
} // namespace platform
