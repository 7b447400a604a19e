/*
 * Checks the pattern arithmetic against fixed values and properties. The hash, key and uniform
 * functions are tested against known outputs. Row patterns are compared with recorded sequences,
 * and their rules are checked over randomly drawn settings. The model randomiser must agree with
 * the snapshot generator. Step values and beta sampling, a cross-system bit digest, and the
 * envelope shape's text form and normalisation are tested last. The helpers in the anonymous
 * namespace build snapshots by hand or from a seeded generator, so every test sees the same
 * settings on each run.
 */
#include "shared/link/BlockInitialisers.h"
#include "shared/pattern/PatternMath.h"
#include "support/BitDigest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

// Expected values below were computed by a separate script that evaluates the
// formulas with explicit single-precision rounding after every operation.

namespace
{
// Not-a-number and infinite values, fed in wherever a test checks that such settings are read as
// defaults or as no weight.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Builds a snapshot from the initialiser's values, with only the seed, the two switches and the
// row list set; per-row probabilities are left for the caller to fill.
RandomizerSnapshot makeSnapshot(std::uint32_t seed, std::vector<int> list, bool includeSilence = false,
                                bool allowRepeats = false)
{
    RandomizerSnapshot s;
    // Runs first so every field not set below holds the initialiser's value rather than whatever
    // the stack held.
    initRandomizerSnapshot(s);
    s.rowSeed = seed;
    s.includeSilence = includeSilence ? 1 : 0;
    s.allowRepeats = allowRepeats ? 1 : 0;
    s.rowListCount = static_cast<std::int32_t>(list.size());
    for (std::size_t i = 0; i < list.size(); ++i)
        s.rowList[i] = list[i];
    return s;
}

// Copies the first n generated rows into a vector, so a failing EXPECT_EQ prints both sequences; n
// must not exceed kMaxSteps.
std::vector<int> firstSteps(const std::int32_t (&rows)[kMaxSteps], int n = 16) { return { rows, rows + n }; }

// A small deterministic generator for the property tests' settings.
struct Lcg
{
    std::uint32_t state;
    // Unsigned arithmetic wraps modulo 2^32; from state 1 the next value is 1664525 + 1013904223 =
    // 1015568748.
    std::uint32_t next() { return state = state * 1664525u + 1013904223u; }
    // Uses the top 24 bits, dropping the low ones that repeat on short periods in a generator of
    // this kind; the result lies in [0, n) for positive n.
    int below(int n) { return static_cast<int>((next() >> 8) % static_cast<std::uint32_t>(n)); }
    // 24 bits times 2^-24 is exact in a float and lies in [0, 1); the largest value is 1 - 2^-24.
    float unit() { return static_cast<float>(next() >> 8) * 0x1p-24f; }
};

// Random settings: 1..12 list entries drawn from a few row values (with
// duplicates), some with probability 0, some locked or excluded.
RandomizerSnapshot randomSnapshot(Lcg& rng)
{
    // One draw after another, last argument first: the order of a call's
    // arguments is the compiler's choice, and the goldens were made with gcc's.
    const bool allowRepeats = rng.below(2) == 1;
    const bool includeSilence = rng.below(2) == 1;
    const auto seed = rng.next();
    // Starts from an empty list; the count and entries are then written directly.
    auto s = makeSnapshot(seed, {}, includeSilence, allowRepeats);
    // The list gets between 1 and 12 entries.
    s.rowListCount = 1 + rng.below(12);
    for (int i = 0; i < s.rowListCount; ++i)
        s.rowList[i] = rng.below(8);
    for (int r = 0; r < 8; ++r)
    {
        // About one row in five gets weight 0, so the property checks see rows that never qualify;
        // the others get a weight in [0, 2).
        s.rowProbability[r] = rng.below(5) == 0 ? 0.0f : rng.unit() * 2.0f;
        s.repeatProbability[r] = rng.unit();
        // Row 0, silence, is never locked or excluded here, so a silent step passes the locked and
        // excluded checks made on kept rows.
        if (r >= 1)
        {
            s.rowLocked[r] = rng.below(6) == 0 ? 1 : 0;
            s.rowExcluded[r] = rng.below(4) == 0 ? 1 : 0;
        }
    }
    return s;
}

// Normalises after setting the switch, so the result is the normalised default with that switch.
// The Normalisation test compares damaged shapes with it byte for byte.
EnvelopeShape defaultShape(bool enabled)
{
    EnvelopeShape shape;
    clearEnvelopeShape(shape);
    shape.enabled = enabled ? 1 : 0;
    normaliseEnvelopeShape(shape);
    return shape;
}
} // namespace

