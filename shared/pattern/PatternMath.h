#pragma once

// The pattern math that the sequencer and every gate evaluate: every random
// value is the triple32 hash of seed, cycle, step and draw number, computed in
// single precision in one fixed order, so all instances produce bit-identical
// patterns without exchanging them. Pure functions: no globals, no locks, no
// allocation (apart from the model's RowRandomizerInput row list); safe on an
// audio thread.

#include "shared/link/SharedLinkBlock.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// What the sequencer model hands to its own weighted row choice.
struct RowRandomizerInput
{
    std::uint32_t rowSeed = 0;
    std::uint8_t allowRepeats = 0;
    std::uint8_t includeSilence = 0;
    float rowProbability[kNumRowValues] {};
    float repeatProbability[kNumRowValues] {};
    std::uint8_t rowLocked[kNumRowValues] {};
    std::uint8_t rowExcluded[kNumRowValues] {};
    std::vector<int> rowList;
    // Per step: a row value of 1 or more keeps that row; 0 leaves the step to the draw.
    std::int32_t fixedRows[kMaxSteps] {};
};

std::uint32_t triple32(std::uint32_t x) noexcept;
float uniformFromHash(std::uint32_t h) noexcept;
std::uint32_t drawKey(std::uint32_t seed, std::int32_t cycle, std::int32_t step, std::uint32_t draw) noexcept;

void generateRowPattern(const RandomizerSnapshot& snapshot, std::int32_t cycle,
                        std::int32_t (&rows)[kMaxSteps]) noexcept;
void generateRowPatternWithoutExcluded(const RandomizerSnapshot& snapshot, std::int32_t cycle,
                                       std::int32_t (&rows)[kMaxSteps]) noexcept;
// Steps from..to-1 of the same two patterns, where `rows` already holds steps
// 0..from-1 of them: a pattern built in pieces is exactly the pattern built
// whole, so a reader builds only the steps its lane can play.
void continueRowPattern(const RandomizerSnapshot& snapshot, std::int32_t cycle, std::int32_t (&rows)[kMaxSteps],
                        int from, int to) noexcept;
void continueRowPatternWithoutExcluded(const RandomizerSnapshot& snapshot, std::int32_t cycle,
                                       std::int32_t (&rows)[kMaxSteps], int from, int to) noexcept;
void randomizeRowSteps(const RowRandomizerInput& input, std::int32_t cycle, std::int32_t (&rows)[kMaxSteps]) noexcept;

// A row value other than `avoided`, every candidate equally likely; 0 when none
// qualifies (so 0 even when silence was the avoided value and no row can replace it).
std::int32_t pickOtherRow(const RandomizerSnapshot& snapshot, std::int32_t cycle, std::int32_t step,
                          std::int32_t avoided) noexcept;

// A Beta-distributed value in 0..1 centred on `bias`; 1.0 for a step outside 0..127.
float randomStepValue(std::uint32_t seed, std::int32_t cycle, std::int32_t step, float bias, float spread) noexcept;
float sampleBeta(float alpha, float beta, float u0, float u1, float u2, float u3) noexcept;

void normaliseEnvelopeShape(EnvelopeShape& shape) noexcept;
void clearEnvelopeShape(EnvelopeShape& shape) noexcept;

// Parses the text form; `out` is written only on success.
bool parseEnvelopeShape(const char* text, EnvelopeShape& out) noexcept;

// The text form under the state key "envelopeShape".
inline constexpr std::size_t kEnvelopeTextBufferSize = 1024;
struct EnvelopeShapeText
{
    char text[kEnvelopeTextBufferSize];
};
EnvelopeShapeText formatEnvelopeShape(const EnvelopeShape& shape) noexcept;
