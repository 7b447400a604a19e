/*
 * Builds a bench project of sequencer, gate and baseline instances the way a host restores a saved
 * project. describeModules must come first: it loads each bundle once, keeps its description,
 * keeps the sequencer's and gate's saved states as templates, and assigns the threads each module
 * started to that module. load then makes fresh ids, plans the gate-to-sequencer links, creates
 * instances from edited copies of the templates, and waits until the shared link block shows each
 * sequencer's id and pattern and each linked gate on its row. prepare sets block size and buffers
 * before a run; unload, also called by the destructor, tears everything down.
 */
#include "BenchSession.h"

#include "shared/link/BlockAccess.h"
#include "shared/link/LinkContext.h"

#include "support/JuceTestSupport.h"

#include <juce_events/juce_events.h>

#include <cmath>

namespace
{
void pump(int millis) { pumpMessages(millis); }

// Written as signed 64-bit text; halves above the signed maximum appear negative, with their bits
// kept.
juce::String savedHalf(std::uint64_t half) { return juce::String(static_cast<juce::int64>(half)); }

void setParameterValue(juce::XmlElement& state, const juce::String& id, double value)
{
    // Sets every PARAM whose id matches. With no match, the state is left as it was and nothing
    // reports it.
    for (auto* param : state.getChildWithTagNameIterator("PARAM"))
        if (param->getStringAttribute("id") == id)
            param->setAttribute("value", value);
}

juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& instance, const juce::String& name)
{
    // Matches on the display name, fetched up to 256 characters; the first match wins. With none
    // found, automate does nothing.
    for (auto* parameter : instance.getParameters())
        if (parameter->getName(256) == name)
            return parameter;
    return nullptr;
}

void automate(juce::AudioPluginInstance& instance, const juce::String& name, int plainValue)
{
    // The plain value is turned into the normalised value by the parameter's own text parsing,
    // then set the way host automation would.
    if (auto* parameter = findParameter(instance, name))
        parameter->setValueNotifyingHost(parameter->getValueForText(juce::String(plainValue)));
}

const SequencerSlot* findSlot(const SharedLinkBlock& block, std::uint64_t low, std::uint64_t high)
{
    // Only slots in use count; the first slot with both id halves equal is returned.
    for (const auto& slot : block.slots)
        if (linkLoad(slot.inUse) != 0 && linkLoad(slot.sequencerIdLow) == low && linkLoad(slot.sequencerIdHigh) == high)
            return &slot;
    return nullptr;
}

const GateEntry* findEntry(const SharedLinkBlock& block, std::uint64_t low, std::uint64_t high)
{
    for (const auto& entry : block.gates)
        if (linkLoad(entry.inUse) != 0 && linkLoad(entry.instanceIdLow) == low
            && linkLoad(entry.instanceIdHigh) == high)
            return &entry;
    return nullptr;
}
} // namespace

juce::Optional<juce::AudioPlayHead::PositionInfo> BenchPlayHead::getPosition() const
{
    // Relaxed is enough: the audio thread stores the position and then calls the plugins that read
    // it, all on one thread.
    const auto sample = samplePosition.load(std::memory_order_relaxed);
    PositionInfo info;
    info.setIsPlaying(true);
    info.setBpm(kBenchTempo);
    info.setTimeSignature(TimeSignature {});
    info.setTimeInSamples(sample);
    info.setTimeInSeconds(static_cast<double>(sample) / kBenchSampleRate);
    // Beats are samples × (bpm / 60) / rate; at 120 BPM and 48 kHz, sample 24000 is beat 1.
    info.setPpqPosition(static_cast<double>(sample) * (kBenchTempo / 60.0) / kBenchSampleRate);
    return info;
}

BenchSession::BenchSession(BundlePaths bundlePaths, ThreadOwners& threadOwners)
    : paths(std::move(bundlePaths)), owners(threadOwners)
{
}

BenchSession::~BenchSession() { unload(); }