TEST(PatternMath, HashKeyAndUniformMatchIndependentValues)
{
    struct HashCase
    {
        std::uint32_t in, out;
    };
    for (auto c : { HashCase { 0u, 0u }, HashCase { 1u, 0x042741d6u }, HashCase { 0x12345678u, 0xfac970ffu },
                    HashCase { 0xffffffffu, 0x127f588fu }, HashCase { 0xdeadbeefu, 0x0921725eu } })
        EXPECT_EQ(triple32(c.in), c.out) << std::hex << c.in;

    struct KeyCase
    {
        std::uint32_t seed;
        std::int32_t cycle, step;
        std::uint32_t draw, key;
    };
    // With seed, cycle and step all 0, the key is the draw index times 0xc2b2ae3d modulo 2^32:
    // draw 2 gives 0x185655c7a, truncated to 0x85655c7a.
    for (auto c :
         { KeyCase { 0, 0, 0, 0, 0u }, KeyCase { 0, 0, 0, 1, 0xc2b2ae3du }, KeyCase { 0, 0, 0, 2, 0x85655c7au },
           KeyCase { 0, 0, 0, 3, 0x48180ab7u }, KeyCase { 1, 2, 3, 1, 0x90e50115u },
           KeyCase { 0xdeadbeefu, -1, 127, 3, 0xf887c0f6u }, KeyCase { 7, 100000, -5, 2, 0x4de651ceu } })
        EXPECT_EQ(drawKey(c.seed, c.cycle, c.step, c.draw), c.key) << c.seed << " " << c.cycle << " " << c.step;

    // Only the low 24 bits count: 0xff000001 gives 1 × 2^-24, and the all-ones input stays one
    // step below 1.
    EXPECT_EQ(uniformFromHash(0), 0.0f);
    EXPECT_EQ(uniformFromHash(0xff000001u), 0x1p-24f);
    EXPECT_LT(uniformFromHash(0xffffffffu), 1.0f);
    EXPECT_EQ(uniformFromHash(0xffffffffu), 1.0f - 0x1p-24f);
}

TEST(PatternMath, GeneratedRowsMatchIndependentValues)
{
    // Snapshot a holds four rows of equal weight, with no repeats and no silence.
    auto a = makeSnapshot(12345, { 1, 2, 3, 4 });
    for (int r = 1; r <= 4; ++r)
        a.rowProbability[r] = 1.0f;

    // Silence, a locked row, an excluded row, a row value outside the list's
    // probabilities and repeats with their tenfold weight.
    auto b = makeSnapshot(0xC0FFEE, { 0, 1, 2, 3, 5 }, true, true);
    b.rowProbability[0] = 0.5f;
    b.rowProbability[1] = 1.0f;
    b.rowProbability[2] = 1.0f;
    b.rowProbability[3] = 2.0f;
    b.rowProbability[5] = 0.25f;
    b.repeatProbability[1] = 1.0f;
    b.repeatProbability[5] = 0.5f;
    b.rowLocked[2] = 1;
    b.rowExcluded[3] = 1;

    // The all-ones seed and repeats with probability 0.5 on every row.
    auto c = makeSnapshot(0xffffffffu, { 7, 8, 9 }, false, true);
    c.rowProbability[7] = 0.2f;
    c.rowProbability[8] = 0.3f;
    c.rowProbability[9] = 0.5f;
    for (int r = 7; r <= 9; ++r)
        c.repeatProbability[r] = 0.5f;

    struct Case
    {
        const char* name;
        const RandomizerSnapshot* snapshot;
        std::int32_t cycle;
        std::vector<int> rows, rowsWithoutExcluded;
    };
    // Each case lists the first 16 steps of both generators. They differ only for b, whose row 3
    // is excluded; b also exercises a negative cycle.
    const Case cases[] = {
        { "a0",
          &a,
          0,
          { 1, 2, 3, 1, 2, 3, 1, 2, 3, 4, 1, 3, 1, 4, 3, 4 },
          { 1, 2, 3, 1, 2, 3, 1, 2, 3, 4, 1, 3, 1, 4, 3, 4 } },
        { "a3",
          &a,
          3,
          { 1, 4, 2, 4, 2, 1, 2, 4, 1, 2, 4, 2, 1, 2, 3, 2 },
          { 1, 4, 2, 4, 2, 1, 2, 4, 1, 2, 4, 2, 1, 2, 3, 2 } },
        { "b-2",
          &b,
          -2,
          { 1, 1, 1, 1, 1, 1, 1, 1, 3, 1, 1, 1, 1, 1, 1, 3 },
          { 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 } },
        { "c17",
          &c,
          17,
          { 9, 7, 9, 9, 8, 8, 9, 9, 9, 9, 9, 9, 9, 9, 9, 8 },
          { 9, 7, 9, 9, 8, 8, 9, 9, 9, 9, 9, 9, 9, 9, 9, 8 } },
    };

    for (const auto& t : cases)
    {
        std::int32_t rows[kMaxSteps];
        // One buffer serves both calls, since each call writes a whole pattern before it is read.
        generateRowPattern(*t.snapshot, t.cycle, rows);
        EXPECT_EQ(firstSteps(rows), t.rows) << t.name;
        generateRowPatternWithoutExcluded(*t.snapshot, t.cycle, rows);
        EXPECT_EQ(firstSteps(rows), t.rowsWithoutExcluded) << t.name;
    }
}

