/*
 * Cleans up and smooths the host's transport, then hands gain rendering to GateRender<true>.
 * followHostTransport runs once per host block and updates the GateClock in the state.
 * transportAtSample moves its result on to each chunk's first sample before renderGateGain is
 * called.
 */
#include "GateEngine.h"

#include "gate/GateRender.h"

#include <algorithm>
#include <cmath>
#include <memory>

GateTransport sanitiseTransport(const GateTransport& transport) noexcept
{
    GateTransport result = transport;
    if (! std::isfinite(result.ppqPosition))
        result.ppqPosition = 0.0;
    // A tempo that is not finite or is below 1 BPM becomes 120. A NaN fails `< 1.0`, so the
    // isfinite test is what catches it.
    if (! std::isfinite(result.bpm) || result.bpm < 1.0)
        result.bpm = kDefaultGateTempo;
    result.bpm = std::min(result.bpm, kMaxGateTempo);
    return result;
}

GateTransport transportAtSample(const GateTransport& blockStart, double sampleRate, std::int64_t offsetSamples) noexcept
{
    GateTransport result = sanitiseTransport(blockStart);
    // A stopped transport keeps its position. An unusable sample rate leaves the position where
    // the block started.
    if (result.isPlaying && std::isfinite(sampleRate) && sampleRate > 0.0)
        result.ppqPosition += static_cast<double>(offsetSamples) * (result.bpm / 60.0 / sampleRate);
    if (! std::isfinite(result.ppqPosition))
        result.ppqPosition = 0.0;
    return result;
}

GateTransport followHostTransport(GateClock& clock, const GateTransport& host, double sampleRate,
                                  int numSamples) noexcept
{
    const GateTransport reported = sanitiseTransport(host);
    if (! reported.isPlaying || ! std::isfinite(sampleRate) || sampleRate < 1.0 || numSamples < 1)
    {
        clock.running = false;
        return reported;
    }

    const double hostRate = reported.bpm / 60.0 / sampleRate;
    double error = reported.ppqPosition - clock.position;
    // Written as !(a <= b) so that a NaN error counts as a jump. The limit is 10 ms in quarter
    // notes: at 120 BPM and 48 kHz, 0.01·48000·(2/48000) = 0.02.
    const bool jumped = ! (std::fabs(error) <= kClockJumpSeconds * sampleRate * hostRate);
    if (! clock.running || sampleRate != clock.sampleRate || jumped)
    {
        clock.position = reported.ppqPosition;
        clock.rate = hostRate;
        error = 0.0;
    }
    else if (reported.bpm != clock.hostBpm)
    {
        clock.rate = hostRate;
    }
    else
    {
        // Positions that keep running ahead of (or behind) the reported
        // tempo teach the clock the tempo they really move at.
        const double n = static_cast<double>(numSamples);
        const double learn = std::max(n, kClockLearnSeconds * sampleRate);
        // Nudges the rate by the error spread over the squared learn length, held within a quarter
        // to four times the host's rate.
        clock.rate = std::clamp(clock.rate + error * n / (learn * learn), 0.25 * hostRate, 4.0 * hostRate);
    }

    // The difference left is taken out over the glide time, never faster
    // than a quarter of the tempo.
    const double glide = std::max(static_cast<double>(numSamples), kClockGlideSeconds * sampleRate);
    const double rate = clock.rate + std::clamp(error / glide, -0.25 * clock.rate, 0.25 * clock.rate);

    // Sanitising may cap the tempo. The clock then advances by the capped block.bpm, so it ends
    // where the rendered block ended.
    const GateTransport block = sanitiseTransport({ clock.position, rate * 60.0 * sampleRate, true });
    clock.position += static_cast<double>(numSamples) * (block.bpm / 60.0 / sampleRate);
    clock.hostBpm = reported.bpm;
    clock.sampleRate = sampleRate;
    // A position that is no longer finite leaves the clock not running, so the next block takes
    // the host's position.
    clock.running = std::isfinite(clock.position);
    return block;
}

bool renderGateGain(float* gains, int count, const GateTransport& transport, double sampleRate,
                    const SequencerSlot* slot, int targetRow, int minFadeSamples, GateEnvelopeState& state,
                    SlotSnapshotCache& cache, SharedRowPatterns* sharedRows) noexcept
{
    return GateRender<true>::renderGains(gains, count, transport, sampleRate, slot, targetRow, minFadeSamples, state,
                                         cache, sharedRows);
}

void resetGateEnvelope(GateEnvelopeState& state) noexcept
{
    // Resets only the GateEnvelopeTracking base. The custom shape fields of GateEnvelopeState are
    // kept.
    static_cast<GateEnvelopeTracking&>(state) = GateEnvelopeTracking {};
}

void resetSnapshotCache(SlotSnapshotCache& cache) noexcept
{
    std::destroy_at(&cache);
    std::construct_at(&cache);
}