bool BenchSession::describeModules(juce::String& error)
{
    // The order sets the description indices load relies on: 0 sequencer, 1 gate, 2 baseline.
    const std::array<juce::String, 3> bundles { paths.sequencer, paths.gate, paths.baseline };
    const std::array<const char*, 3> modules { kModuleSequencer, kModuleGate, kModuleBaseline };

    for (std::size_t m = 0; m < bundles.size(); ++m)
    {
        // A fresh instance's saved state is the template of the project's
        // states; it also starts every thread the module runs.
        auto hosted = loadVst3(bundles[m], kBenchSampleRate, 512);
        if (hosted.instance == nullptr)
        {
            error = bundles[m] + ": " + hosted.error;
            return false;
        }
        descriptions[m] = std::move(hosted.description);

        // The baseline keeps no template; its instances are created without state.
        if (m == 0)
            sequencerTemplate = componentStateXml(*hosted.instance, &sequencerHost);
        else if (m == 1)
            gateTemplate = componentStateXml(*hosted.instance, &gateHost);
        // The instance is destroyed and the loop pumped before claiming, so the threads it started
        // are there to be assigned to module m.
        hosted.instance.reset();
        pump(200);
        owners.claimNewThreads(modules[m]);
    }

    if (sequencerTemplate == nullptr || gateTemplate == nullptr)
    {
        error = "no saved state to start the project from";
        return false;
    }
    return true;
}

BenchSession::SavedId BenchSession::freshId()
{
    auto& random = juce::Random::getSystemRandom();
    const auto half = [&] {
        std::uint64_t value = 0;
        // Zero is excluded because a zero id in gateState means no link.
        while (value == 0)
            value = static_cast<std::uint64_t>(random.nextInt64());
        return value;
    };
    return { half(), half() };
}

juce::MemoryBlock BenchSession::sequencerState(int index, SavedId id, const BenchPattern& pattern,
                                               const std::vector<LinkPlan>& plan) const
{
    // Each state is an edited copy; the template itself is never changed.
    juce::XmlElement state(*sequencerTemplate);
    for (const char* count : { "numSteps", "numGateSteps", "numVolumeSteps" })
        setParameterValue(state, count, pattern.steps);
    setParameterValue(state, "gridResolution", pattern.gridResolution);
    setParameterValue(state, "gridModifier", 0);
    setParameterValue(state, "autoRandomize", pattern.rowsPerCycle ? 1 : 0);

    state.setAttribute("sequencerIdLow", savedHalf(id.low));
    state.setAttribute("sequencerIdHigh", savedHalf(id.high));
    state.setAttribute("sequencerName", "Bench Sequencer " + juce::String(index + 1));

    // Rows 1, 2, 3, 1, ... so that each linked gate has steps of its own.
    if (auto* model = state.getChildByName("Sequencer"))
        for (auto* step : model->getChildWithTagNameIterator("Step"))
        {
            // Step index 0 gets row 1, and the rows wrap after kGatesLinkedPerSequencer, matching
            // the rows load gives the gates.
            step->setAttribute("activeRow", step->getIntAttribute("index") % kGatesLinkedPerSequencer + 1);
            step->setAttribute("wasTouched", 1);
        }

    // Any send list from the template is replaced by one built from the plan.
    state.deleteAllChildElementsWithTagName("SendAssignments");
    auto* sends = state.createNewChildElement("SendAssignments");
    sends->setAttribute("sequencerIndex", index);
    int count = 0;
    // Only links to this sequencer are written. The send name uses gate index g + 1, the same name
    // gateState gives that gate, because load keeps links[g] for gate g.
    for (std::size_t g = 0; g < plan.size(); ++g)
    {
        const auto& link = plan[g];
        if (link.sequencer.low != id.low || link.sequencer.high != id.high)
            continue;
        auto* assignment = sends->createNewChildElement("Assignment");
        assignment->setAttribute("sendName", "Bench Gate " + juce::String(static_cast<int>(g) + 1));
        assignment->setAttribute("rowIndex", link.row);
        assignment->setAttribute("instanceIdLow", savedHalf(link.gate.low));
        assignment->setAttribute("instanceIdHigh", savedHalf(link.gate.high));
        ++count;
    }
    sends->setAttribute("count", count);

    juce::XmlElement host(*sequencerHost);
    return hostStateWithComponent(host, state);
}

