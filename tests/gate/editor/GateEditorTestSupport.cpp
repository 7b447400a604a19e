/*
 * Gate editor test helpers: editors built with the refresh timer stopped and optionally shown on
 * the virtual display, list choices delivered through the message loop, named gates assigned to a
 * row, and list items and component bounds read back for comparison.
 */
#include "gate/editor/GateEditorTestSupport.h"

#include "support/JuceTestSupport.h"
#include "support/VirtualDisplay.h"

std::unique_ptr<CorvaneSendEditor> GateEditorTest::makeEditor(CorvaneSendProcessor& gate, bool onDesktop)
{
    auto editor = std::make_unique<CorvaneSendEditor>(gate);
    internals(*editor).stopRefreshTimer();
    if (onDesktop)
        showOnTheVirtualDisplay(*editor);
    return editor;
}

void GateEditorTest::choose(juce::ComboBox& combo, int id)
{
    combo.setSelectedId(id, juce::sendNotificationAsync);
    pumpMessages(5);
}

std::unique_ptr<CorvaneSendProcessor> GateEditorTest::makeGateOn(int slot, int row, const juce::String& name)
{
    auto gate = makeGate();
    gate->gateLink().setGateName(name);
    gate->gateLink().assignToRow(slot, row);
    return gate;
}

std::vector<ListItem> itemsOf(juce::ComboBox& combo)
{
    std::vector<ListItem> items;
    for (juce::PopupMenu::MenuItemIterator it(*combo.getRootMenu()); it.next();)
    {
        const auto& item = it.getItem();
        // Separators become a default ListItem, so expected lists write them as ListItem {}.
        items.push_back(item.isSeparator ? ListItem {} : ListItem { item.itemID, item.text, item.isEnabled });
    }
    return items;
}

void PrintTo(const ListItem& item, std::ostream* out)
{
    *out << "{" << item.id << ", \"" << item.text << "\"" << (item.enabled ? "" : ", disabled") << "}";
}

juce::Rectangle<int> boundsIn(juce::Component& editor, juce::Component& component)
{
    // getBounds is in the parent's coordinates, so the area is converted from the parent into the
    // editor's.
    return editor.getLocalArea(component.getParentComponent(), component.getBounds());
}
