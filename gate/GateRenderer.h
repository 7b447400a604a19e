#pragma once

// The gate's audio path: it follows the sequencer slot and row the message
// thread linked it to, turns the row's steps into the gate engine's gain at
// the position the host's play head reports, and multiplies the audio by it.
// It holds the link as the audio thread sees it and everything the engine
// keeps from one block to the next; a play head handed in is its clock, so it
// runs without a processor.
//
// Threads: link and unlink on the message thread (or a host thread inside
// the processor's entry): the records and the row first, `linked` last, and
// the other way round when unlinking, so the audio thread sees a whole link
// or none. prepare on the host's thread while no audio callback runs. render
// on the audio thread: no lock, no allocation, no wait.

#include "gate/GateEngine.h"
#include "shared/link/LinkContext.h"
#include "shared/link/SharedLinkBlock.h"
#include "shared/link/SlotSnapshot.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <optional>

class GateRenderer
{
public:
    explicit GateRenderer(LinkContext& context) noexcept;

    // ---- message thread ----
    // The gate plays `row` of `slot` from its next block, from the step's own
    // level, gliding there from what it applied last.
    void link(const SequencerSlot& slot, int row) noexcept;
    void unlink() noexcept;
    bool isLinked() const noexcept { return linked.load(); }

    // ---- host thread, no audio running ----
    void prepare(double sampleRate) noexcept;

    // ---- audio thread ----
    // The whole buffer: passed, muted or gated as the link says.
    void render(juce::AudioBuffer<float>& buffer, juce::AudioPlayHead* playHead) noexcept;

private:
    // What a row lets through before the engine is asked.
    enum class RowAnswer
    {
        dropped, // a link the message thread is dropping: the audio passes
        silent,  // no gate on the row, or the row muted
        ungated, // an excluded row or a bypassed sequencer: the row's gain alone
        gated
    };
    struct LinkSeen
    {
        const SequencerSlot* slot = nullptr;
        const SlotRowRecord* row = nullptr;
        int rowIndex = -1;
    };

    // Returns the gain it applied at the block's end, before the row's gain.
    // `renderedBefore`: the engine rendered the block before this one.
    float applyGateToBlock(juce::AudioBuffer<float>& buffer, int numSamples, juce::AudioPlayHead* playHead,
                           bool renderedBefore) noexcept;
    LinkSeen takeLink() noexcept;
    static RowAnswer answerOfRow(const LinkSeen& seen) noexcept;
    static std::optional<GateTransport> readTransport(juce::AudioPlayHead* playHead);
    void followSlot(const SequencerSlot* slot) noexcept;
    float renderGated(juce::AudioBuffer<float>& buffer, int numSamples, const LinkSeen& seen, float rowGain,
                      const GateTransport& reported, bool renderedBefore) noexcept;
    void restartEnvelope() noexcept;
    void glideFromAppliedGain() noexcept;

    LinkContext& context;

    // Written by the message thread, read by the audio thread.
    std::atomic<bool> linked { false };
    std::atomic<const SequencerSlot*> linkedSlotRecord { nullptr };
    std::atomic<const SlotRowRecord*> linkedRowRecord { nullptr };
    std::atomic<int> audioRowIndex { -1 };
    std::atomic<std::uint8_t> envelopeResetRequested { 0 };
    std::atomic<double> currentSampleRate { 44100.0 };

    // The audio thread's own.
    float gainBuffer[kMaxGateChunk] {};
    GateEnvelopeState envelopeState;
    SlotSnapshotCache snapshotCache;
    const SequencerSlot* lastRenderedSlot = nullptr;
    // The gain the last block ended at, before the row's gain: what a new
    // link or slot, or the engine after blocks it did not render (a muted,
    // excluded or bypassed row), glides from. Negative: nothing played since
    // prepare.
    float lastAppliedGain = -1.0f;
    bool lastBlockRendered = false;

    JUCE_DECLARE_NON_COPYABLE(GateRenderer)
};
