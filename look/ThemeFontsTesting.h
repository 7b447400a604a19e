#pragma once

// Test hooks of the font cache. Nothing but tests calls them.

#include <vector>

namespace Theme::Fonts::Testing
{
// Faces of these weights (entries of the embedded tables: 400..800 for Inter,
// 400 and 500 for the monospaced family) are treated as unloadable from now
// on, as if their data could not be read. Empty lists restore every face.
void withholdFaces(const std::vector<int>& interWeights, const std::vector<int>& monoWeights);

// How many times a lookup has tried to build a typeface from embedded data
// (withheld faces included) since the module was loaded.
int faceLoadAttempts();
} // namespace Theme::Fonts::Testing
