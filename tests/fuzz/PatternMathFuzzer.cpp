// The pattern math over randomiser settings, step settings and envelope
// texts whose bytes are anything: rows stay row values, step values stay
// within 0..1, and an envelope shape's text, read back, gives that same text
// again. Undefined behaviour anywhere is a finding of the sanitizers.

#include "shared/pattern/PatternMath.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
[[noreturn]] void finding(const char* what)
{
    std::fprintf(stderr, "finding: %s\n", what);
    std::abort();
}

void requireRows(const std::int32_t (&rows)[kMaxSteps])
{
    for (const auto row : rows)
        if (row < 0 || row > kMaxRows)
            finding("a row value outside 0..64");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const auto cycle = input.ConsumeIntegral<std::int32_t>();
    const auto step = input.ConsumeIntegralInRange<std::int32_t>(-2, kMaxSteps + 1);

    switch (input.ConsumeIntegralInRange(0, 2))
    {
    case 0:
    {
        RandomizerSnapshot snapshot;
        const auto bytes = input.ConsumeBytes<std::uint8_t>(sizeof(snapshot));
        std::memset(&snapshot, 0, sizeof(snapshot));
        if (! bytes.empty())
            std::memcpy(&snapshot, bytes.data(), bytes.size());

        std::int32_t rows[kMaxSteps];
        generateRowPattern(snapshot, cycle, rows);
        requireRows(rows);
        generateRowPatternWithoutExcluded(snapshot, cycle, rows);
        requireRows(rows);
        const auto other = pickOtherRow(snapshot, cycle, step, input.ConsumeIntegralInRange(-1, 66));
        if (other < 0 || other > kMaxRows)
            finding("pickOtherRow gave no row value");
        break;
    }
    case 1:
    {
        float setting[2]; // bias and spread as a slot may hold them: NaN and infinities included
        for (auto& f : setting)
        {
            const auto bits = input.ConsumeIntegral<std::uint32_t>();
            std::memcpy(&f, &bits, sizeof(f));
        }
        const auto value = randomStepValue(input.ConsumeIntegral<std::uint32_t>(), cycle, step, setting[0], setting[1]);
        if (! (value >= 0.0f && value <= 1.0f))
            finding("a step value outside 0..1");

        // Within its domain (shapes of 1 or more, uniform values in 0..1),
        // including the edges that hashed draws never give.
        const float alpha = input.ConsumeFloatingPointInRange(1.0f, 1.0e6f);
        const float beta = input.ConsumeFloatingPointInRange(1.0f, 1.0e6f);
        float u[4];
        for (auto& v : u)
            v = input.ConsumeProbability<float>();
        const auto sample = sampleBeta(alpha, beta, u[0], u[1], u[2], u[3]);
        if (! (sample >= 0.0f && sample <= 1.0f))
            finding("a Beta sample outside 0..1");
        break;
    }
    default:
    {
        const auto text = input.ConsumeRemainingBytesAsString();
        EnvelopeShape shape;
        std::memset(&shape, 0, sizeof(shape));
        if (! parseEnvelopeShape(text.c_str(), shape))
            break;

        const auto written = formatEnvelopeShape(shape);
        EnvelopeShape again;
        if (! parseEnvelopeShape(written.text, again))
            finding("a written envelope text does not parse");
        if (std::strcmp(formatEnvelopeShape(again).text, written.text) != 0)
            finding("an envelope text read back writes differently");
        break;
    }
    }
    return 0;
}
