/*
 * Attaches to at most one component at a time, dropping the previous one first, and returns false
 * from both key callbacks so keys pass on.
 */
#include "look/MenuBarKeys.h"

namespace CorvaneHost
{
MenuBarKeys::~MenuBarKeys() { detach(); }

void MenuBarKeys::attachTo(juce::Component& component)
{
    detach();
    component.addKeyListener(this);
    attachedTo = &component;
}

void MenuBarKeys::detach()
{
    // The weak reference is null when the component was already deleted.
    if (auto* component = attachedTo.get())
        component->removeKeyListener(this);
    attachedTo = nullptr;
}

bool MenuBarKeys::keyPressed(const juce::KeyPress&, juce::Component*) { return false; }

bool MenuBarKeys::keyStateChanged(bool, juce::Component*) { return false; }
} // namespace CorvaneHost
