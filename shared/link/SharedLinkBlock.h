/*
 * Lays the block out as a 256-byte header, sixteen sequencer slots of 17664 bytes, sixty-four gate
 * entries of 192 bytes and a trailing live-sequencer count padded by 60 bytes. Every field has a
 * fixed-width type, and explicit reserved arrays fill each gap that alignment would otherwise
 * leave, so the asserted offsets are exactly what the declarations give. Gate entries point at a
 * slot and one of its rows by index. Per-step and per-row arrays are sized by the constants at the
 * top. A new field has to take its bytes from a reserved array in the same struct, so that no
 * later offset moves.
 */
#pragma once

// Byte layout of the shared-memory block that every sequencer and gate of one
// host process maps. The block is a wire format between separately built
// modules: offsets, widths and defaults are fixed, and every struct below is
// checked against them at compile time. Nothing here may depend on JUCE.

#include <cstddef>
#include <cstdint>

inline constexpr std::uint32_t kLinkMagic = 0x43564e53u;
inline constexpr std::uint32_t kLinkLayoutVersion = 39;
// The size is the header, the slots, the gates and the tail: 256 + 16 × 17664 + 64 × 192 + 4 + 60
// = 295232.
inline constexpr std::size_t kSharedBlockSize = 295232; // 0x48140
// A negative value can never be a count of users, so it marks a given-up block without needing a
// separate flag.
inline constexpr std::int32_t kBlockGivenUp = -1;       // userCount of a block no one may join

inline constexpr int kNumSequencerSlots = 16;
inline constexpr int kNumGateEntries = 64;
// Sizes every per-step array: the three step-value arrays, the three override lanes and the two
// reserved float arrays of a slot.
inline constexpr int kMaxSteps = 128;
inline constexpr int kMaxRows = 64;
// Arrays indexed by row value hold 65 entries, one more than kMaxRows. Two 65-byte arrays leave
// RandomizerSnapshot at an odd offset, which is why it needs reserved682.
inline constexpr int kNumRowValues = 65; // 0 = silence, 1..64 = row index + 1
inline constexpr int kMaxShapePoints = 16;
// Slot names sit at offset 1604 of a slot and gate names at offset 68 of a gate entry, 64 bytes
// each.
inline constexpr int kNameBytes = 64; // 63 bytes of UTF-8 plus a terminating zero

// Indices read from the block (or handed in by callers) are untrusted: every
// one is checked before it indexes a slot, an entry or a row.
constexpr bool isSlotIndex(int index) noexcept { return index >= 0 && index < kNumSequencerSlots; }
constexpr bool isGateIndex(int index) noexcept { return index >= 0 && index < kNumGateEntries; }
constexpr bool isRowIndex(int index) noexcept { return index >= 0 && index < kMaxRows; }

// Stored in the one-byte mode field of each StepOverride, so these numbers are wire values. A byte
// read from the block may hold any of 0..255, not only these four.
enum class StepOverrideMode : std::uint8_t
{
    Generated = 0,
    Fixed = 1,
    AvoidRow = 2,
    FixedForCycle = 3
};

// A lane's mini-loop word: bits 0-7 start step, bits 8-15 length in steps,
// bit 16 active, the rest zero.
inline constexpr std::uint32_t kLoopWordActiveBit = 1u << 16;

struct LoopWordFields
{
    int start;
    int length;
    bool active;
};

// Takes each field by mask and shift. For 0x00010804, the low byte gives start 4, the next byte
// gives length 8, and bit 16 gives active. Bits above 16 are ignored. Start and length can reach
// 255, beyond kMaxSteps, so they must still be checked against a lane's step count before
// indexing.
constexpr LoopWordFields decodeLoopWord(std::uint32_t word) noexcept
{
    return { static_cast<int>(word & 0xffu), static_cast<int>((word >> 8) & 0xffu), (word & kLoopWordActiveBit) != 0 };
}

// pointCount is a plain int32 from the block, while each of the four arrays holds 16 floats of 64
// bytes. A count below 0 or above 16 does not describe valid points.
struct EnvelopeShape
{
    std::int32_t enabled;
    std::int32_t pointCount;
    float x[kMaxShapePoints];
    float y[kMaxShapePoints];
    float curve[kMaxShapePoints];
    float tension[kMaxShapePoints];
};

