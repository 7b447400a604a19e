#include "look/EditorKeyboard.h"

#include "platform/HostKeyboard.h"

namespace
{
// Leads the focus nowhere: not to a default component, and not on with Tab
// from a field (which would hand the keys to the next control).
struct NoFocusTraverser : juce::ComponentTraverser
{
    juce::Component* getDefaultComponent(juce::Component*) override { return nullptr; }
    juce::Component* getNextComponent(juce::Component*) override { return nullptr; }
    juce::Component* getPreviousComponent(juce::Component*) override { return nullptr; }
    std::vector<juce::Component*> getAllComponents(juce::Component*) override { return {}; }
};

// The native window of a component shown inside a window that is not its
// own; null for a component that is its window, or is on none.
void* hostedWindowOf(juce::Component& component)
{
    auto* peer = component.getPeer();
    if (peer == nullptr || &peer->getComponent() == &component)
        return nullptr;
    return peer->getNativeHandle();
}
} // namespace

EditorKeyboard::EditorKeyboard(juce::Component& editorToFollow) : editor(editorToFollow)
{
    refuseFocus(editor);
    editor.setFocusContainerType(juce::Component::FocusContainerType::keyboardFocusContainer);
    editor.addMouseListener(this, true);
    juce::Desktop::getInstance().addFocusChangeListener(this);
}

EditorKeyboard::~EditorKeyboard()
{
    juce::Desktop::getInstance().removeFocusChangeListener(this);
    editor.removeMouseListener(this);
    stopKeepingWindow();
}

void EditorKeyboard::refuseFocus(juce::Component& component)
{
    component.setWantsKeyboardFocus(false);
    component.setMouseClickGrabsKeyboardFocus(false);
}

void EditorKeyboard::grabFor(juce::Component& component)
{
    if (auto* peer = component.getPeer())
        platform::lendKeyboardTo(peer->getNativeHandle());
    component.grabKeyboardFocus();
}

std::unique_ptr<juce::ComponentTraverser> EditorKeyboard::createTraverser()
{
    return std::make_unique<NoFocusTraverser>();
}

void EditorKeyboard::windowChanged()
{
    auto* window = hostedWindowOf(editor);
    if (window == keptWindow)
        return;

    stopKeepingWindow();
    keptWindow = window;
    if (keptWindow != nullptr)
        platform::keepKeyboardWithHost(keptWindow);
}

void EditorKeyboard::stopKeepingWindow()
{
    if (keptWindow != nullptr)
        platform::stopKeepingKeyboard(keptWindow);
    keptWindow = nullptr;
}

void EditorKeyboard::mouseDown(const juce::MouseEvent& e)
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    auto* pressed = e.originalComponent;
    if (focused == nullptr || pressed == nullptr || ! editor.isParentOf(focused))
        return;

    if (pressed == focused || focused->isParentOf(pressed) || pressed == focused->getParentComponent())
        return;

    focused->giveAwayKeyboardFocus();
}

void EditorKeyboard::globalFocusChanged(juce::Component* focused)
{
    // The field or dialog is done once the focus is nowhere in the window.
    if (keptWindow == nullptr)
        return;
    auto* peer = focused != nullptr ? focused->getPeer() : nullptr;
    if (peer == nullptr || peer->getNativeHandle() != keptWindow)
        platform::returnKeyboardToHost(keptWindow);
}
