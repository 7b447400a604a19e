// Not compiled: what scripts/check-no-modal-loops must find (the lines marked
// "found", ten of them) and must let pass (the others). runModalLoop() here,
// in a comment, does not count.

void blocking(juce::Component& c, juce::PopupMenu& menu, juce::AlertWindow& w)
{
    c.runModalLoop();                                                                       // found
    juce::MessageManager::getInstance()->runDispatchLoopUntil(10);                          // found
    juce::AlertWindow::showMessageBox(juce::MessageBoxIconType::WarningIcon, "t", "m");     // found
    juce::NativeMessageBox::show(juce::MessageBoxOptions());                                // found
    juce::AlertWindow::show(juce::MessageBoxOptions());                                     // found
    juce::AlertWindow::showOkCancelBox(juce::MessageBoxIconType::NoIcon, "t", "m");         // found
    juce::NativeMessageBox::showYesNoCancelBox(juce::MessageBoxIconType::NoIcon, "t", "m"); // found
    juce::NativeMessageBox::showYesNoBox(juce::MessageBoxIconType::NoIcon, "t", "m");       // found
    juce::DialogWindow::showModalDialog("t", &c, nullptr, {}, true);                        // found
    menu.showMenu(juce::PopupMenu::Options());                                              // found
}

void asynchronous(juce::Component& c, juce::PopupMenu& menu)
{
    c.enterModalState(true, nullptr, false);
    c.enterModalState(false);
    menu.showMenuAsync(juce::PopupMenu::Options(), [](int) {});
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, "t", "m");
    juce::AlertWindow::showAsync(juce::MessageBoxOptions(), nullptr);
    juce::NativeMessageBox::showAsync(juce::MessageBoxOptions(), nullptr);
    // juce::AlertWindow::showMessageBox(...) would block
}
