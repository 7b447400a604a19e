/*
 * Shared input checks for the desktop openers: a byte scan for control characters, and a
 * case-insensitive scheme test that isWebAddress combines with it.
 */
#include "platform/DesktopOpenerChecks.h"

#include <cctype>

namespace
{
bool startsWithIgnoringCase(const std::string& text, const std::string& lowerCasePrefix)
{
    if (text.size() < lowerCasePrefix.size())
        return false;
    for (std::size_t i = 0; i < lowerCasePrefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != lowerCasePrefix[i])
            return false;
    return true;
}
} // namespace

namespace platform
{
bool hasControlCharacter(const std::string& text)
{
    for (const unsigned char c : text)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

bool isWebAddress(const std::string& address)
{
    return ! hasControlCharacter(address)
        && (startsWithIgnoringCase(address, "http://") || startsWithIgnoringCase(address, "https://"));
}
} // namespace platform