// Two seed-flag bytes at 12 and 13 need reserved14 to bring gateBias to 16. The 65-entry float
// arrays then run 32 to 292 to 552, and the byte arrays 552 to 617 to 682. reserved682 pads to 684
// so rowList is 4-byte aligned; rowList ends at 944, where rowListCount begins.
struct RandomizerSnapshot
{
    std::uint32_t rowSeed;
    std::uint32_t gateSeed;
    std::uint32_t volumeSeed;
    std::uint8_t allowRepeats;
    std::uint8_t includeSilence;
    std::uint8_t reserved14[2];
    float gateBias;
    float gateSpread;
    float volumeBias;
    float volumeSpread;
    float rowProbability[kNumRowValues];
    float repeatProbability[kNumRowValues];
    std::uint8_t rowLocked[kNumRowValues];
    std::uint8_t rowExcluded[kNumRowValues];
    std::uint8_t reserved682[2];
    std::int32_t rowList[kNumRowValues];
    // A count read from the block; rowList itself never holds more than 65 entries.
    std::int32_t rowListCount;
};

// Three parallel arrays of 128 four-byte values, 512 bytes each. Step i has its row, gate length
// and volume at index i of each array.
struct StepValuesBlock
{
    std::int32_t rowValue[kMaxSteps];
    float gateLength[kMaxSteps];
    float volume[kMaxSteps];
    std::int32_t changeCount;
};

// reserved1 pads the one-byte mode so the five four-byte fields start at 4 and the record is 24
// bytes. All five are present whatever the mode.
struct StepOverride
{
    std::uint8_t mode; // StepOverrideMode
    std::uint8_t reserved1[3];
    std::int32_t cycle;
    std::int32_t row;
    float gate;
    float volume;
    std::int32_t avoidedRow;
};

// Three lanes of 128 overrides, 3072 bytes each. For example, step s of the gate lane lies at 3072
// + 24 × s, and changeCount follows at 9216.
struct StepOverrideBlock
{
    StepOverride rowLane[kMaxSteps];
    StepOverride gateLane[kMaxSteps];
    StepOverride volumeLane[kMaxSteps];
    std::int32_t changeCount;
};

// Sixteen bytes of fields padded to 64, so the 64 row records of a slot take 4096 bytes.
struct SlotRowRecord
{
    float gain;
    std::int32_t muted;
    std::int32_t hasGate;
    std::int32_t excluded;
    std::uint8_t reserved16[48];
};

// The number in each reserved field's name is its byte offset within the slot. For example,
// reserved1172 fills from the end of releaseSteps at 1172 up to shapeCounter at 1216.
struct alignas(8) SequencerSlot
{
    std::int32_t inUse;
    std::uint8_t reserved4[4];
    // reserved4 pads inUse so both 64-bit halves of the identity land on 8-byte boundaries, at 8
    // and 16.
    std::uint64_t sequencerIdLow;
    std::uint64_t sequencerIdHigh;
    std::int32_t epoch;
    std::int32_t rowCapacity;
    std::int32_t numSteps;
    std::uint8_t reserved36[4];
    // reserved36 pads numSteps so the two doubles start on an 8-byte boundary at 40.
    double stepLengthBeats;
    double patternLengthBeats;
    std::int32_t numGateSteps;
    std::int32_t numVolumeSteps;
    std::int32_t legatoMode;
    float volumeSmoothingSeconds;
    // Fills 72 to 128, so the two reserved per-step float arrays occupy 128 to 640 and 640 to
    // 1152.
    std::uint8_t reserved72[56];
    float reservedOnes128[kMaxSteps];
    float reservedOnes640[kMaxSteps];
    float stepFadeIn;
    float stepFadeOut;
    float stepFadeInCurve;
    float stepFadeOutCurve;
    float releaseSteps;
    std::uint8_t reserved1172[44];
    // Each counter word here, and those for the name, snapshot, values and overrides, sits
    // directly before the record it is named for.
    std::uint32_t shapeCounter;
    EnvelopeShape envelopeShape;
    std::int32_t shapeRevision;
    std::uint8_t reserved1488[48];
    float gateRangeMin;
    float gateRangeMax;
    float volumeRangeMin;
    float volumeRangeMax;
    std::int32_t minFadeSamples;
    std::int32_t bypassAllSends;
    std::uint32_t rowLoopWord;
    std::uint32_t gateLoopWord;
    std::uint32_t volumeLoopWord;
    std::int32_t reservedMinusOne1572;
    std::int32_t reservedMinusOne1576;
    std::int32_t currentCycle;
    std::uint8_t reserved1584[4];
    std::uint32_t colour;
    std::uint8_t reserved1592[8];
    std::uint32_t nameCounter;
    char name[kNameBytes];
    std::uint8_t reserved1668[60];
    std::uint32_t snapshotCounter;
    RandomizerSnapshot randomizer;
    // Three one-byte flags at 2680 to 2682. reserved2683 pads them to 2688 for valuesCounter.
    std::uint8_t perCycleRows;
    std::uint8_t perCycleGates;
    std::uint8_t perCycleVolumes;
    std::uint8_t reserved2683[5];
    std::uint32_t valuesCounter;
    StepValuesBlock stepValues;
    std::uint8_t reserved4232[56];
    std::uint32_t overridesCounter;
    StepOverrideBlock stepOverrides;
    std::uint8_t reserved13512[56];
    // Sixty-four records of 64 bytes from 13568 end at 17664, the slot's size. That size is a
    // multiple of the slot's 8-byte alignment, so an array of slots has no gaps.
    SlotRowRecord rows[kMaxRows];
};

