/*
 * Checks how Theme::Fonts picks faces. Weights snap to the embedded weights, and each weight gets
 * its own face. Faces withheld through FontCacheTestAccess are replaced by neighbours, and the
 * neighbour found is stored under the asked weight. When every face fails, default fonts are used
 * and failed loads are not retried. The cache is shared while it has a holder, including between
 * threads. The font-data check refuses data that is not a whole font file. Tests set the withheld
 * faces before taking a cache, and drop the cache before changing them, so each cache reads one
 * set.
 */
#include "look/FontData.h"
#include "look/ThemeFonts.h"
#include "support/FontCacheTestAccess.h"

#include <CorvaneResources.h>

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

namespace
{
// Pointers to FontCacheTestAccess's static functions let the tests call them by short names.
constexpr auto* faceLoadAttempts = &FontCacheTestAccess::faceLoadAttempts;
constexpr auto* withholdFaces = &FontCacheTestAccess::withholdFaces;

juce::String styleOf(const juce::Font& font)
{
    auto typeface = font.getTypefacePtr();
    return typeface != nullptr ? typeface->getStyle() : juce::String("<none>");
}

// Each test starts with every face loadable and a cache of its own, which it
// holds until the end so that stored entries stay visible.
class FontCacheTest : public ::testing::Test
{
protected:
    // While the cache is held, loaded and failed faces stay stored in it, so load counts and
    // stored entries can be observed.
    void hold() { cache = Theme::Fonts::getFontCache(); }
    void TearDown() override
    {
        // The first list names Inter weights and the second JetBrains Mono weights; both are
        // emptied so the next test starts with every face loadable.
        withholdFaces({}, {});
        cache.reset();
    }

    std::shared_ptr<Theme::Fonts::FontCache> cache;
};
} // namespace

// The boundaries lie at 450, 550, 650 and 750. Anything below 400 snaps to 400 and anything above
// 800 snaps to 800. For example, 449.9 snaps to 400 while 450 snaps to 500.
TEST(FontWeights, SnapToTheEmbeddedWeights)
{
    const struct
    {
        float weight;
        int snapped;
    } cases[] = {
        { 0.0f, 400 },   { 400.0f, 400 }, { 449.9f, 400 }, { 450.0f, 500 }, { 549.0f, 500 }, { 550.0f, 600 },
        { 649.9f, 600 }, { 650.0f, 700 }, { 749.9f, 700 }, { 750.0f, 800 }, { 900.0f, 800 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Theme::Fonts::snapFontWeight(c.weight), c.snapped) << c.weight;
}

TEST_F(FontCacheTest, EachWeightUsesItsEmbeddedFace)
{
    hold();
    const struct
    {
        float weight;
        const char* style;
    } inter[] = {
        { 400.0f, "Regular" }, { 449.9f, "Regular" },    { 450.0f, "Medium" },
        { 549.0f, "Medium" },  { 600.0f, "Semi Bold" },  { 650.0f, "Bold" },
        { 680.0f, "Bold" },    { 750.0f, "Extra Bold" }, { 900.0f, "Extra Bold" },
    };
    for (const auto& c : inter)
    {
        const auto font = Theme::Fonts::getFont(12.0f, c.weight);
        EXPECT_EQ(font.getTypefaceName(), "Inter") << c.weight;
        EXPECT_EQ(styleOf(font), c.style) << c.weight;
        EXPECT_NEAR(font.getHeightInPoints(), 12.0f, 0.01f);
    }

    const struct
    {
        float weight;
        const char* style;
    } mono[] = {
        { 400.0f, "Regular" }, { 450.0f, "Medium" }, { 500.0f, "Medium" }, { 700.0f, "Medium" }, { 1000.0f, "Medium" },
    };
    for (const auto& c : mono)
    {
        const auto font = Theme::Fonts::getMonoFont(9.0f, c.weight);
        EXPECT_EQ(font.getTypefaceName(), "JetBrains Mono") << c.weight;
        EXPECT_EQ(styleOf(font), c.style) << c.weight;
    }
}

TEST_F(FontCacheTest, AFaceThatFailsIsReplacedByItsNeighbourAboveThenBelow)
{
    const struct
    {
        std::vector<int> withheld;
        float weight;
        const char* style;
    } cases[] = {
        { { 500 }, 500.0f, "Semi Bold" },      // index + 1 before index - 1
        { { 500, 600 }, 500.0f, "Regular" },   // then index - 1
        { { 400, 500 }, 400.0f, "Semi Bold" }, // below the table is skipped
        { { 800 }, 800.0f, "Bold" },           // above the table is skipped
        { { 400, 500, 600, 700 }, 400.0f, "Extra Bold" },
    };
    for (const auto& c : cases)
    {
        withholdFaces(c.withheld, {});
        hold();
        EXPECT_EQ(styleOf(Theme::Fonts::getFont(12.0f, c.weight)), c.style) << c.weight;
        // The cache is dropped between cases so that the next case builds a new one that sees the
        // new withheld set.
        cache.reset();
    }

    // Mono 700 snaps to Medium (500), which is withheld, so Regular takes its place.
    withholdFaces({}, { 500 });
    hold();
    EXPECT_EQ(styleOf(Theme::Fonts::getMonoFont(9.0f, 700.0f)), "Regular");
}

TEST_F(FontCacheTest, TheNeighbourIsStoredUnderTheAskedWeight)
{
    withholdFaces({ 500 }, {});
    hold();

    const int before = faceLoadAttempts();
    const auto first = Theme::Fonts::getTypeface(500.0f);
    // One attempt fails on 500 and one loads 600.
    EXPECT_EQ(faceLoadAttempts() - before, 2); // Medium withheld, then Semi Bold
    // 520 snaps to 500 again and is served from the entry stored for 500, with no new load and the
    // same typeface.
    const auto again = Theme::Fonts::getTypeface(520.0f);
    EXPECT_EQ(faceLoadAttempts() - before, 2);
    EXPECT_EQ(again, first);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getStyle(), "Semi Bold");
}