TEST(PatternMath, RowChoiceEdgeCases)
{
    std::int32_t rows[kMaxSteps];
    // A pattern of kMaxSteps silent steps: the result when no row qualifies.
    const std::vector<int> silence(kMaxSteps, 0);

    // Empty list, every probability 0, and probabilities that are not numbers.
    auto s = makeSnapshot(9, {});
    // An empty list yields silence on every step.
    generateRowPattern(s, 0, rows);
    EXPECT_EQ(std::vector<int>(rows, rows + kMaxSteps), silence);
    s = makeSnapshot(9, { 1, 2, 3 });
    // A list whose rows were given no probabilities is silent too.
    generateRowPattern(s, 0, rows);
    EXPECT_EQ(std::vector<int>(rows, rows + kMaxSteps), silence);
    // Positive infinity is refused like NaN and negative infinity: all three leave the steps
    // silent.
    s.rowProbability[1] = kNaN;
    s.rowProbability[2] = kInf;
    s.rowProbability[3] = -kInf;
    generateRowPattern(s, 0, rows);
    EXPECT_EQ(std::vector<int>(rows, rows + kMaxSteps), silence);

    // One candidate: without repeats it alternates with silence, with repeats
    // and repeat probability 1 it plays on every step.
    s = makeSnapshot(9, { 5 });
    s.rowProbability[5] = 1.0f;
    s.repeatProbability[5] = 1.0f;
    // Without repeats, row 5 cannot follow itself, so silence fills every second step.
    generateRowPattern(s, 0, rows);
    EXPECT_EQ(firstSteps(rows, 4), (std::vector<int> { 5, 0, 5, 0 }));
    s.allowRepeats = 1;
    generateRowPattern(s, 0, rows);
    // With repeats and repeat probability 1, row 5 plays on every one of the kMaxSteps steps.
    EXPECT_EQ(std::vector<int>(rows, rows + kMaxSteps), std::vector<int>(kMaxSteps, 5));

    // Counts from the block are limited before the list is indexed: 1000 reads
    // as the whole list, -5 as an empty one.
    s = makeSnapshot(3, {});
    for (int i = 0; i < kNumRowValues; ++i)
        s.rowList[i] = i;
    for (int r = 1; r < kNumRowValues; ++r)
        s.rowProbability[r] = 1.0f;
    std::int32_t whole[kMaxSteps];
    s.rowListCount = kNumRowValues;
    generateRowPattern(s, 1, whole);
    // A count of 1000 is held to kNumRowValues, so the pattern matches the one built from the
    // whole list.
    s.rowListCount = 1000;
    generateRowPattern(s, 1, rows);
    EXPECT_EQ(std::vector<int>(rows, rows + kMaxSteps), std::vector<int>(whole, whole + kMaxSteps));
    s.rowListCount = -5;
    generateRowPattern(s, 1, rows);
    EXPECT_EQ(std::vector<int>(rows, rows + kMaxSteps), silence);
    // With an empty list, pickOtherRow has nothing to offer but silence, even when asked to avoid
    // row 3.
    EXPECT_EQ(pickOtherRow(s, 1, 0, 3), 0);
}

