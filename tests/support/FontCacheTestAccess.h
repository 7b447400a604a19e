#pragma once

// The tests' one way into the font cache's module-wide state: faces withheld
// as if unreadable, and the count of typeface loads.

#include "look/ThemeFonts.h"

#include <vector>

struct FontCacheTestAccess
{
    // Faces of these weights (400..800 for Inter, 400 and 500 for the
    // monospaced family) are treated as unloadable from now on; empty lists
    // restore every face.
    static void withholdFaces(const std::vector<int>& interWeights, const std::vector<int>& monoWeights)
    {
        Theme::Fonts::FontCache::withholdFaces(interWeights, monoWeights);
    }

    // How many times a lookup has tried to build a typeface from embedded
    // data (withheld faces included) since the module was loaded.
    static int faceLoadAttempts() { return Theme::Fonts::FontCache::loadAttempts.load(); }
};
