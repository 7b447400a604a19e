#include "sequencer/editor/DefaultLookClaim.h"

#include <algorithm>
#include <vector>

namespace
{
// The looks of the open claims, oldest first.
std::vector<juce::LookAndFeel*>& openClaims()
{
    static std::vector<juce::LookAndFeel*> claims;
    return claims;
}
} // namespace

DefaultLookClaim::DefaultLookClaim(juce::LookAndFeel& claimed) : look(&claimed)
{
    openClaims().push_back(look);
    juce::LookAndFeel::setDefaultLookAndFeel(look);
}

DefaultLookClaim::~DefaultLookClaim() { release(); }

void DefaultLookClaim::release()
{
    if (look == nullptr)
        return;

    auto& claims = openClaims();
    claims.erase(std::remove(claims.begin(), claims.end(), look), claims.end());

    // Another editor's look stays the default; its editor gives it back.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == look)
        juce::LookAndFeel::setDefaultLookAndFeel(claims.empty() ? nullptr : claims.back());

    look = nullptr;
}
