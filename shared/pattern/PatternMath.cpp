#include "PatternMath.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>

// Float arithmetic rounds to float at every step (SSE registers, not the x87
// stack), so every build computes the same patterns.
static_assert(FLT_EVAL_METHOD == 0, "float expressions must be evaluated in float");

namespace
{
constexpr std::uint32_t kCycleMultiplier = 0x9E3779B9u;
constexpr std::uint32_t kStepMultiplier = 0x7A143589u;
constexpr std::uint32_t kDrawMultiplier = 0xC2B2AE3Du;

constexpr std::uint32_t kRowDraw = 0;
constexpr std::uint32_t kRowTargetDraw = 1;
constexpr std::uint32_t kOtherRowDraw = 2;

float draw(std::uint32_t seed, std::int32_t cycle, std::int32_t step, std::uint32_t d) noexcept
{
    return uniformFromHash(triple32(drawKey(seed, cycle, step, d)));
}

bool isRowValue(std::int32_t r) noexcept { return r >= 0 && r < kNumRowValues; }

// Weights come from shared memory too: a value that is not finite counts as 0,
// so it can neither win every draw nor poison the sum.
float usableWeight(float p) noexcept { return std::isfinite(p) ? p : 0.0f; }

// The rules of one weighted row choice. The snapshot's two pattern functions
// and the model's variant differ only in these switches.
struct RowChoiceRules
{
    std::uint32_t seed = 0;
    bool allowRepeats = false;
    bool includeSilence = false;
    const float* rowProbability = nullptr;
    const float* repeatProbability = nullptr;
    const std::uint8_t* rowLocked = nullptr;
    const std::uint8_t* rowExcluded = nullptr;
    const std::int32_t* rowList = nullptr;
    int rowListCount = 0; // already limited to 0..kNumRowValues
    bool silenceCanBeLocked = false;
    bool skipExcluded = false;
    bool excludedSilence = true; // whether entry 0 of rowExcluded is consulted
    bool firstWhenNoneReached = false;
    const std::int32_t* fixedRows = nullptr;
};

std::int32_t chooseRow(const RowChoiceRules& rules, std::int32_t cycle, std::int32_t step, std::int32_t prev) noexcept
{
    const float u1 = draw(rules.seed, cycle, step, kRowDraw);
    const float u2 = draw(rules.seed, cycle, step, kRowTargetDraw);

    // At most one candidate per list entry, and the list holds at most 65.
    float weights[kNumRowValues];
    std::int32_t values[kNumRowValues];
    int count = 0;

    for (int i = 0; i < rules.rowListCount; ++i)
    {
        const std::int32_t r = rules.rowList[i];
        if (! isRowValue(r))
            continue;
        if (r == 0 && ! rules.includeSilence)
            continue;
        if ((r >= 1 || rules.silenceCanBeLocked) && rules.rowLocked[r] != 0)
            continue;
        if (rules.skipExcluded && (r >= 1 || rules.excludedSilence) && rules.rowExcluded[r] != 0)
            continue;

        const float p = usableWeight(rules.rowProbability[r]);
        if (p <= 0.0f)
            continue;

        float weight = p;
        if (r == prev)
        {
            const float rp = usableWeight(rules.repeatProbability[r]);
            if (! rules.allowRepeats || ! (u1 <= rp))
                continue;
            weight = (rp * 9.0f + 1.0f) * p;
        }

        weights[count] = weight;
        values[count] = r;
        ++count;
    }

    if (count == 0)
        return 0;

    float sum = 0.0f;
    for (int i = 0; i < count; ++i)
        sum += weights[i];

    if (sum > 0.0f)
    {
        const float target = u2 * sum;
        float total = 0.0f;
        for (int i = 0; i < count; ++i)
        {
            total += weights[i];
            if (total >= target)
                return values[i];
        }
        return rules.firstWhenNoneReached ? values[0] : values[count - 1];
    }

    const int index = std::min(static_cast<int>(static_cast<float>(count) * u2), count - 1);
    return values[index];
}

// Steps from..to-1; steps 0..from-1 are already in `rows`. Each step's draw
// depends only on the row chosen at the step before it, so a pattern built in
// pieces is the pattern built whole.
void choosePattern(const RowChoiceRules& rules, std::int32_t cycle, std::int32_t (&rows)[kMaxSteps], int from = 0,
                   int to = kMaxSteps) noexcept
{
    from = std::clamp(from, 0, kMaxSteps);
    to = std::clamp(to, from, kMaxSteps);
    std::int32_t prev = from > 0 ? rows[from - 1] : -1;
    for (std::int32_t step = from; step < to; ++step)
    {
        const std::int32_t fixed = rules.fixedRows != nullptr ? rules.fixedRows[step] : 0;
        rows[step] = (fixed >= 1 && fixed <= kMaxRows) ? fixed : chooseRow(rules, cycle, step, prev);
        prev = rows[step];
    }
}

int usableListCount(std::int32_t count) noexcept { return std::clamp<std::int32_t>(count, 0, kNumRowValues); }

RowChoiceRules snapshotRules(const RandomizerSnapshot& snapshot, bool skipExcluded) noexcept
{
    RowChoiceRules rules;
    rules.seed = snapshot.rowSeed;
    rules.allowRepeats = snapshot.allowRepeats != 0;
    rules.includeSilence = snapshot.includeSilence != 0;
    rules.rowProbability = snapshot.rowProbability;
    rules.repeatProbability = snapshot.repeatProbability;
    rules.rowLocked = snapshot.rowLocked;
    rules.rowExcluded = snapshot.rowExcluded;
    rules.rowList = snapshot.rowList;
    rules.rowListCount = usableListCount(snapshot.rowListCount);
    rules.skipExcluded = skipExcluded;
    return rules;
}

float finiteOr(float value, float fallback) noexcept { return std::isfinite(value) ? value : fallback; }

// ---- envelope text ---------------------------------------------------------

constexpr float kShapeTextScale = 100000.0f;

bool isCSpace(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A base-10 integer as strtol reads one (leading white space and a sign
// allowed, saturating on overflow), without touching errno or the locale.
bool readInteger(const char*& p, long& value) noexcept
{
    const char* s = p;
    while (isCSpace(*s))
        ++s;

    bool negative = false;
    if (*s == '+' || *s == '-')
        negative = *s++ == '-';

    if (*s < '0' || *s > '9')
        return false;

    unsigned long magnitude = 0;
    const unsigned long limit = negative ? static_cast<unsigned long>(LONG_MAX) + 1ul : LONG_MAX;
    for (; *s >= '0' && *s <= '9'; ++s)
    {
        const auto digit = static_cast<unsigned long>(*s - '0');
        magnitude = magnitude > (limit - digit) / 10ul ? limit : magnitude * 10ul + digit;
    }

    value = negative
        ? (magnitude == static_cast<unsigned long>(LONG_MAX) + 1ul ? LONG_MIN : -static_cast<long>(magnitude))
        : static_cast<long>(magnitude);
    p = s;
    return true;
}

float shapeValueFromText(long value) noexcept { return static_cast<float>(value) / kShapeTextScale; }

// Value x 100000, halves away from zero; out-of-range values are held at the
// ends of the int range rather than left undefined.
int shapeValueToText(float value) noexcept
{
    if (std::isnan(value))
        return 0;
    const float scaled = std::round(value * kShapeTextScale);
    if (scaled >= 2147483648.0f)
        return INT_MAX;
    if (scaled < -2147483648.0f)
        return INT_MIN;
    return static_cast<int>(scaled);
}

class TextWriter
{
public:
    explicit TextWriter(EnvelopeShapeText& out) noexcept : buffer(out.text) { buffer[0] = '\0'; }

    // False (and nothing written) when the text would not fit with its terminator.
    bool append(const char* text, std::size_t length) noexcept
    {
        if (used + length >= kEnvelopeTextBufferSize)
            return false;
        std::memcpy(buffer + used, text, length);
        used += length;
        buffer[used] = '\0';
        return true;
    }

    bool appendInt(int value) noexcept
    {
        char digits[12];
        std::size_t n = 0;
        auto magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
        do
        {
            digits[sizeof(digits) - 1 - n++] = static_cast<char>('0' + magnitude % 10u);
            magnitude /= 10u;
        } while (magnitude != 0);
        if (value < 0)
            digits[sizeof(digits) - 1 - n++] = '-';
        return append(digits + sizeof(digits) - n, n);
    }

private:
    char* buffer;
    std::size_t used = 0;
};
} // namespace

std::uint32_t triple32(std::uint32_t x) noexcept
{
    x ^= x >> 17;
    x *= 0xED5AD4BBu;
    x ^= x >> 11;
    x *= 0xAC4C1B51u;
    x ^= x >> 15;
    x *= 0x31848BABu;
    x ^= x >> 14;
    return x;
}

float uniformFromHash(std::uint32_t h) noexcept { return static_cast<float>(h & 0xFFFFFFu) * 0x1p-24f; }

std::uint32_t drawKey(std::uint32_t seed, std::int32_t cycle, std::int32_t step, std::uint32_t d) noexcept
{
    return seed + static_cast<std::uint32_t>(cycle) * kCycleMultiplier
        - static_cast<std::uint32_t>(step) * kStepMultiplier + d * kDrawMultiplier;
}

void generateRowPattern(const RandomizerSnapshot& snapshot, std::int32_t cycle,
                        std::int32_t (&rows)[kMaxSteps]) noexcept
{
    choosePattern(snapshotRules(snapshot, false), cycle, rows);
}

void generateRowPatternWithoutExcluded(const RandomizerSnapshot& snapshot, std::int32_t cycle,
                                       std::int32_t (&rows)[kMaxSteps]) noexcept
{
    choosePattern(snapshotRules(snapshot, true), cycle, rows);
}

void continueRowPattern(const RandomizerSnapshot& snapshot, std::int32_t cycle, std::int32_t (&rows)[kMaxSteps],
                        int from, int to) noexcept
{
    choosePattern(snapshotRules(snapshot, false), cycle, rows, from, to);
}

void continueRowPatternWithoutExcluded(const RandomizerSnapshot& snapshot, std::int32_t cycle,
                                       std::int32_t (&rows)[kMaxSteps], int from, int to) noexcept
{
    choosePattern(snapshotRules(snapshot, true), cycle, rows, from, to);
}

void randomizeRowSteps(const RowRandomizerInput& input, std::int32_t cycle, std::int32_t (&rows)[kMaxSteps]) noexcept
{
    RowChoiceRules rules;
    rules.seed = input.rowSeed;
    rules.allowRepeats = input.allowRepeats != 0;
    rules.includeSilence = input.includeSilence != 0;
    rules.rowProbability = input.rowProbability;
    rules.repeatProbability = input.repeatProbability;
    rules.rowLocked = input.rowLocked;
    rules.rowExcluded = input.rowExcluded;
    rules.rowList = input.rowList.data();
    // The candidate arrays hold 65 entries: a longer list can only repeat values.
    rules.rowListCount = static_cast<int>(std::min<std::size_t>(input.rowList.size(), kNumRowValues));
    rules.silenceCanBeLocked = true;
    rules.skipExcluded = true;
    rules.excludedSilence = false;
    rules.firstWhenNoneReached = true;
    rules.fixedRows = input.fixedRows;
    choosePattern(rules, cycle, rows);
}

std::int32_t pickOtherRow(const RandomizerSnapshot& snapshot, std::int32_t cycle, std::int32_t step,
                          std::int32_t avoided) noexcept
{
    std::int32_t candidates[kNumRowValues];
    int count = 0;

    const int listCount = usableListCount(snapshot.rowListCount);
    for (int i = 0; i < listCount; ++i)
    {
        const std::int32_t r = snapshot.rowList[i];
        if (! isRowValue(r) || r == avoided || snapshot.rowExcluded[r] != 0)
            continue;
        if (r == 0 && snapshot.includeSilence == 0)
            continue;
        if (r >= 1 && snapshot.rowLocked[r] != 0)
            continue;
        if (! (usableWeight(snapshot.rowProbability[r]) > 0.0f))
            continue;
        candidates[count++] = r;
    }

    if (count == 0)
        return 0;

    const float u = draw(snapshot.rowSeed, cycle, step, kOtherRowDraw);
    const int index = std::min(static_cast<int>(u * static_cast<float>(count)), count - 1);
    return candidates[index];
}

float randomStepValue(std::uint32_t seed, std::int32_t cycle, std::int32_t step, float bias, float spread) noexcept
{
    if (static_cast<std::uint32_t>(step) >= static_cast<std::uint32_t>(kMaxSteps))
        return 1.0f;

    // Not-a-number or infinite settings fall back to their defaults, as the
    // snapshot reader does, so every instance agrees on them.
    const float b = std::clamp(finiteOr(bias, 0.5f), 0.0f, 1.0f);
    const float s = std::clamp(finiteOr(spread, 0.0f), 0.0f, 1.0f);
    const float k = s * 18.0f + 2.0f;
    const float alpha = std::max(1.0f, k * b);
    const float beta = std::max(1.0f, (1.0f - b) * k);

    return sampleBeta(alpha, beta, draw(seed, cycle, step, 0), draw(seed, cycle, step, 1), draw(seed, cycle, step, 2),
                      draw(seed, cycle, step, 3));
}

namespace
{
// Every float operation here rounds the same way on every system (SSE,
// no fused multiply-add, no fast-math); the C library's logf and cosf do not:
// they differ between systems in the last bit for many inputs. The sequencer
// and every gate must draw the same values wherever they run, so the
// logarithm and cosine below use basic double operations only and round once
// to float, which gives the correctly rounded result all but never.

// Natural logarithm of a positive, finite x.
float portableLog(float x) noexcept
{
    int exponent = 0;
    double m = std::frexp(static_cast<double>(x), &exponent); // exact; m in [0.5, 1)
    if (m < 0.70710678118654752440)
    {
        m *= 2.0;
        --exponent;
    }
    // log m = 2 atanh s with |s| <= 0.1716; the series to s^23 leaves less
    // than 1e-18 of relative error.
    const double s = (m - 1.0) / (m + 1.0);
    const double s2 = s * s;
    double series = 1.0 / 23.0;
    for (int k = 21; k >= 1; k -= 2)
        series = series * s2 + 1.0 / static_cast<double>(k);
    constexpr double kLn2 = 0.69314718055994530942;
    return static_cast<float>(static_cast<double>(exponent) * kLn2 + 2.0 * s * series);
}

// Cosine of a finite x with |x| < 1000.
float portableCos(float x) noexcept
{
    // x = k pi/2 + r with |r| <= pi/4; pi/2 in two parts, the first with 33
    // significant bits, so k times it is exact.
    constexpr double kPiOver2High = 1.57079632673412561417e+00;
    constexpr double kPiOver2Low = 6.07710050650619224932e-11;
    constexpr double kTwoOverPi = 6.36619772367581382433e-01;
    const double a = static_cast<double>(x);
    const double k = std::floor(a * kTwoOverPi + 0.5);
    const double r = (a - k * kPiOver2High) - k * kPiOver2Low;
    const double r2 = r * r;

    // Taylor series to r^16 and r^17: less than 1e-17 left out at pi/4.
    const double cosR = 1.0
        + r2
            * (-1.0 / 2
               + r2
                   * (1.0 / 24
                      + r2
                          * (-1.0 / 720
                             + r2
                                 * (1.0 / 40320
                                    + r2
                                        * (-1.0 / 3628800
                                           + r2
                                               * (1.0 / 479001600
                                                  + r2 * (-1.0 / 87178291200.0 + r2 * (1.0 / 20922789888000.0))))))));
    const double sinR = r
        * (1.0
           + r2
               * (-1.0 / 6
                  + r2
                      * (1.0 / 120
                         + r2
                             * (-1.0 / 5040
                                + r2
                                    * (1.0 / 362880
                                       + r2
                                           * (-1.0 / 39916800
                                              + r2
                                                  * (1.0 / 6227020800.0
                                                     + r2
                                                         * (-1.0 / 1307674368000.0
                                                            + r2 * (1.0 / 355687428096000.0)))))))));

    switch (static_cast<int>(k) & 3)
    {
    case 0: return static_cast<float>(cosR);
    case 1: return static_cast<float>(-sinR);
    case 2: return static_cast<float>(-cosR);
    default: return static_cast<float>(sinR);
    }
}

// Wilson-Hilferty gamma variate from a Box-Muller normal.
float gammaVariate(float shape, float uRadius, float uAngle) noexcept
{
    const float d = 1.0f / (shape * 9.0f);
    const float z = std::sqrt(-2.0f * portableLog(std::max(uRadius, 1e-7f))) * portableCos(uAngle * 6.2831855f);
    const float x = std::max(0.0f, z * std::sqrt(d) + (1.0f - d));
    return ((x * shape) * x) * x;
}
} // namespace

float sampleBeta(float alpha, float beta, float u0, float u1, float u2, float u3) noexcept
{
    const float g1 = gammaVariate(alpha, u0, u1);
    const float g2 = gammaVariate(beta, u2, u3);
    const float sum = g2 + g1;
    if (! (sum > 0.0f))
        return 0.5f;
    return g1 / sum;
}

void clearEnvelopeShape(EnvelopeShape& shape) noexcept { std::memset(&shape, 0, sizeof(shape)); }

void normaliseEnvelopeShape(EnvelopeShape& shape) noexcept
{
    const std::int32_t enabled = shape.enabled != 0 ? 1 : 0;

    if (shape.pointCount < 2 || shape.pointCount > kMaxShapePoints)
    {
        clearEnvelopeShape(shape);
        shape.enabled = enabled;
        shape.pointCount = 4;
        constexpr float kDefaultX[4] = { 0.0f, 0.1f, 0.9f, 1.0f };
        constexpr float kDefaultY[4] = { 0.0f, 1.0f, 1.0f, 0.0f };
        for (int i = 0; i < 4; ++i)
        {
            shape.x[i] = kDefaultX[i];
            shape.y[i] = kDefaultY[i];
        }
        for (float& c : shape.curve)
            c = 0.5f;
        return;
    }

    shape.enabled = enabled;
    float prev = 0.0f;
    for (int i = 0; i < shape.pointCount; ++i)
    {
        const float x = std::max(std::clamp(finiteOr(shape.x[i], prev), 0.0f, 1.0f), prev);
        shape.x[i] = x;
        prev = x;
        shape.y[i] = std::clamp(finiteOr(shape.y[i], 0.0f), 0.0f, 1.0f);
        shape.curve[i] = std::clamp(finiteOr(shape.curve[i], 0.5f), 0.0f, 1.0f);
        shape.tension[i] = std::clamp(finiteOr(shape.tension[i], 0.0f), -1.0f, 1.0f);
    }
    shape.x[0] = 0.0f;
    shape.x[shape.pointCount - 1] = 1.0f;
}

EnvelopeShapeText formatEnvelopeShape(const EnvelopeShape& shape) noexcept
{
    EnvelopeShapeText result;
    TextWriter writer(result);

    if (! writer.appendInt(shape.enabled != 0 ? 1 : 0) || ! writer.append("|", 1))
        return result;

    const int points = std::clamp<std::int32_t>(shape.pointCount, 0, kMaxShapePoints);
    for (int i = 0; i < points; ++i)
    {
        const bool whole = (i == 0 || writer.append(";", 1)) && writer.appendInt(shapeValueToText(shape.x[i]))
            && writer.append(",", 1) && writer.appendInt(shapeValueToText(shape.y[i])) && writer.append(",", 1)
            && writer.appendInt(shapeValueToText(shape.curve[i])) && writer.append(",", 1)
            && writer.appendInt(shapeValueToText(shape.tension[i]));
        if (! whole)
            break;
    }
    return result;
}

bool parseEnvelopeShape(const char* text, EnvelopeShape& out) noexcept
{
    if (text == nullptr)
        return false;

    EnvelopeShape shape;
    clearEnvelopeShape(shape);

    const char* p = text;
    long enabled = 0;
    if (! readInteger(p, enabled) || *p != '|')
        return false;
    shape.enabled = enabled != 0 ? 1 : 0;
    ++p;

    if (*p == '\0')
        return false;

    int count = 0;
    for (;;)
    {
        long fields[4];
        for (int f = 0; f < 4; ++f)
        {
            if (! readInteger(p, fields[f]))
                return false;
            if (f < 3)
            {
                if (*p != ',')
                    return false;
                ++p;
            }
        }

        shape.x[count] = shapeValueFromText(fields[0]);
        shape.y[count] = shapeValueFromText(fields[1]);
        shape.curve[count] = shapeValueFromText(fields[2]);
        shape.tension[count] = shapeValueFromText(fields[3]);
        ++count;

        // Whatever follows the last point that fits is ignored.
        if (count == kMaxShapePoints || *p == '\0')
            break;
        if (*p != ';')
            return false;
        ++p;
        if (*p == '\0')
            break;
    }

    if (count < 2)
        return false;

    shape.pointCount = count;
    normaliseEnvelopeShape(shape);
    out = shape;
    return true;
}
