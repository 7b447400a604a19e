#include "look/EditorKeyboard.h"

#include "platform/HostKeyboard.h"

#include <algorithm>
#include <vector>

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

// The module's live editors' keyboards.
std::vector<EditorKeyboard*>& liveKeyboards()
{
    static std::vector<EditorKeyboard*> live;
    return live;
}
} // namespace

// Holds the editor's keyboard for a shown window until that window is
// deleted. It owns itself: it goes with the window, or with the module's
// last message if the window outlives it.
class EditorKeyboard::ShownWindowLease : private juce::ComponentListener
{
public:
    ShownWindowLease(EditorKeyboard& owner, juce::Component& shown) : keyboard(&owner)
    {
        owner.addShownWindow();
        shown.addComponentListener(this);
    }

private:
    void componentBeingDeleted(juce::Component& shown) override
    {
        shown.removeComponentListener(this);
        // Given back once the window is gone from the window system too: a
        // window that held the input focus leaves it to nobody as it goes,
        // and it is then the host's again.
        juce::MessageManager::callAsync([keyboard = keyboard] {
            if (auto* owner = keyboard.get())
                owner->removeShownWindow();
        });
        delete this;
    }

    juce::WeakReference<EditorKeyboard> keyboard;
};

EditorKeyboard::EditorKeyboard(juce::Component& editorToFollow) : editor(editorToFollow)
{
    refuseFocus(editor);
    editor.setFocusContainerType(juce::Component::FocusContainerType::keyboardFocusContainer);
    editor.addMouseListener(this, true);
    juce::Desktop::getInstance().addFocusChangeListener(this);
    liveKeyboards().push_back(this);
}

EditorKeyboard::~EditorKeyboard()
{
    auto& live = liveKeyboards();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    juce::Desktop::getInstance().removeFocusChangeListener(this);
    editor.removeMouseListener(this);
    stopKeepingWindow();
}

EditorKeyboard* EditorKeyboard::ownerOf(juce::Component& component)
{
    for (auto* keyboard : liveKeyboards())
        if (&keyboard->editor == &component || keyboard->editor.isParentOf(&component))
            return keyboard;
    return nullptr;
}

void EditorKeyboard::refuseFocus(juce::Component& component)
{
    component.setWantsKeyboardFocus(false);
    component.setMouseClickGrabsKeyboardFocus(false);
}

void EditorKeyboard::grabFor(juce::Component& component)
{
    if (auto* owner = ownerOf(component))
        owner->setFocusedUser(true);
    component.grabKeyboardFocus();
}

void EditorKeyboard::giveBack(juce::Component& component)
{
    if (component.hasKeyboardFocus(true))
        component.giveAwayKeyboardFocus();
    if (auto* owner = ownerOf(component))
        owner->setFocusedUser(false);
}

void EditorKeyboard::lendWhileShown(juce::Component& inEditor, juce::Component& shown, bool focusEditorWindow)
{
    auto* owner = ownerOf(inEditor);
    if (owner == nullptr)
        return;

    new ShownWindowLease(*owner, shown);
    if (focusEditorWindow && owner->keptWindow != nullptr)
        if (auto* peer = owner->editor.getPeer())
            peer->grabFocus();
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
    if (keptWindow == nullptr)
        return;

    platform::keepKeyboardWithHost(keptWindow);
    if (isUsed())
        platform::lendKeyboardTo(keptWindow);
}

void EditorKeyboard::stopKeepingWindow()
{
    if (keptWindow != nullptr)
        platform::stopKeepingKeyboard(keptWindow);
    keptWindow = nullptr;
}

void EditorKeyboard::setFocusedUser(bool present)
{
    const bool wasUsed = isUsed();
    focusedUser = present;
    lendOrGiveBack(wasUsed);
}

void EditorKeyboard::addShownWindow()
{
    const bool wasUsed = isUsed();
    ++shownWindows;
    lendOrGiveBack(wasUsed);
}

void EditorKeyboard::removeShownWindow()
{
    const bool wasUsed = isUsed();
    shownWindows = std::max(shownWindows - 1, 0);
    lendOrGiveBack(wasUsed);
}

void EditorKeyboard::lendOrGiveBack(bool wasUsed)
{
    if (keptWindow == nullptr || wasUsed == isUsed())
        return;

    if (isUsed())
        platform::lendKeyboardTo(keptWindow);
    else
        platform::returnKeyboardToHost(keptWindow);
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
    // The field or dialog is done once the focus is nowhere in the editor.
    if (focusedUser && (focused == nullptr || ! (focused == &editor || editor.isParentOf(focused))))
        setFocusedUser(false);
}