// reserved36 pads the fields to 64, so nameCounter and name sit at 64 and 68. reserved132 brings
// the entry to 192 bytes, so gate i begins at 282880 + 192 × i in the block.
struct alignas(8) GateEntry
{
    std::int32_t inUse;
    std::uint8_t reserved4[4];
    std::uint64_t instanceIdLow;
    std::uint64_t instanceIdHigh;
    std::int32_t slotIndex;
    std::int32_t rowIndex;
    std::int32_t reservedOne32;
    std::uint8_t reserved36[28];
    std::uint32_t nameCounter;
    char name[kNameBytes];
    std::uint8_t reserved132[60];
};

// Reserved header words that no reader of the published layout interprets.
// The cross-module writer lock lives in the first 8 of the 96 reserved bytes
// at 32 (owner token at 32, recursion depth at 36); the count of the block's
// users follows at 40.
struct alignas(8) SharedLinkBlock
{
    std::uint32_t magic;
    std::uint32_t version;
    std::uint32_t ready;
    // Pads the three header words to 16 so processStamp is 8-byte aligned.
    std::uint8_t reserved12[4];
    std::uint64_t processStamp;
    std::int32_t preferredTargetSlot;
    std::int32_t claimedGateCount;
    std::uint32_t writerLockOwner;
    std::uint32_t writerLockDepth;
    // Instances of every module of the process that use the block, from
    // their construction to their destruction; kBlockGivenUp once the last
    // one has gone and the block's name is being removed (SharedBlockUser).
    std::int32_t userCount;
    // Fills 44 to 128, where the transport record begins.
    std::uint8_t reserved44[84];
    // Reserved transport record, written at initialisation only.
    std::int64_t transportReserved0;
    double transportReserved1;
    double transportReservedTempo;
    std::int32_t transportReserved3;
    std::int32_t transportReservedSampleRate;
    std::int32_t lastAssignedSlot;
    // Pads the header from 164 to 256, where slot 0 begins; slot i starts at 256 + 17664 × i.
    std::uint8_t reserved164[92];
    SequencerSlot slots[kNumSequencerSlots];
    GateEntry gates[kNumGateEntries];
    // Follows the last gate entry at 295168. reserved295172 fills the remaining 60 bytes up to
    // kSharedBlockSize.
    std::int32_t liveSequencerCount;
    std::uint8_t reserved295172[60];
};

// ---- layout checks ---------------------------------------------------------

static_assert(sizeof(EnvelopeShape) == 264);
// These offsets repeat what the declarations yield, so reordering a field or changing its type
// stops the build here instead of silently moving the wire format.
static_assert(offsetof(EnvelopeShape, enabled) == 0);
static_assert(offsetof(EnvelopeShape, pointCount) == 4);
static_assert(offsetof(EnvelopeShape, x) == 8);
static_assert(offsetof(EnvelopeShape, y) == 72);
static_assert(offsetof(EnvelopeShape, curve) == 136);
static_assert(offsetof(EnvelopeShape, tension) == 200);

