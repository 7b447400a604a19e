// Cost of the gate engine per sample, against a plain per-sample gain ramp
// over the same buffer in the same run. Each iteration renders one host block
// of 512 samples at 120 BPM and 48 kHz, the transport running on, for row 1 of
// three rows on 16 steps, in two settings:
// - "fixed": the sequencer's fixed step values (rows 1, 2, 3, 2 over and
//   over, gate lengths 1 and 0.6), legato, the slot's default fades;
// - "busy": rows, gate lengths and volumes regenerated every cycle, release
//   tails of half a step and 5 ms volume smoothing.

#include "gate/GateEngine.h"
#include "shared/link/BlockAccess.h"
#include "shared/link/BlockInitialisers.h"
#include "shared/pattern/PatternMath.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace
{
constexpr int kBlock = 512;
constexpr double kSampleRate = 48000.0;
constexpr double kTempo = 120.0;

using Clock = std::chrono::steady_clock;

double nanosecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// A slot as a sequencer publishes it, in ordinary memory.
std::unique_ptr<SequencerSlot> makeSlot(double stepBeats, bool busy, bool customShape)
{
    auto slot = std::make_unique<SequencerSlot>();
    initSequencerSlot(*slot);
    linkStore(slot->numSteps, 16);
    linkStore(slot->numGateSteps, 16);
    linkStore(slot->numVolumeSteps, 16);
    linkStore(slot->stepLengthBeats, stepBeats);

    if (busy)
    {
        linkStore(slot->volumeSmoothingSeconds, 0.005f);
        linkStore(slot->releaseSteps, 0.5f);

        RandomizerSnapshot snapshot;
        initRandomizerSnapshot(snapshot);
        snapshot.rowSeed = 7;
        snapshot.gateSeed = 8;
        snapshot.volumeSeed = 9;
        snapshot.allowRepeats = 1;
        snapshot.gateBias = 0.7f;
        snapshot.gateSpread = 0.5f;
        snapshot.rowListCount = 3;
        for (int row = 1; row <= 3; ++row)
        {
            snapshot.rowList[row - 1] = row;
            snapshot.rowProbability[row] = 1.0f;
            snapshot.repeatProbability[row] = 0.5f;
        }
        ScopedSequenceWrite write(slot->snapshotCounter);
        copyToShared(&slot->randomizer, &snapshot, sizeof(snapshot));
        linkStore(slot->perCycleRows, std::uint8_t { 1 });
        linkStore(slot->perCycleGates, std::uint8_t { 1 });
        linkStore(slot->perCycleVolumes, std::uint8_t { 1 });
    }
    else
    {
        StepValuesBlock values;
        initStepValuesBlock(values);
        constexpr int kRows[] = { 1, 2, 3, 2 };
        for (int i = 0; i < kMaxSteps; ++i)
        {
            values.rowValue[i] = kRows[i % 4];
            values.gateLength[i] = i % 3 == 0 ? 0.6f : 1.0f;
        }
        ScopedSequenceWrite write(slot->valuesCounter);
        copyToShared(&slot->stepValues, &values, sizeof(values));
    }

    EnvelopeShape shape {};
    shape.enabled = customShape ? 1 : 0;
    normaliseEnvelopeShape(shape);
    {
        ScopedSequenceWrite write(slot->shapeCounter);
        copyToShared(&slot->envelopeShape, &shape, sizeof(shape));
    }
    return slot;
}

// The cheapest thing a gate could do per sample: a linear gain ramp.
double rampNanoseconds(float* gains, std::int64_t blocks)
{
    const auto start = Clock::now();
    float gain = 0.0f;
    for (std::int64_t b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < kBlock; ++i)
        {
            gains[i] = gain;
            gain += 0.0001f;
        }
        gain = gain > 1.0f ? 0.0f : gain;
        benchmark::DoNotOptimize(gains);
        benchmark::ClobberMemory();
    }
    return nanosecondsSince(start);
}

void gateEngine(benchmark::State& state)
{
    const int stepDenominator = static_cast<int>(state.range(0)); // 16: 1/16 steps, 64: 1/64 steps
    const bool customShape = state.range(1) != 0;
    const bool busy = state.range(2) != 0;

    auto slot = makeSlot(4.0 / stepDenominator, busy, customShape);
    auto envelope = std::make_unique<GateEnvelopeState>();
    auto cache = std::make_unique<SlotSnapshotCache>();
    alignas(64) static float gains[kBlock];

    const double beatsPerBlock = kBlock * kTempo / 60.0 / kSampleRate;
    double position = 0.0;
    double engineNanoseconds = 0.0;
    std::int64_t blocks = 0;

    for (auto _ : state)
    {
        const auto start = Clock::now();
        renderGateGain(gains, kBlock, GateTransport { position, kTempo, true }, kSampleRate, slot.get(), 1,
                       linkLoad(slot->minFadeSamples), *envelope, *cache);
        benchmark::DoNotOptimize(gains);
        benchmark::ClobberMemory();
        const double elapsed = nanosecondsSince(start);
        state.SetIterationTime(elapsed * 1.0e-9);
        engineNanoseconds += elapsed;
        position += beatsPerBlock;
        ++blocks;
    }

    const double samples = static_cast<double>(blocks) * kBlock;
    const double engine = engineNanoseconds / samples;
    const double ramp = rampNanoseconds(gains, blocks) / samples;
    state.counters["ns_per_sample"] = engine;
    state.counters["ramp_ns_per_sample"] = ramp;
    state.counters["ratio_to_ramp"] = engine / ramp;
    state.SetItemsProcessed(blocks * kBlock);
    state.SetLabel(std::string(busy ? "busy" : "fixed") + ", 1/" + std::to_string(stepDenominator)
                   + (customShape ? " steps, custom shape" : " steps, fades"));
}
} // namespace

BENCHMARK(gateEngine)
    ->ArgNames({ "step", "shape", "busy" })
    ->ArgsProduct({ { 16, 64 }, { 0, 1 }, { 0, 1 } })
    ->UseManualTime()
    ->MinTime(0.5);

BENCHMARK_MAIN();