TEST_F(FontCacheTest, WithEveryFaceFailingTheDefaultFontsAreUsedAndLoadsAreNotRetried)
{
    withholdFaces({ 400, 500, 600, 700, 800 }, { 400, 500 });
    hold();

    const int before = faceLoadAttempts();
    const auto plain = Theme::Fonts::getFont(12.0f, 680.0f); // snaps to 700, but the fallback reads 680
    // Five attempts are made: the asked face and its four neighbours.
    EXPECT_EQ(faceLoadAttempts() - before, 5);
    EXPECT_EQ(plain.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_FALSE(plain.isBold());
    EXPECT_FLOAT_EQ(plain.getHeight(), 12.0f);
    EXPECT_EQ(Theme::Fonts::getTypeface(700.0f), nullptr);
    // At 680 the default font is plain, while at 700 it is bold.
    EXPECT_TRUE(Theme::Fonts::getFont(12.0f, 700.0f).isBold());
    // The count is unchanged because failed faces are remembered, not loaded again.
    EXPECT_EQ(faceLoadAttempts() - before, 5);

    const auto monoBold = Theme::Fonts::getMonoFont(9.0f, 700.0f);
    EXPECT_EQ(monoBold.getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
    EXPECT_EQ(monoBold.getTypefaceStyle(), "Bold");
    EXPECT_EQ(Theme::Fonts::getMonoFont(9.0f, 400.0f).getTypefaceStyle(), "Regular");
}

TEST_F(FontCacheTest, OneCacheWhileHeldAndANewOneAfterTheLastHolderGoes)
{
    // Both calls return the same cache while either is held.
    auto first = Theme::Fonts::getFontCache();
    auto second = Theme::Fonts::getFontCache();
    EXPECT_EQ(first, second);
    std::weak_ptr<Theme::Fonts::FontCache> watch = first;

    const int before = faceLoadAttempts();
    const auto face = Theme::Fonts::getTypeface(400.0f);
    first.reset();
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(Theme::Fonts::getTypeface(400.0f), face); // loaded once while one holder remains
    EXPECT_EQ(faceLoadAttempts() - before, 1);

    // Once the last holder goes the cache expires. The next getFontCache builds a new object, so
    // watch stays expired and the face is loaded a second time.
    second.reset();
    EXPECT_TRUE(watch.expired());
    const auto third = Theme::Fonts::getFontCache();
    EXPECT_TRUE(watch.expired());
    EXPECT_NE(Theme::Fonts::getTypeface(400.0f), nullptr);
    EXPECT_EQ(faceLoadAttempts() - before, 2); // the new cache loads again
}

TEST(FontCacheThreads, ThreadsAskingAtOnceShareOneCache)
{
    // Each of the eight threads keeps running until all have taken a cache. The vector keeps every
    // pointer alive, so equal pointers mean a single cache was shared.
    constexpr int kThreadCount = 8;
    std::vector<std::shared_ptr<Theme::Fonts::FontCache>> caches(kThreadCount);
    std::latch allHolding(kThreadCount);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreadCount; ++i)
        threads.emplace_back([&, i] {
            caches[static_cast<std::size_t>(i)] = Theme::Fonts::getFontCache();
            allHolding.arrive_and_wait();
        });
    for (auto& thread : threads)
        thread.join();

    for (const auto& cache : caches)
        EXPECT_EQ(cache, caches.front());
}

TEST(FontData, OnlyWholeFontFilesPassTheCheck)
{
    const auto* inter = CorvaneResources::InterRegular_ttf;
    const auto interSize = static_cast<std::size_t>(CorvaneResources::InterRegular_ttfSize);

    for (const auto* name : { "InterRegular_ttf", "InterMedium_ttf", "InterSemiBold_ttf", "InterBold_ttf",
                              "InterExtraBold_ttf", "JetBrainsMonoRegular_ttf", "JetBrainsMonoMedium_ttf" })
    {
        int size = 0;
        const auto* data = CorvaneResources::getNamedResource(name, size);
        ASSERT_NE(data, nullptr) << name;
        EXPECT_TRUE(isReadableFontData(data, static_cast<std::size_t>(size))) << name;
    }

    juce::MemoryBlock otherSignature(inter, interSize);
    // The first four bytes, the file's signature, are replaced with another format's.
    std::memcpy(otherSignature.getData(), "wOFF", 4);
    juce::MemoryBlock noHeadMagic(inter, interSize);
    // Corrupt every "head" table's magic number, and find where the furthest
    // table ends.
    auto* bytes = static_cast<unsigned char*>(noHeadMagic.getData());
    // This reads a big-endian 32-bit value, as the font's tables store it.
    const auto word = [](const unsigned char* p) {
        return (std::size_t(p[0]) << 24) | (std::size_t(p[1]) << 16) | (std::size_t(p[2]) << 8) | std::size_t(p[3]);
    };
    // The table count is the big-endian 16-bit value at bytes 4 and 5. Records of 16 bytes start
    // at byte 12, holding the tag, checksum, offset at 8 and length at 12.
    const int tables = (bytes[4] << 8) | bytes[5];
    std::size_t furthestEnd = 0;
    for (int i = 0; i < tables; ++i)
    {
        const auto* record = bytes + 12 + 16 * i;
        const auto offset = word(record + 8);
        furthestEnd = std::max(furthestEnd, offset + word(record + 12));
        if (std::memcmp(record, "head", 4) == 0)
            bytes[offset + 12] ^= 0xff;
    }
    // This guarantees that furthestEnd - 1 ends inside the resource, so that case cuts only the
    // furthest table's last byte.
    ASSERT_LE(furthestEnd, interSize);
    // Exactly as long as the header, so that reading a directory there would
    // read past the data.
    const juce::MemoryBlock headerOnly(inter, 12);

    const struct
    {
        const void* data;
        std::size_t size;
        const char* what;
    } refused[] = {
        { nullptr, 100, "no data" },
        { inter, 0, "no bytes" },
        { inter, 11, "shorter than the header" },
        { headerOnly.getData(), headerOnly.getSize(), "header without its table directory" },
        { inter, interSize / 2, "tables past the end" },
        { inter, furthestEnd - 1, "a table that starts inside the data and runs past its end" },
        { otherSignature.getData(), otherSignature.getSize(), "another format's signature" },
        { noHeadMagic.getData(), noHeadMagic.getSize(), "a head table without its magic number" },
        { CorvaneResources::corvanelogo_png, static_cast<std::size_t>(CorvaneResources::corvanelogo_pngSize),
          "an image" },
    };
    for (const auto& c : refused)
    {
        // Each refused input must also yield no typeface from createTypefaceFromData.
        EXPECT_FALSE(isReadableFontData(c.data, c.size)) << c.what;
        // Refused before the font engine sees it.
        EXPECT_EQ(Theme::Fonts::createTypefaceFromData(c.data, static_cast<int>(c.size)), nullptr) << c.what;
    }
    // A negative size is refused as well.
    EXPECT_EQ(Theme::Fonts::createTypefaceFromData(inter, -5), nullptr);
}
