#pragma once

// Names in the block: at most 63 bytes of UTF-8 followed by zero bytes,
// guarded by the record's sequence counter. Every reader and writer of a
// slot's or an entry's name goes through these, so all agree on the cut and
// on how a name is decoded.

#include "SharedLinkBlock.h"

#include <juce_core/juce_core.h>

inline constexpr int kMaxNameBytes = kNameBytes - 1;

// The longest start of a text whose UTF-8 fits into `maxBytes`; a
// character is never split.
juce::String cutToUtf8Bytes(const juce::String& text, int maxBytes);

// The form a name takes in the block: cut to at most 63 bytes of UTF-8.
// Compare names in this form.
juce::String toStoredName(const juce::String& name);

// What a reader does when the counter moved while it copied (or stayed odd).
enum class TornName
{
    keepCopy,   // use the copy anyway (lists, uniqueness checks, display)
    readAsEmpty // treat it as no name (a gate adopting its own name)
};

juce::String readSharedName(const SequencerSlot& slot, TornName torn = TornName::keepCopy);
juce::String readSharedName(const GateEntry& entry, TornName torn = TornName::keepCopy);

// Stores the name's stored form, zero-filled, inside one counter bracket.
void writeSharedName(SequencerSlot& slot, const juce::String& name);
void writeSharedName(GateEntry& entry, const juce::String& name);
