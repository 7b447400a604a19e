#pragma once

// The addresses the plug-ins open, and the one way they open a web page, show
// a file or open a document: through the platform layer's desktop opener,
// with the address, folder or file as a single argument. No shell sees it and
// nothing is executed. Message thread.

#include <juce_core/juce_core.h>

// The maker's web site. A reserved example domain until a real one exists.
inline constexpr const char* kMakerSiteAddress = "https://www.velmora-audio.example";

// The maker's page for the full edition.
juce::URL fullEditionPageUrl();

// Opens an http or https address in the web browser; false when the address
// is refused (another scheme) or no opener could be started.
bool openWebPage(const juce::URL&);

// Shows a file's folder (or a folder itself) in the file browser; the file is
// never opened. False for a relative or missing path.
bool showInFileBrowser(const juce::File&);

// Opens a document (an existing regular file, by absolute path) with the
// desktop's application for its type; never runs it. False otherwise.
bool openDocument(const juce::File&);
