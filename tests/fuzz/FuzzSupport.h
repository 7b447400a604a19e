#pragma once

// What the libFuzzer targets share. A target runs on libFuzzer's one thread,
// which is also the message thread, so a state the target hands a processor
// is applied at once, as on the message thread of a host.
//
// Every target aborts (a finding) on a sanitizer report, on a failed JUCE
// assertion, or when a check of its own fails.

#include <juce_audio_processors/juce_audio_processors.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <functional>
#include <memory>

// Once, from LLVMFuzzerInitialize: JUCE with a message manager on this
// thread, settings files in a folder of their own. The target then makes its
// first instances and ends with finishInitialisingFuzzing().
void initialiseFuzzing();

// Ends the initialisation. With CORVANE_FUZZ_SEED_FILE set it also writes the
// target's valid state there as a raw-mode input, a seed for a corpus.
void finishInitialisingFuzzing(const juce::MemoryBlock& validState);

// Runs what processors that are gone left queued on the message thread.
void drainMessages();

// A finding: prints `what` and aborts.
[[noreturn]] void fuzzFinding(const char* what);

// A state for setStateInformation, chosen by the input: its raw remaining
// bytes, or `valid` with its tree edited as the input says (attributes set to
// hostile numbers or text, or removed; elements removed or repeated).
juce::MemoryBlock stateFromInput(const juce::MemoryBlock& valid, FuzzedDataProvider& input);

// A save the host could keep: a whole "Parameters" tree, else a finding.
void requireWholeState(const juce::MemoryBlock& state, const char* what);

juce::MemoryBlock saveOf(juce::AudioProcessor& processor);

// One input of a state target: the state it makes is loaded into a new
// instance, which then runs `afterLoad` (what the host's timer would do),
// plays two blocks and saves a whole state; that save, loaded into another
// new instance, must save the same bytes again.
void checkStateLoad(const std::function<std::unique_ptr<juce::AudioProcessor>()>& makeInstance,
                    const std::function<void(juce::AudioProcessor&)>& afterLoad, const juce::MemoryBlock& validState,
                    FuzzedDataProvider& input);