TEST(PatternMath, RowChoicePropertiesHoldOverManySettings)
{
    Lcg rng { 0x5eed };
    for (int trial = 0; trial < 1000; ++trial)
    {
        const auto s = randomSnapshot(rng);
        // The full 32-bit draw, read as signed, also gives negative and very large cycles.
        const std::int32_t cycle = static_cast<std::int32_t>(rng.next());

        std::int32_t rows[kMaxSteps];
        std::int32_t kept[kMaxSteps];
        generateRowPattern(s, cycle, rows);
        generateRowPatternWithoutExcluded(s, cycle, kept);

        // Two different rows that qualify always leave one that is not a repeat.
        std::vector<int> distinct;
        std::vector<int> distinctKept;
        // Collects the rows that can play: non-silent, unlocked and with positive weight, each
        // taken once. distinctKept also leaves out excluded rows.
        for (int i = 0; i < s.rowListCount; ++i)
        {
            const int r = s.rowList[i];
            if (r == 0 || s.rowLocked[r] != 0 || s.rowProbability[r] <= 0.0f
                || std::find(distinct.begin(), distinct.end(), r) != distinct.end())
                continue;
            distinct.push_back(r);
            if (s.rowExcluded[r] == 0)
                distinctKept.push_back(r);
        }

        for (int step = 0; step < kMaxSteps; ++step)
        {
            // Where, told only by an assertion that fails: a trace made at
            // every step would cost twenty times the checks it traces.
            const auto where = [&] { return testing::Message() << "trial " << trial << " step " << step; };
            // The same rules hold for both patterns.
            for (const auto* pattern : { rows, kept })
            {
                const int r = pattern[step];
                ASSERT_TRUE(r >= 0 && r < kNumRowValues) << where();
                if (r != 0)
                {
                    // A non-silent step never plays a locked row or a row of zero weight.
                    ASSERT_EQ(s.rowLocked[r], 0) << where();
                    ASSERT_GT(s.rowProbability[r], 0.0f) << where();
                }
                // Without repeats, two neighbouring steps never play the same non-silent row.
                if (s.allowRepeats == 0 && step > 0 && r != 0)
                    ASSERT_NE(r, pattern[step - 1]) << where();
            }
            ASSERT_EQ(s.rowExcluded[kept[step]], 0) << where();
            // Silence may appear only when it is included, or when fewer than two rows qualify.
            if (s.includeSilence == 0)
            {
                if (distinct.size() >= 2)
                    ASSERT_NE(rows[step], 0) << where();
                if (distinctKept.size() >= 2)
                    ASSERT_NE(kept[step], 0) << where();
            }

            // Values 0..8 cover silence and row 8, which no list built here contains.
            const auto avoided = static_cast<std::int32_t>(rng.below(9));
            const auto other = pickOtherRow(s, cycle, step, avoided);
            ASSERT_TRUE(other >= 0 && other < kNumRowValues) << where();
            // Avoiding silence may still return silence when nothing else qualifies.
            if (! (avoided == 0 && other == 0))
                ASSERT_NE(other, avoided) << where();
            if (other != 0)
            {
                ASSERT_EQ(s.rowExcluded[other], 0) << where();
                ASSERT_EQ(s.rowLocked[other], 0) << where();
            }
        }
    }
}

TEST(PatternMath, PickOtherRowAvoidsSilenceWheneverAnyRowQualifies)
{
    // Silence is weighted and included, and 6 is excluded, so 4 is the only row pickOtherRow may
    // return.
    auto s = makeSnapshot(77, { 0, 4, 6 }, true);
    s.rowProbability[0] = 1.0f;
    s.rowProbability[4] = 1.0f;
    s.rowProbability[6] = 1.0f;
    s.rowExcluded[6] = 1;
    for (int step = 0; step < kMaxSteps; ++step)
        EXPECT_EQ(pickOtherRow(s, 2, step, 0), 4);

    s.rowLocked[4] = 1;
    // With 4 locked as well, no row qualifies.
    EXPECT_EQ(pickOtherRow(s, 2, 0, 0), 0) << "nothing else qualifies";
}