juce::MemoryBlock BenchSession::gateState(int index, SavedId id, const LinkPlan* link) const
{
    juce::XmlElement state(*gateTemplate);
    state.setAttribute("sendName", "Bench Gate " + juce::String(index + 1));
    state.setAttribute("instanceIdLow", savedHalf(id.low));
    state.setAttribute("instanceIdHigh", savedHalf(id.high));
    // An unlinked gate is saved with zero ids and row -1.
    state.setAttribute("linkMainIdLow", savedHalf(link != nullptr ? link->sequencer.low : 0));
    state.setAttribute("linkMainIdHigh", savedHalf(link != nullptr ? link->sequencer.high : 0));
    state.setAttribute("linkRow", link != nullptr ? link->row : -1);

    juce::XmlElement host(*gateHost);
    return hostStateWithComponent(host, state);
}

bool BenchSession::addTrack(Part part, const juce::PluginDescription& description, const juce::MemoryBlock* state,
                            juce::String& error)
{
    auto track = std::make_unique<Track>();
    // Created for 512-sample blocks; prepare sets the real size before a run.
    track->plugin = createVst3Instance(description, kBenchSampleRate, 512);
    auto* instance = track->plugin.instance.get();
    if (instance == nullptr)
    {
        error = description.name + ": " + track->plugin.error;
        return false;
    }

    // Sequencers take all their buses; the other modules must accept stereo in and out, or the
    // track is dropped and load fails.
    if (part == sequencers)
    {
        instance->enableAllBuses();
    }
    else
    {
        juce::AudioProcessor::BusesLayout stereo;
        stereo.inputBuses.add(juce::AudioChannelSet::stereo());
        stereo.outputBuses.add(juce::AudioChannelSet::stereo());
        if (! instance->setBusesLayout(stereo))
        {
            error = description.name + ": no stereo layout";
            return false;
        }
    }

    // A project restore: the host gives each new instance its saved state at once.
    if (state != nullptr)
        instance->setStateInformation(state->getData(), static_cast<int>(state->getSize()));

    instance->setPlayHead(&playHead);
    // parts holds raw pointers; tracks owns the instances.
    parts[static_cast<std::size_t>(part)].push_back(track.get());
    tracks.push_back(std::move(track));
    return true;
}

bool BenchSession::load(int numSequencers, int numGates, const BenchPattern& pattern, juce::String& error)
{
    unload();

    sequencerIds.clear();
    for (int s = 0; s < numSequencers; ++s)
        sequencerIds.push_back(freshId());

    links.clear();
    std::vector<SavedId> gateIds;
    for (int g = 0; g < numGates; ++g)
    {
        gateIds.push_back(freshId());
        // Gate g goes to sequencer g / k, row g % k, with k = kGatesLinkedPerSequencer. With k 3,
        // 2 sequencers and 8 gates, gates 0–5 are linked and gates 6 and 7 are not. Links stay in
        // gate order, so links[g] is gate g's link for every g below links.size().
        const int s = g / kGatesLinkedPerSequencer;
        if (s < numSequencers)
            links.push_back(
                { gateIds.back(), sequencerIds[static_cast<std::size_t>(s)], g % kGatesLinkedPerSequencer });
    }

    // One baseline instance for each sequencer and gate, loaded first with no saved state.
    for (int i = 0; i < numSequencers + numGates; ++i)
        if (! addTrack(baseline, *descriptions[2], nullptr, error))
            return false;
    owners.claimNewThreads(kModuleBaseline);

    for (int s = 0; s < numSequencers; ++s)
    {
        const auto state = sequencerState(s, sequencerIds[static_cast<std::size_t>(s)], pattern, links);
        if (! addTrack(sequencers, *descriptions[0], &state, error))
            return false;
        // A short pump between instances lets each one's message-thread work start before the next
        // is created.
        pump(5);
    }
    owners.claimNewThreads(kModuleSequencer);

    for (int g = 0; g < numGates; ++g)
    {
        const auto* link = static_cast<std::size_t>(g) < links.size() ? &links[static_cast<std::size_t>(g)] : nullptr;
        const auto state = gateState(g, gateIds[static_cast<std::size_t>(g)], link);
        if (! addTrack(link != nullptr ? linkedGates : unlinkedGates, *descriptions[1], &state, error))
            return false;
        pump(5);
    }
    owners.claimNewThreads(kModuleGate);

    // The restored links settle on the instances' timers.
    juce::String problem;
    // Polls every 50 ms for up to 15 s; the final check below fills in the problem if it never
    // settles.
    const auto giveUp = juce::Time::getMillisecondCounter() + 15000;
    while (! isProjectInPlace(pattern, problem) && juce::Time::getMillisecondCounter() < giveUp)
        pump(50);
    if (! isProjectInPlace(pattern, problem))
    {
        error = "the restored project did not settle: " + problem;
        return false;
    }
    // A further half second of messages once the project is in place.
    pump(500);
    return true;
}

