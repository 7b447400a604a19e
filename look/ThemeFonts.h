#pragma once

// Fonts by height and weight from the embedded typefaces: Inter in weights
// 400, 500, 600, 700 and 800, JetBrains Mono in 400 and 500.
//
// Threads: getFontCache may run on any thread (a spin lock makes the
// check-and-create of the one cache atomic). Lookups hold the cache's own
// lock while they read or fill a map and while they load a typeface, so a
// weight is never loaded twice; the spin lock is always released first.
// Fonts are normally asked for on the message thread.
//
// Lifetime: one cache per loaded module, handed out through a module-wide
// weak reference. Every open editor keeps an owning reference for its whole
// life, so typefaces load once while any editor is open; the last owner's
// release empties the cache and JUCE's typeface cache, and the next caller
// builds a new one.

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <map>
#include <memory>
#include <vector>

struct FontCacheTestAccess;

namespace Theme::Fonts
{
class FontCache
{
public:
    FontCache() = default;
    ~FontCache();

    FontCache(const FontCache&) = delete;
    FontCache& operator=(const FontCache&) = delete;

private:
    friend juce::Typeface::Ptr getTypeface(float weight);
    friend juce::Typeface::Ptr getMonoTypeface(float weight);
    // Tests withhold faces and count the loads through this one door (tests/support).
    friend struct ::FontCacheTestAccess;

    juce::CriticalSection lock;
    // Snapped weight to typeface; a null entry records a weight that could not
    // be loaded and is not tried again while this cache lives.
    std::map<int, juce::Typeface::Ptr> interFaces;
    std::map<int, juce::Typeface::Ptr> monoFaces;

    // ---- the module's, for every cache ----
    // Faces of these weights (entries of the embedded tables: 400..800 for
    // Inter, 400 and 500 for the monospaced family) are treated as unloadable
    // from now on, as if their data could not be read; empty lists restore
    // every face.
    static void withholdFaces(const std::vector<int>& interWeights, const std::vector<int>& monoWeights);
    // Bit i withholds entry i of a table.
    static std::atomic<unsigned> withheldInter;
    static std::atomic<unsigned> withheldMono;
    // How many times a lookup has tried to build a typeface from embedded
    // data (withheld faces included) since the module was loaded.
    static std::atomic<int> loadAttempts;
};

// The live cache of this module, or a new one when nobody holds it.
std::shared_ptr<FontCache> getFontCache();

// Inter at `size` points in the nearest embedded weight; JUCE's default
// sans-serif at `size` pixels (bold from weight 700) when no face loads.
juce::Font getFont(float size, float weight);

// JetBrains Mono likewise; JUCE's default monospaced font ("Bold" from weight
// 700) when no face loads.
juce::Font getMonoFont(float size, float weight);

// 400, 500, 600, 700 or 800: the embedded weight a requested weight maps to.
int snapFontWeight(float weight);

// The typeface for a weight, trying the neighbouring weights when the nearest
// face cannot be loaded; null when none loads.
juce::Typeface::Ptr getTypeface(float weight);
juce::Typeface::Ptr getMonoTypeface(float weight);

// A typeface built from font file data; null for missing or empty data and
// for data that is not a readable OpenType or TrueType font. JUCE is never
// handed data that fails that check.
juce::Typeface::Ptr createTypefaceFromData(const void* data, int size);
} // namespace Theme::Fonts