TEST(PatternMath, ModelRowChoiceKeepsFixedRowsAndMatchesTheSnapshotChoice)
{
    Lcg rng { 42 };
    for (int trial = 0; trial < 500; ++trial)
    {
        const auto s = randomSnapshot(rng);
        // Copies the snapshot field by field into the model's input; fixedRows keep their
        // defaults, which leave every step to the draw.
        RowRandomizerInput input;
        input.rowSeed = s.rowSeed;
        input.allowRepeats = s.allowRepeats;
        input.includeSilence = s.includeSilence;
        std::memcpy(input.rowProbability, s.rowProbability, sizeof(input.rowProbability));
        std::memcpy(input.repeatProbability, s.repeatProbability, sizeof(input.repeatProbability));
        std::memcpy(input.rowLocked, s.rowLocked, sizeof(input.rowLocked));
        std::memcpy(input.rowExcluded, s.rowExcluded, sizeof(input.rowExcluded));
        // Only the first rowListCount entries of the list are taken.
        input.rowList.assign(s.rowList, s.rowList + s.rowListCount);

        // Locked silence is the only other difference in the candidates; the
        // fall-back to the first candidate cannot happen with positive weights.
        std::int32_t expected[kMaxSteps];
        std::int32_t rows[kMaxSteps];
        generateRowPatternWithoutExcluded(s, 5, expected);
        // Both calls use cycle 5 and are compared over all kMaxSteps steps.
        randomizeRowSteps(input, 5, rows);
        ASSERT_EQ(std::vector<int>(rows, rows + kMaxSteps), std::vector<int>(expected, expected + kMaxSteps))
            << "trial " << trial;
    }

    RowRandomizerInput input;
    input.rowSeed = 8;
    input.includeSilence = 1;
    input.rowList = { 0, 1, 2 };
    input.rowProbability[0] = input.rowProbability[1] = input.rowProbability[2] = 1.0f;
    input.rowLocked[0] = 1; // silence locked: never chosen
    input.fixedRows[0] = 2;
    input.fixedRows[1] = 2;
    input.fixedRows[2] = 1000; // not a row: left to the draw
    std::int32_t rows[kMaxSteps];
    randomizeRowSteps(input, 0, rows);
    EXPECT_EQ(rows[0], 2);
    EXPECT_EQ(rows[1], 2);
    // Step 2 is not compared with step 1, which holds a fixed row. From step 3 on, drawn
    // neighbours differ, and locked silence never appears.
    for (int step = 2; step < kMaxSteps; ++step)
    {
        ASSERT_TRUE(rows[step] == 1 || rows[step] == 2) << step;
        if (step > 2)
            ASSERT_NE(rows[step], rows[step - 1]) << step;
    }

    // A list longer than the candidate arrays is read only as far as they reach.
    input.rowList.assign(500, 1);
    // Row 2 sits at index 500, where the candidate arrays do not reach. From step 3 on only row 1
    // or silence may appear.
    input.rowList.push_back(2);
    randomizeRowSteps(input, 0, rows);
    for (int step = 3; step < kMaxSteps; ++step)
        ASSERT_TRUE(rows[step] == 1 || rows[step] == 0) << step;
}

