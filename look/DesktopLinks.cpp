/*
 * Converts URLs and files into plain string arguments for the platform desktop opener and passes
 * back its success flag; it also builds the full-edition page address from the maker's site
 * address.
 */
#include "look/DesktopLinks.h"

#include "platform/DesktopOpener.h"

juce::URL fullEditionPageUrl() { return juce::URL(juce::String(kMakerSiteAddress) + "/corvane/buy"); }

// toString(true) keeps the URL's query parameters.
bool openWebPage(const juce::URL& url) { return platform::openWebAddress(url.toString(true).toStdString()); }

bool showInFileBrowser(const juce::File& file)
{
    return platform::showInFileBrowser(file.getFullPathName().toStdString());
}

bool openDocument(const juce::File& file) { return platform::openDocument(file.getFullPathName().toStdString()); }