static_assert(sizeof(RandomizerSnapshot) == 948);
static_assert(offsetof(RandomizerSnapshot, rowSeed) == 0);
static_assert(offsetof(RandomizerSnapshot, gateSeed) == 4);
static_assert(offsetof(RandomizerSnapshot, volumeSeed) == 8);
static_assert(offsetof(RandomizerSnapshot, allowRepeats) == 12);
static_assert(offsetof(RandomizerSnapshot, includeSilence) == 13);
static_assert(offsetof(RandomizerSnapshot, gateBias) == 16);
static_assert(offsetof(RandomizerSnapshot, gateSpread) == 20);
static_assert(offsetof(RandomizerSnapshot, volumeBias) == 24);
static_assert(offsetof(RandomizerSnapshot, volumeSpread) == 28);
static_assert(offsetof(RandomizerSnapshot, rowProbability) == 32);
static_assert(offsetof(RandomizerSnapshot, repeatProbability) == 292);
static_assert(offsetof(RandomizerSnapshot, rowLocked) == 552);
static_assert(offsetof(RandomizerSnapshot, rowExcluded) == 617);
static_assert(offsetof(RandomizerSnapshot, rowList) == 684);
static_assert(offsetof(RandomizerSnapshot, rowListCount) == 944);

static_assert(sizeof(StepValuesBlock) == 1540);
static_assert(offsetof(StepValuesBlock, rowValue) == 0);
static_assert(offsetof(StepValuesBlock, gateLength) == 512);
static_assert(offsetof(StepValuesBlock, volume) == 1024);
static_assert(offsetof(StepValuesBlock, changeCount) == 1536);

static_assert(sizeof(StepOverride) == 24);
static_assert(offsetof(StepOverride, mode) == 0);
static_assert(offsetof(StepOverride, cycle) == 4);
static_assert(offsetof(StepOverride, row) == 8);
static_assert(offsetof(StepOverride, gate) == 12);
static_assert(offsetof(StepOverride, volume) == 16);
static_assert(offsetof(StepOverride, avoidedRow) == 20);

static_assert(sizeof(StepOverrideBlock) == 9220);
static_assert(offsetof(StepOverrideBlock, rowLane) == 0);
static_assert(offsetof(StepOverrideBlock, gateLane) == 3072);
static_assert(offsetof(StepOverrideBlock, volumeLane) == 6144);
static_assert(offsetof(StepOverrideBlock, changeCount) == 9216);

static_assert(sizeof(SlotRowRecord) == 64);
static_assert(offsetof(SlotRowRecord, gain) == 0);
static_assert(offsetof(SlotRowRecord, muted) == 4);
static_assert(offsetof(SlotRowRecord, hasGate) == 8);
static_assert(offsetof(SlotRowRecord, excluded) == 12);