TEST(PatternMath, RandomStepValues)
{
    struct Case
    {
        std::uint32_t seed;
        std::int32_t cycle, step;
        float bias, spread, expected;
    };
    // Compared within 1e-5, since the value passes through library functions whose rounding may
    // vary.
    const Case cases[] = {
        { 1, 0, 0, 0.5f, 0.0f, 0.37320542335510254f },         { 1, 0, 1, 0.5f, 0.0f, 0.47742027044296265f },
        { 99, 3, 64, 0.2f, 1.0f, 0.0520656444132328f },        { 99, 3, 127, 0.9f, 0.5f, 0.9661368131637573f },
        { 0xabcdef, -7, 10, 0.0f, 0.3f, 0.3291742503643036f }, { 5, 0, 5, 1.0f, 1.0f, 0.9652746915817261f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR(randomStepValue(c.seed, c.cycle, c.step, c.bias, c.spread), c.expected, 1e-5f)
            << c.seed << " " << c.step;

    // Exact where no library function decides the value.
    EXPECT_EQ(randomStepValue(1, 0, 128, 0.5f, 0.5f), 1.0f);
    // Steps outside 0..kMaxSteps-1, here 128 and -1, give 1.0.
    EXPECT_EQ(randomStepValue(1, 0, -1, 0.5f, 0.5f), 1.0f);
    EXPECT_EQ(sampleBeta(1.0f, 1.0f, 0.0f, 0.5f, 0.0f, 0.5f), 0.5f) << "both variates 0";
    EXPECT_EQ(sampleBeta(1.0f, 1.0f, 0.5f, 0.0f, 0.0f, 0.5f), 1.0f) << "second variate 0";
    EXPECT_EQ(sampleBeta(1.0f, 1.0f, 0.0f, 0.5f, 0.5f, 0.0f), 0.0f) << "first variate 0";

    // Shape parameters: bias 0.5 without spread is Beta(1, 1); bias 0 with full
    // spread is Beta(1, 20); settings that are not numbers read as the defaults.
    const float u[4] = { uniformFromHash(triple32(drawKey(3, 1, 7, 0))), uniformFromHash(triple32(drawKey(3, 1, 7, 1))),
                         uniformFromHash(triple32(drawKey(3, 1, 7, 2))),
                         uniformFromHash(triple32(drawKey(3, 1, 7, 3))) };
    EXPECT_EQ(randomStepValue(3, 1, 7, 0.5f, 0.0f), sampleBeta(1.0f, 1.0f, u[0], u[1], u[2], u[3]));
    EXPECT_EQ(randomStepValue(3, 1, 7, 0.0f, 1.0f), sampleBeta(1.0f, 20.0f, u[0], u[1], u[2], u[3]));
    // Bias -4 and spread 7 are held to 0 and 1, and so give the same Beta(1, 20) as the line
    // above.
    EXPECT_EQ(randomStepValue(3, 1, 7, -4.0f, 7.0f), sampleBeta(1.0f, 20.0f, u[0], u[1], u[2], u[3]));
    // NaN bias and infinite spread read as bias 0.5 and spread 0.
    EXPECT_EQ(randomStepValue(3, 1, 7, kNaN, kInf), randomStepValue(3, 1, 7, 0.5f, 0.0f));

    for (int step = 0; step < kMaxSteps; ++step)
    {
        const float v = randomStepValue(0x1234, 9, step, 0.3f, 0.7f);
        // Every step value lies in [0, 1].
        ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << step;
    }
}

// The sequencer and its gates regenerate the same values from the same seeds,
// so the draws must agree to the bit wherever the modules run: a digest of
// many rows and step values, recorded once, checked by every build (the Linux
// and the Windows build alike). The step values go through a logarithm and a
// cosine, where the C libraries of the two systems round differently.
TEST(PatternMath, DrawsAreTheSameToTheBitOnEverySystem)
{
    // Digests 4 seeds × 4 cycles × kMaxSteps steps × 5 biases × 3 spreads, bit for bit.
    BitDigest values;
    for (const std::uint32_t seed : { 0u, 1u, 777u, 0xdeadbeefu })
        for (const std::int32_t cycle : { -1, 0, 5, 100000 })
            for (std::int32_t step = 0; step < kMaxSteps; ++step)
                for (const float bias : { 0.0f, 0.25f, 0.5f, 0.8f, 1.0f })
                    for (const float spread : { 0.0f, 0.3f, 1.0f })
                        values.add(randomStepValue(seed, cycle, step, bias, spread));

    BitDigest rows;
    // A fixed generator seed gives the same 64 snapshots on every run; their cycles run from -8 to
    // 55.
    Lcg rng { 2024 };
    for (int i = 0; i < 64; ++i)
    {
        const auto snapshot = randomSnapshot(rng);
        std::int32_t pattern[kMaxSteps];
        generateRowPattern(snapshot, i - 8, pattern);
        for (const auto r : pattern)
            rows.add(r);
    }

    // On a mismatch the new digest is printed in hex, in the form the constant takes.
    EXPECT_EQ(values.get(), 0x41cee0dbd2a99a00ull) << std::hex << "0x" << values.get();
    EXPECT_EQ(rows.get(), 0x470867e8a797c0a3ull) << std::hex << "0x" << rows.get();
}

TEST(EnvelopeShapeText, DefaultShapeFormatsAndParsesBack)
{
    // An enabled flag, '|', then points split by ';'. Each point gives x, y, curve and tension as
    // integers scaled by 100000, so 10000 is x = 0.1 and 50000 is curve 0.5.
    const char* text = "1|0,0,50000,0;10000,100000,50000,0;90000,100000,50000,0;100000,0,50000,0";
    EXPECT_STREQ(formatEnvelopeShape(defaultShape(true)).text, text);

    EnvelopeShape parsed;
    ASSERT_TRUE(parseEnvelopeShape(text, parsed));
    const auto expected = defaultShape(true);
    EXPECT_EQ(parsed.enabled, 1);
    ASSERT_EQ(parsed.pointCount, 4);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(parsed.x[i], expected.x[i]) << i;
        EXPECT_EQ(parsed.y[i], expected.y[i]) << i;
        EXPECT_EQ(parsed.curve[i], expected.curve[i]) << i;
        EXPECT_EQ(parsed.tension[i], expected.tension[i]) << i;
    }

    // Damaged counts are limited; values out of the int range are held at its ends.
    auto shape = defaultShape(false);
    // A negative count writes no points at all.
    shape.pointCount = -3;
    EXPECT_STREQ(formatEnvelopeShape(shape).text, "0|");
    shape.pointCount = 2;
    // NaN writes 0, and 1e30 and -1e30 are held at the int range's ends. The tension -0.123455
    // becomes -12345.5, written as -12346. The second point keeps the default shape's values.
    shape.x[0] = kNaN;
    shape.y[0] = 1e30f;
    shape.curve[0] = -1e30f;
    shape.tension[0] = -0.123455f;
    EXPECT_STREQ(formatEnvelopeShape(shape).text, "0|0,2147483647,-2147483648,-12346;10000,100000,50000,0");
    // A count of 40 writes no empty point between separators.
    shape.pointCount = 40;
    EXPECT_EQ(std::string(formatEnvelopeShape(shape).text).find(";;"), std::string::npos);
}

TEST(EnvelopeShapeText, ParseTable)
{
    // Seventeen points with x from 0 to 100000 in steps of 6250. Parsing keeps 16, and the last
    // kept x, 93750, comes back as 1.0 because parsing normalises.
    std::string seventeen = "0|";
    for (int i = 0; i < 17; ++i)
    {
        if (i > 0)
            seventeen += ';';
        seventeen += std::to_string(i * 6250) + ",50000,50000,0";
    }

    struct Case
    {
        const char* name;
        std::string text;
        bool ok;
        int points;
        int enabled;
    };
    const Case cases[] = {
        { "one point", "1|0,0,50000,0", false, 0, 0 },
        { "trailing ;", "1|0,0,50000,0;100000,100000,50000,0;", true, 2, 1 },
        { "white space and sign", " +7| 0,-0, 50000,0;100000,100000,50000,0", true, 2, 1 },
        { "seventeen points", seventeen, true, 16, 0 },
        { "text after the 16th point", seventeen.substr(0, seventeen.rfind(';')) + "garbage", true, 16, 0 },
        { "missing |", "1;0,0,50000,0;100000,100000,50000,0", false, 0, 0 },
        { "no integer", "|0,0,50000,0;100000,100000,50000,0", false, 0, 0 },
        { "nothing after |", "1|", false, 0, 0 },
        { "three fields", "1|0,0,50000;100000,100000,50000,0", false, 0, 0 },
        { "empty field", "1|0,,50000,0;100000,100000,50000,0", false, 0, 0 },
        { "other separator", "1|0,0,50000,0:100000,100000,50000,0", false, 0, 0 },
        { "junk after a point", "1|0,0,50000,0;100000,100000,50000,0x", false, 0, 0 },
        { "double ;", "1|0,0,50000,0;;100000,100000,50000,0", false, 0, 0 },
        { "empty", "", false, 0, 0 },
    };

    for (const auto& c : cases)
    {
        EnvelopeShape out;
        // Filled with 0xa5 so a byte comparison shows whether a failed parse left the output
        // untouched.
        std::memset(&out, 0xa5, sizeof(out));
        EnvelopeShape untouched = out;

        EXPECT_EQ(parseEnvelopeShape(c.text.c_str(), out), c.ok) << c.name;
        if (! c.ok)
        {
            EXPECT_EQ(std::memcmp(&out, &untouched, sizeof(out)), 0) << c.name;
            continue;
        }
        EXPECT_EQ(out.pointCount, c.points) << c.name;
        EXPECT_EQ(out.enabled, c.enabled) << c.name;
        // After a successful parse the ends sit at 0 and 1, and points past the count are cleared
        // to 0.
        EXPECT_EQ(out.x[0], 0.0f) << c.name;
        EXPECT_EQ(out.x[c.points - 1], 1.0f) << c.name;
        for (int i = c.points; i < kMaxShapePoints; ++i)
            EXPECT_EQ(out.x[i], 0.0f) << c.name << " unused point " << i;
    }

    EnvelopeShape out;
    // A null text is refused.
    EXPECT_FALSE(parseEnvelopeShape(nullptr, out));
}

TEST(EnvelopeShapeText, Normalisation)
{
    // Out-of-order points, values out of range, and values that are not numbers.
    EnvelopeShape shape;
    clearEnvelopeShape(shape);
    // Any nonzero switch is stored as 1.
    shape.enabled = 9;
    shape.pointCount = 3;
    const float x[] = { 0.5f, 0.2f, 0.7f };
    const float y[] = { kNaN, 2.0f, -1.0f };
    const float curve[] = { kInf, -0.5f, 0.25f };
    const float tension[] = { -kInf, -3.0f, 0.5f };
    for (int i = 0; i < 3; ++i)
    {
        shape.x[i] = x[i];
        shape.y[i] = y[i];
        shape.curve[i] = curve[i];
        shape.tension[i] = tension[i];
    }
    shape.x[5] = 42.0f; // beyond the point count: left alone
    normaliseEnvelopeShape(shape);
    EXPECT_EQ(shape.enabled, 1);
    // Points keep their order: 0.2 is raised to the 0.5 before it, then the ends are set to 0 and
    // 1, giving 0, 0.5, 1.
    EXPECT_EQ(std::vector<float>(shape.x, shape.x + 3), (std::vector<float> { 0.0f, 0.5f, 1.0f }));
    // Heights are held to 0..1, with NaN read as 0.
    EXPECT_EQ(std::vector<float>(shape.y, shape.y + 3), (std::vector<float> { 0.0f, 1.0f, 0.0f }));
    // An infinite curve reads as 0.5, and -0.5 is held at 0.
    EXPECT_EQ(std::vector<float>(shape.curve, shape.curve + 3), (std::vector<float> { 0.5f, 0.0f, 0.25f }));
    // Infinite tension reads as 0, and -3 is held at -1.
    EXPECT_EQ(std::vector<float>(shape.tension, shape.tension + 3), (std::vector<float> { 0.0f, -1.0f, 0.5f }));
    EXPECT_EQ(shape.x[5], 42.0f);

    // A position that is not a number takes the previous one.
    clearEnvelopeShape(shape);
    shape.pointCount = 4;
    shape.x[1] = 0.3f;
    shape.x[2] = kNaN;
    shape.x[3] = 0.1f;
    normaliseEnvelopeShape(shape);
    // The NaN at x[2] becomes 0.3, and the last point is set to 1.
    EXPECT_EQ(std::vector<float>(shape.x, shape.x + 4), (std::vector<float> { 0.0f, 0.3f, 0.3f, 1.0f }));

    // A point count outside 2..16 gives the default shape, keeping the switch.
    for (int count : { 1, 17, -1, 0x7fffffff })
        for (int enabled : { 0, 3 })
        {
            EnvelopeShape damaged;
            // Every byte is filled with 0x7f, so the byte comparison shows that the whole shape
            // was rewritten.
            std::memset(&damaged, 0x7f, sizeof(damaged));
            damaged.enabled = enabled;
            damaged.pointCount = count;
            normaliseEnvelopeShape(damaged);
            const auto expected = defaultShape(enabled != 0);
            EXPECT_EQ(std::memcmp(&damaged, &expected, sizeof(damaged)), 0) << count << " " << enabled;
        }
    // Points past the default's four also carry curve 0.5.
    EXPECT_EQ(defaultShape(true).curve[15], 0.5f);
}
