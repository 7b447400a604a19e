/*
 * Helpers for tests that drive the built modules through Vst3Host: writing the gates' preference
 * file, adding an instance that fails the test on error, and reading where gates play. waitForRows
 * reads each gate's identity once, then pumps messages until every gate's block entry and its own
 * saved linkRow agree.
 */
#include "HostedProductSupport.h"

#include "support/JuceTestSupport.h"

#include "shared/settings/DataFolders.h"

#include <gtest/gtest.h>

void preferAutoAssign()
{
    // In this void function, ASSERT_TRUE fails the test and returns when the file cannot be
    // written.
    ASSERT_TRUE(getGateDataFolder()
                    .getChildFile("preferences.xml")
                    .replaceWithText("<CorvanePreferences autoAssignNewSends=\"1\" muteWhenUnassigned=\"0\"/>"));
}

Vst3PluginInstance* addPlugin(Vst3Host& host, const char* bundlePath)
{
    std::string error;
    auto* instance = host.add(bundlePath, error);
    EXPECT_NE(instance, nullptr) << error;
    return instance;
}

namespace
{
std::unique_ptr<juce::XmlElement> componentStateXmlOf(Vst3PluginInstance& instance)
{
    const auto state = instance.componentState();
    return juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
}
} // namespace

GateIdentity identityOf(Vst3PluginInstance& gate) { return gateIdentityInState(componentStateXmlOf(gate).get()); }

std::vector<int> waitForRows(const SharedLinkBlock& block, int slot, const std::vector<Vst3PluginInstance*>& gates)
{
    std::vector<GateIdentity> ids;
    for (auto* gate : gates)
        ids.push_back(identityOf(*gate));
    std::vector<int> rows(gates.size(), -1);
    pumpUntil([&] {
        bool all = true;
        for (size_t g = 0; g < gates.size(); ++g)
        {
            rows[g] = assignedRow(block, ids[g], slot);
            const auto saved = rows[g] >= 0 ? componentStateXmlOf(*gates[g]) : nullptr;
            // all is placed last so that every gate's row is still refreshed after one gate fails.
            // On time-out, rows keep the values from the last pass.
            all = saved != nullptr && saved->getIntAttribute("linkRow", -1) == rows[g] && all;
        }
        return all;
    });
    return rows;
}