// 13568 for everything before rows, plus 64 × 64 for the rows.
static_assert(sizeof(SequencerSlot) == 17664);
static_assert(offsetof(SequencerSlot, inUse) == 0);
static_assert(offsetof(SequencerSlot, sequencerIdLow) == 8);
static_assert(offsetof(SequencerSlot, sequencerIdHigh) == 16);
static_assert(offsetof(SequencerSlot, epoch) == 24);
static_assert(offsetof(SequencerSlot, rowCapacity) == 28);
static_assert(offsetof(SequencerSlot, numSteps) == 32);
static_assert(offsetof(SequencerSlot, stepLengthBeats) == 40);
static_assert(offsetof(SequencerSlot, patternLengthBeats) == 48);
static_assert(offsetof(SequencerSlot, numGateSteps) == 56);
static_assert(offsetof(SequencerSlot, numVolumeSteps) == 60);
static_assert(offsetof(SequencerSlot, legatoMode) == 64);
static_assert(offsetof(SequencerSlot, volumeSmoothingSeconds) == 68);
static_assert(offsetof(SequencerSlot, reservedOnes128) == 128);
static_assert(offsetof(SequencerSlot, reservedOnes640) == 640);
static_assert(offsetof(SequencerSlot, stepFadeIn) == 1152);
static_assert(offsetof(SequencerSlot, stepFadeOut) == 1156);
static_assert(offsetof(SequencerSlot, stepFadeInCurve) == 1160);
static_assert(offsetof(SequencerSlot, stepFadeOutCurve) == 1164);
static_assert(offsetof(SequencerSlot, releaseSteps) == 1168);
static_assert(offsetof(SequencerSlot, shapeCounter) == 1216);
static_assert(offsetof(SequencerSlot, envelopeShape) == 1220);
static_assert(offsetof(SequencerSlot, shapeRevision) == 1484);
static_assert(offsetof(SequencerSlot, gateRangeMin) == 1536);
static_assert(offsetof(SequencerSlot, gateRangeMax) == 1540);
static_assert(offsetof(SequencerSlot, volumeRangeMin) == 1544);
static_assert(offsetof(SequencerSlot, volumeRangeMax) == 1548);
static_assert(offsetof(SequencerSlot, minFadeSamples) == 1552);
static_assert(offsetof(SequencerSlot, bypassAllSends) == 1556);
static_assert(offsetof(SequencerSlot, rowLoopWord) == 1560);
static_assert(offsetof(SequencerSlot, gateLoopWord) == 1564);
static_assert(offsetof(SequencerSlot, volumeLoopWord) == 1568);
static_assert(offsetof(SequencerSlot, reservedMinusOne1572) == 1572);
static_assert(offsetof(SequencerSlot, reservedMinusOne1576) == 1576);
static_assert(offsetof(SequencerSlot, currentCycle) == 1580);
static_assert(offsetof(SequencerSlot, colour) == 1588);
static_assert(offsetof(SequencerSlot, nameCounter) == 1600);
static_assert(offsetof(SequencerSlot, name) == 1604);
static_assert(offsetof(SequencerSlot, snapshotCounter) == 1728);
static_assert(offsetof(SequencerSlot, randomizer) == 1732);
static_assert(offsetof(SequencerSlot, perCycleRows) == 2680);
static_assert(offsetof(SequencerSlot, perCycleGates) == 2681);
static_assert(offsetof(SequencerSlot, perCycleVolumes) == 2682);
static_assert(offsetof(SequencerSlot, valuesCounter) == 2688);
static_assert(offsetof(SequencerSlot, stepValues) == 2692);
static_assert(offsetof(SequencerSlot, overridesCounter) == 4288);
static_assert(offsetof(SequencerSlot, stepOverrides) == 4292);
static_assert(offsetof(SequencerSlot, rows) == 13568);

static_assert(sizeof(GateEntry) == 192);
static_assert(offsetof(GateEntry, inUse) == 0);
static_assert(offsetof(GateEntry, instanceIdLow) == 8);
static_assert(offsetof(GateEntry, instanceIdHigh) == 16);
static_assert(offsetof(GateEntry, slotIndex) == 24);
static_assert(offsetof(GateEntry, rowIndex) == 28);
static_assert(offsetof(GateEntry, reservedOne32) == 32);
static_assert(offsetof(GateEntry, nameCounter) == 64);
static_assert(offsetof(GateEntry, name) == 68);

// A change to any nested struct's size shows up in this check as well as in that struct's own.
static_assert(sizeof(SharedLinkBlock) == kSharedBlockSize);
static_assert(offsetof(SharedLinkBlock, magic) == 0);
static_assert(offsetof(SharedLinkBlock, version) == 4);
static_assert(offsetof(SharedLinkBlock, ready) == 8);
static_assert(offsetof(SharedLinkBlock, processStamp) == 16);
static_assert(offsetof(SharedLinkBlock, preferredTargetSlot) == 24);
static_assert(offsetof(SharedLinkBlock, claimedGateCount) == 28);
static_assert(offsetof(SharedLinkBlock, writerLockOwner) == 32);
static_assert(offsetof(SharedLinkBlock, writerLockDepth) == 36);
static_assert(offsetof(SharedLinkBlock, userCount) == 40);
static_assert(offsetof(SharedLinkBlock, transportReserved0) == 128);
static_assert(offsetof(SharedLinkBlock, transportReserved1) == 136);
static_assert(offsetof(SharedLinkBlock, transportReservedTempo) == 144);
static_assert(offsetof(SharedLinkBlock, transportReserved3) == 152);
static_assert(offsetof(SharedLinkBlock, transportReservedSampleRate) == 156);
static_assert(offsetof(SharedLinkBlock, lastAssignedSlot) == 160);
static_assert(offsetof(SharedLinkBlock, slots) == 256);
// 256 + 16 × 17664 = 282880.
static_assert(offsetof(SharedLinkBlock, gates) == 282880);
// 282880 + 64 × 192 = 295168.
static_assert(offsetof(SharedLinkBlock, liveSequencerCount) == 295168);
