/*
 * Checks that a memory buffer looks like one OpenType or TrueType font before any font engine sees
 * it. Two helpers read big-endian integers, and a third packs four-character table tags.
 * isReadableFontData reads the header's version and table count, then walks the 16-byte table
 * records. Each table must lie after the directory and inside the buffer, and the head table's
 * length and magic value are checked. At the end the required tables must all be present, with
 * outlines from either glyf plus loca or a CFF table.
 */
#include "look/FontData.h"

#include <cstdint>

namespace
{
// Most significant byte first, as font files store their numbers.
std::uint32_t readBigEndian32(const unsigned char* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

std::uint16_t readBigEndian16(const unsigned char* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

// Packs the four characters of a literal like "head" into a number, first character in the top
// byte, so it compares directly with readBigEndian32 of a record's first four bytes.
constexpr std::uint32_t tag(const char (&name)[5])
{
    return (std::uint32_t(static_cast<unsigned char>(name[0])) << 24)
        | (std::uint32_t(static_cast<unsigned char>(name[1])) << 16)
        | (std::uint32_t(static_cast<unsigned char>(name[2])) << 8)
        | std::uint32_t(static_cast<unsigned char>(name[3]));
}

constexpr std::size_t kHeaderBytes = 12;
constexpr std::size_t kTableRecordBytes = 16;
constexpr std::size_t kHeadMagicOffset = 12;
constexpr std::uint32_t kHeadMagic = 0x5f0f3cf5;
constexpr std::size_t kHeadMinimumBytes = 54;
} // namespace

bool isReadableFontData(const void* data, std::size_t size)
{
    if (data == nullptr || size < kHeaderBytes)
        return false;

    const auto* bytes = static_cast<const unsigned char*>(data);
    const auto version = readBigEndian32(bytes);
    // Any of three accepted version values passes; anything else, such as a font collection
    // header, is refused.
    if (version != 0x00010000u && version != tag("OTTO") && version != tag("true"))
        return false;

    const std::size_t tableCount = readBigEndian16(bytes + 4);
    // The count is at most 65535, so the directory size cannot overflow; for example 10 tables
    // need 12 + 10 × 16 = 172 bytes.
    if (tableCount == 0 || kHeaderBytes + tableCount * kTableRecordBytes > size)
        return false;

    bool hasHead = false, hasCmap = false, hasHhea = false, hasHmtx = false, hasMaxp = false;
    bool hasGlyf = false, hasLoca = false, hasCff = false;

    for (std::size_t i = 0; i < tableCount; ++i)
    {
        const auto* record = bytes + kHeaderBytes + i * kTableRecordBytes;
        const auto tableTag = readBigEndian32(record);
        // Read into 64 bits so that offset + length cannot wrap around even when both are near the
        // 32-bit maximum.
        const std::uint64_t offset = readBigEndian32(record + 8);
        const std::uint64_t length = readBigEndian32(record + 12);

        if (offset < kHeaderBytes + tableCount * kTableRecordBytes || offset + length > size)
            return false;

        if (tableTag == tag("head"))
        {
            // The head table's 54-byte minimum keeps the 4-byte read at offset 12 inside the
            // table, and the bounds check above keeps it inside the buffer.
            if (length < kHeadMinimumBytes || readBigEndian32(bytes + offset + kHeadMagicOffset) != kHeadMagic)
                return false;
            hasHead = true;
        }
        hasCmap |= tableTag == tag("cmap");
        hasHhea |= tableTag == tag("hhea");
        hasHmtx |= tableTag == tag("hmtx");
        hasMaxp |= tableTag == tag("maxp");
        hasGlyf |= tableTag == tag("glyf");
        hasLoca |= tableTag == tag("loca");
        hasCff |= tableTag == tag("CFF ") || tableTag == tag("CFF2");
    }

    return hasHead && hasCmap && hasHhea && hasHmtx && hasMaxp && ((hasGlyf && hasLoca) || hasCff);
}
