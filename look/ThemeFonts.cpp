/*
 * Serves the embedded Inter and monospaced typefaces by weight through one shared cache.
 * getTypeface and getMonoTypeface get the cache and snap the weight. lookUp then reads that
 * weight's entry under the cache's lock, or calls loadNearest to fill it. loadNearest walks the
 * embedded table outward from the nearest weight, and createTypefaceFromData vets each face with
 * isReadableFontData before handing it to JUCE. Results, null ones included, are stored per
 * snapped weight. Static bit masks withhold table entries and a static counter records attempts,
 * both for tests.
 */
#include "look/ThemeFonts.h"

#include "look/FontData.h"

#include <CorvaneResources.h>

#include <array>
#include <atomic>
#include <cstdlib>

namespace
{
// One embedded font file and the weight it provides.
struct EmbeddedFace
{
    const char* data;
    int size;
    int weight;
};

// Sorted by ascending weight; entry i matches bit i of the withheld masks.
const std::array<EmbeddedFace, 5> kInterTable { {
    { CorvaneResources::InterRegular_ttf, CorvaneResources::InterRegular_ttfSize, 400 },
    { CorvaneResources::InterMedium_ttf, CorvaneResources::InterMedium_ttfSize, 500 },
    { CorvaneResources::InterSemiBold_ttf, CorvaneResources::InterSemiBold_ttfSize, 600 },
    { CorvaneResources::InterBold_ttf, CorvaneResources::InterBold_ttfSize, 700 },
    { CorvaneResources::InterExtraBold_ttf, CorvaneResources::InterExtraBold_ttfSize, 800 },
} };

const std::array<EmbeddedFace, 2> kMonoTable { {
    { CorvaneResources::JetBrainsMonoRegular_ttf, CorvaneResources::JetBrainsMonoRegular_ttfSize, 400 },
    { CorvaneResources::JetBrainsMonoMedium_ttf, CorvaneResources::JetBrainsMonoMedium_ttfSize, 500 },
} };

// Example: weights {500, 800} against the Inter table set bits 1 and 4, giving mask 18. A weight
// not in the table adds nothing, and duplicates are harmless.
unsigned maskOfWeights(const std::vector<int>& weights, const EmbeddedFace* table, std::size_t count)
{
    unsigned mask = 0;
    for (const int weight : weights)
        for (std::size_t i = 0; i < count; ++i)
            if (table[i].weight == weight)
                mask |= 1u << i;
    return mask;
}

// The module's one weak reference to its cache.
struct CacheHolder
{
    juce::SpinLock lock;
    std::weak_ptr<Theme::Fonts::FontCache> cache;
};

CacheHolder& cacheHolder()
{
    // A function-local static, built once even when first called from several threads at the same
    // time.
    static CacheHolder holder;
    return holder;
}

// The nearest entry (the lighter one on a tie), then its neighbours
// alternately above and below; the first face that loads wins.
template <std::size_t N>
juce::Typeface::Ptr loadNearest(const std::array<EmbeddedFace, N>& table, unsigned withheld, int weight,
                                std::atomic<int>& loadAttempts)
{
    // The strict comparison keeps the earlier, lighter entry on a tie. A snapped 700 on the
    // monospaced table picks 500.
    int nearest = 0;
    for (int i = 1; i < static_cast<int>(N); ++i)
        if (std::abs(table[static_cast<std::size_t>(i)].weight - weight)
            < std::abs(table[static_cast<std::size_t>(nearest)].weight - weight))
            nearest = i;

    // Plus or minus 4 reaches every entry of a 5-entry table from any start; for Inter at 600
    // (index 2) the order is 2, 3, 1, 4, 0.
    for (const int offset : { 0, 1, -1, 2, -2, 3, -3, 4, -4 })
    {
        const int index = nearest + offset;
        if (index < 0 || index >= static_cast<int>(N))
            continue;

        // Counted before the withheld check, so withheld faces count as attempts too.
        ++loadAttempts;
        if ((withheld & (1u << index)) != 0)
            continue;

        const auto& face = table[static_cast<std::size_t>(index)];
        if (auto typeface = Theme::Fonts::createTypefaceFromData(face.data, face.size))
            return typeface;
    }
    return nullptr;
}

template <std::size_t N>
juce::Typeface::Ptr lookUp(juce::CriticalSection& lock, std::map<int, juce::Typeface::Ptr>& faces,
                           const std::array<EmbeddedFace, N>& table, const std::atomic<unsigned>& withheld,
                           std::atomic<int>& loadAttempts, float weight)
{
    // Snapped weights are the map keys, so 420 and 440 share the 400 entry.
    const int snapped = Theme::Fonts::snapFontWeight(weight);
    const juce::ScopedLock scope(lock);

    if (const auto found = faces.find(snapped); found != faces.end())
        return found->second;

    // Loading happens under the lock, so a second thread asking for the same weight waits and then
    // finds the stored entry.
    auto typeface = loadNearest(table, withheld.load(), snapped, loadAttempts);
    // A null result is stored as well, so a weight that failed is not tried again while this cache
    // lives.
    faces[snapped] = typeface;
    return typeface;
}
} // namespace

