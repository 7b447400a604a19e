#pragma once

// What both desktop openers refuse before anything reaches the system's
// opener, written once for both. Any thread.

#include <string>

namespace platform
{
// True when the text holds a control character (below 0x20, or DEL): never
// part of an address or path the openers hand on.
bool hasControlCharacter(const std::string& text);

// True for an "http://" or "https://" address (the scheme in any case)
// without control characters: the only addresses the openers open.
bool isWebAddress(const std::string& address);
} // namespace platform
