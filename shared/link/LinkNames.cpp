/*
 * Cuts, writes and reads the names kept in the block's slots and gate entries. A writer cuts the
 * UTF-8 at a character boundary into a zeroed local buffer, then copies the whole field inside the
 * record's counter bracket. A reader waits for an even counter, copies the whole field and forces
 * a terminator. It can reject a copy the counter moved during, and it decodes only the well-formed
 * UTF-8 at the front.
 */
#include "LinkNames.h"

#include "BlockAccess.h"

#include <cstring>

namespace
{
bool isContinuationByte(unsigned char c) noexcept { return (c & 0xc0u) == 0x80u; }

// Bytes of a valid UTF-8 text that fit into `maxBytes` without splitting a
// character.
std::size_t cutAtCharacter(const char* text, std::size_t length, std::size_t maxBytes) noexcept
{
    if (length <= maxBytes)
        return length;

    auto cut = maxBytes;
    // Steps back from the first byte that would be dropped until that byte is no continuation
    // byte, so the cut falls before a lead byte: a two-byte character at bytes 62 and 63 with
    // maxBytes 63 gives 62.
    while (cut > 0 && isContinuationByte(static_cast<unsigned char>(text[cut])))
        --cut;
    return cut;
}

// Length of the longest prefix that is well-formed UTF-8. A peer (or a stale
// block) may have left a split character or stray bytes; those are dropped.
std::size_t validUtf8Prefix(const char* text, std::size_t length) noexcept
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0;

    while (i < length)
    {
        const auto lead = bytes[i];
        std::size_t extra = 0;

        // Bytes 0x80 to 0xc1 and 0xf5 and above cannot start a character, so the scan stops at
        // them.
        if (lead < 0x80u)
            extra = 0;
        else if (lead >= 0xc2u && lead <= 0xdfu)
            extra = 1;
        else if (lead >= 0xe0u && lead <= 0xefu)
            extra = 2;
        else if (lead >= 0xf0u && lead <= 0xf4u)
            extra = 3;
        else
            break;

        // A character whose last byte would land at or past `length` is incomplete and ends the
        // prefix.
        if (i + extra >= length)
            break;

        bool complete = true;
        for (std::size_t k = 1; k <= extra; ++k)
            complete = complete && isContinuationByte(bytes[i + k]);
        if (! complete)
            break;

        i += extra + 1;
    }
    return i;
}

juce::String fromUtf8(const char* text, std::size_t length)
{
    return juce::String(juce::CharPointer_UTF8(text), juce::CharPointer_UTF8(text + length));
}

juce::String readName(const std::uint32_t& counter, const char* sharedBytes, TornName torn)
{
    // An odd value back means the writer's bracket never closed; keepCopy reads on regardless.
    const auto begin = waitForEvenCounter(counter);
    if (torn == TornName::readAsEmpty && (begin & 1u) != 0)
        return {};

    alignas(4) char copy[kNameBytes];
    copyFromShared(copy, sharedBytes, sizeof(copy));
    // The forced zero bounds strlen below, even when the shared field holds no terminator.
    copy[kMaxNameBytes] = 0;

    if (torn == TornName::readAsEmpty && ! readCounterValidate(counter, begin))
        return {};

    const auto length = std::strlen(copy);
    return fromUtf8(copy, validUtf8Prefix(copy, length));
}

void writeName(std::uint32_t& counter, char* sharedBytes, const juce::String& name)
{
    // Zero-filled and copied whole, so a shorter name also clears the tail an older, longer one
    // left.
    alignas(4) char bytes[kNameBytes] {};
    const auto* utf8 = name.toRawUTF8();
    std::memcpy(bytes, utf8, cutAtCharacter(utf8, std::strlen(utf8), kMaxNameBytes));

    // Only the copy into shared memory sits inside the bracket; the cut is done beforehand.
    ScopedSequenceWrite write(counter);
    copyToShared(sharedBytes, bytes, sizeof(bytes));
}
} // namespace

juce::String cutToUtf8Bytes(const juce::String& text, int maxBytes)
{
    const auto* utf8 = text.toRawUTF8();
    const auto length = std::strlen(utf8);
    // A negative limit is taken as 0 and yields an empty text.
    const auto cut = cutAtCharacter(utf8, length, static_cast<std::size_t>(juce::jmax(0, maxBytes)));
    return cut == length ? text : fromUtf8(utf8, cut);
}

juce::String toStoredName(const juce::String& name) { return cutToUtf8Bytes(name, kMaxNameBytes); }

juce::String readSharedName(const SequencerSlot& slot, TornName torn)
{
    return readName(slot.nameCounter, slot.name, torn);
}

juce::String readSharedName(const GateEntry& entry, TornName torn)
{
    return readName(entry.nameCounter, entry.name, torn);
}

void writeSharedName(SequencerSlot& slot, const juce::String& name) { writeName(slot.nameCounter, slot.name, name); }

void writeSharedName(GateEntry& entry, const juce::String& name) { writeName(entry.nameCounter, entry.name, name); }