namespace Theme::Fonts
{
std::atomic<unsigned> FontCache::withheldInter { 0 };
std::atomic<unsigned> FontCache::withheldMono { 0 };
std::atomic<int> FontCache::loadAttempts { 0 };

FontCache::~FontCache()
{
    // The cache releases its own typeface references before JUCE's typeface cache is cleared.
    interFaces.clear();
    monoFaces.clear();
    juce::Typeface::clearTypefaceCache();
}

std::shared_ptr<FontCache> getFontCache()
{
    auto& holder = cacheHolder();
    const juce::SpinLock::ScopedLockType scope(holder.lock);

    // Returns the existing cache while any owner still holds it.
    if (auto live = holder.cache.lock())
        return live;

    // Created under the spin lock, so two threads cannot build two caches.
    auto created = std::make_shared<FontCache>();
    holder.cache = created;
    return created;
}

int snapFontWeight(float weight)
{
    // Each band runs up to the next multiple of 50: 449.9 gives 400 and 450 gives 500. Anything
    // below 400 gives 400, and 750 or above gives 800.
    if (weight < 450.0f)
        return 400;
    if (weight < 550.0f)
        return 500;
    if (weight < 650.0f)
        return 600;
    if (weight < 750.0f)
        return 700;
    return 800;
}

juce::Typeface::Ptr getTypeface(float weight)
{
    const auto cache = getFontCache();
    return lookUp(cache->lock, cache->interFaces, kInterTable, FontCache::withheldInter, FontCache::loadAttempts,
                  weight);
}

juce::Typeface::Ptr getMonoTypeface(float weight)
{
    const auto cache = getFontCache();
    return lookUp(cache->lock, cache->monoFaces, kMonoTable, FontCache::withheldMono, FontCache::loadAttempts, weight);
}

juce::Typeface::Ptr createTypefaceFromData(const void* data, int size)
{
    // Zero and negative sizes are refused here, before the cast to size_t could turn them into
    // huge values.
    if (data == nullptr || size <= 0 || ! isReadableFontData(data, static_cast<std::size_t>(size)))
        return nullptr;

    try
    {
        return juce::Typeface::createSystemTypefaceFor(data, static_cast<std::size_t>(size));
    }
    catch (...)
    {
        // Data that JUCE's font loader cannot take: the caller tries the
        // next face, and the text draws in a fallback face rather than the
        // editor failing.
        return nullptr;
    }
}

juce::Font getFont(float size, float weight)
{
    if (auto typeface = getTypeface(weight))
        return juce::Font(typeface).withPointHeight(size);

    // The fallback tests the raw weight rather than the snapped one.
    return juce::Font(size, weight >= 700.0f ? juce::Font::bold : juce::Font::plain);
}

juce::Font getMonoFont(float size, float weight)
{
    if (auto typeface = getMonoTypeface(weight))
        return juce::Font(typeface).withPointHeight(size);

    return juce::Font(juce::Font::getDefaultMonospacedFontName(), weight >= 700.0f ? "Bold" : "Regular", size);
}

void FontCache::withholdFaces(const std::vector<int>& interWeights, const std::vector<int>& monoWeights)
{
    // Each call replaces both masks; empty lists give 0, which withholds nothing.
    withheldInter = maskOfWeights(interWeights, kInterTable.data(), kInterTable.size());
    withheldMono = maskOfWeights(monoWeights, kMonoTable.data(), kMonoTable.size());
}
} // namespace Theme::Fonts