void BenchSession::unload()
{
    // The raw pointers are cleared before the instances they point to are destroyed.
    for (auto& part : parts)
        part.clear();
    // Gates before their sequencers, as a host closing a project may.
    for (auto it = tracks.rbegin(); it != tracks.rend(); ++it)
    {
        (*it)->plugin.instance->releaseResources();
        (*it)->plugin.instance.reset();
    }
    tracks.clear();
    preparedBlockSize = 0;
    // Lets the modules' message threads handle the teardown before anything new loads.
    pump(300);
}

void BenchSession::automatePattern(const BenchPattern& pattern)
{
    // Changes the pattern through the sequencers' parameters by name; the pump lets the change
    // reach the shared block.
    for (auto* track : parts[sequencers])
    {
        auto& instance = *track->plugin.instance;
        automate(instance, "Grid Resolution", pattern.gridResolution);
        automate(instance, "Number of Steps", pattern.steps);
        automate(instance, "Auto Randomize", pattern.rowsPerCycle ? 1 : 0);
    }
    pump(200);
}

bool BenchSession::isProjectInPlace(const BenchPattern& pattern, juce::String& problem) const
{
    const auto* block = getLinkContext().block;
    if (block == nullptr)
    {
        problem = "no shared block";
        return false;
    }

    for (std::size_t s = 0; s < sequencerIds.size(); ++s)
    {
        const auto* slot = findSlot(*block, sequencerIds[s].low, sequencerIds[s].high);
        if (slot == nullptr)
        {
            problem = "sequencer " + juce::String(static_cast<int>(s) + 1) + " has not taken its saved id";
            return false;
        }
        // The step count must match, the step length must be within 1e-9 beats, and the per-cycle
        // rows flag must agree with the pattern.
        if (linkLoad(slot->numSteps) != pattern.steps
            || std::abs(linkLoad(slot->stepLengthBeats) - pattern.stepBeats) > 1.0e-9
            || (linkLoad(slot->perCycleRows) != 0) != pattern.rowsPerCycle)
        {
            problem = "sequencer " + juce::String(static_cast<int>(s) + 1) + " does not publish the pattern";
            return false;
        }
    }

    for (std::size_t g = 0; g < links.size(); ++g)
    {
        const auto& link = links[g];
        const auto* entry = findEntry(*block, link.gate.low, link.gate.high);
        const auto* slot = findSlot(*block, link.sequencer.low, link.sequencer.high);
        // The gate's slot index is compared with its sequencer's slot, found by pointer difference
        // within the block.
        if (entry == nullptr || slot == nullptr || linkLoad(entry->slotIndex) != static_cast<int>(slot - block->slots)
            || linkLoad(entry->rowIndex) != link.row)
        {
            problem = "gate " + juce::String(static_cast<int>(g) + 1) + " is not on its saved row";
            return false;
        }
    }
    return true;
}

void BenchSession::prepare(int blockSize)
{
    for (auto& track : tracks)
    {
        auto& instance = *track->plugin.instance;
        // Resources are released first only if an earlier prepare ran.
        if (preparedBlockSize != 0)
            instance.releaseResources();
        instance.prepareToPlay(kBenchSampleRate, blockSize);
        // At least two channels, or the larger of the input and output counts.
        track->buffer.setSize(juce::jmax(2, instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels()),
                              blockSize);
    }
    preparedBlockSize = blockSize;
}
