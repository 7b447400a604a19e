/*
 * Checks that web addresses, folders and documents reach the desktop opener as one plain argument
 * each, and that anything else is refused before any run. `FakeOpener` stands in for the opener
 * program. `argumentsAfter(n)` waits for n runs and returns the record of every run so far, each
 * argument followed by "end". The `platform::` calls take raw strings, so they can be given
 * relative paths and stray characters. The last test drives the same calls through the message and
 * About dialogs.
 */
#include "LookTestSupport.h"

#include "look/AboutDialog.h"
#include "look/CustomMessageDialog.h"
#include "look/DesktopLinks.h"
#include "platform/DesktopOpener.h"
#include "support/FakeOpener.h"
#include "support/JuceTestSupport.h"

#include <gtest/gtest.h>

TEST(DesktopLinks, AnAddressReachesTheOpenerAsOneArgumentThatNoShellReads)
{
    FakeOpener opener;
    // The file is made only if some part of the address is run as a command, so its absence is the
    // check.
    const auto marker = opener.folder.getChildFile("ran");
    // Each of these would run a command if a shell read the address.
    const juce::String address = "https://www.velmora-audio.example/a b?q=\"$(touch " + marker.getFullPathName()
        + ")\"&r=`touch " + marker.getFullPathName() + "`;touch " + marker.getFullPathName();

    ASSERT_TRUE(platform::openWebAddress(address.toStdString()));
    // One run, holding the whole address unchanged as its single argument, spaces and quotes
    // included.
    EXPECT_EQ(opener.argumentsAfter(1), (address + "\nend\n").toStdString());
    EXPECT_FALSE(marker.exists());
}

TEST(DesktopLinks, OnlyWebAddressesAreOpened)
{
    FakeOpener opener;
    // Other schemes, bare paths, an option-like word, an empty string and control characters
    // inside an otherwise valid web address are all refused.
    for (const char* refused : { "file:///usr/bin/xterm", "/usr/bin/xterm", "javascript:alert(1)", "--help",
                                 "https://example.example/\nsecond", "https://example.example/\x1b[2J",
                                 "https://example.example/\x7f/second", "" })
        EXPECT_FALSE(platform::openWebAddress(refused)) << refused;
    // The scheme is matched without regard to case, and the address is handed on as given.
    EXPECT_TRUE(platform::openWebAddress("HTTP://www.velmora-audio.example"));
    EXPECT_EQ(opener.argumentsAfter(1), "HTTP://www.velmora-audio.example\nend\n");
}

TEST(DesktopLinks, ShowingAFileOpensItsFolderAndNeverTheFile)
{
    FakeOpener opener;
    const auto folder = opener.folder.getChildFile("a folder; $(x)");
    ASSERT_TRUE(folder.createDirectory());
    const auto program = folder.getChildFile("tool.sh");
    ASSERT_TRUE(program.replaceWithText("#!/bin/sh\ntouch '" + folder.getChildFile("ran").getFullPathName() + "'\n",
                                        false, false, "\n"));
    program.setExecutePermission(true);

    EXPECT_TRUE(showInFileBrowser(program));
    // Waits for the first run, so the first record is complete before the second show is made.
    opener.argumentsAfter(1);
    EXPECT_TRUE(showInFileBrowser(folder));
    EXPECT_FALSE(showInFileBrowser(folder.getChildFile("missing")));
    // A relative path hangs on the host's working folder: refused even where
    // it names this folder from here.
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // The relative path names an existing folder, so only its being relative can refuse it.
    EXPECT_FALSE(platform::showInFileBrowser(folder.getRelativePathFrom(cwd).toStdString()));

    const auto path = folder.getFullPathName();
    // Both the program and its folder show the folder itself, so the record holds the folder's
    // path twice and never the program's.
    EXPECT_EQ(opener.argumentsAfter(2), (path + "\nend\n" + path + "\nend\n").toStdString());
    EXPECT_FALSE(folder.getChildFile("ran").exists());
}

TEST(DesktopLinks, ADocumentGoesToTheOpenerAsOneArgumentAndIsNeverRun)
{
    FakeOpener opener;
    const auto folder = opener.folder.getChildFile("docs; $(touch x) `y`");
    ASSERT_TRUE(folder.createDirectory());
    // A document that is also a program: opening it must not run it.
    const auto document = folder.getChildFile("Manual \"1\".pdf");
    ASSERT_TRUE(document.replaceWithText("#!/bin/sh\ntouch '" + folder.getChildFile("ran").getFullPathName() + "'\n",
                                         false, false, "\n"));
    document.setExecutePermission(true);

    // A folder is not a document, so `openDocument` refuses it.
    EXPECT_FALSE(openDocument(folder));
    EXPECT_FALSE(openDocument(folder.getChildFile("missing.pdf")));
    EXPECT_FALSE(platform::openDocument(
        document.getRelativePathFrom(juce::File::getCurrentWorkingDirectory()).toStdString())); // there from here
    // The same existing document with a trailing newline is refused as a whole, not trimmed.
    EXPECT_FALSE(platform::openDocument((document.getFullPathName() + "\n").toStdString()));
    EXPECT_TRUE(openDocument(document));

    EXPECT_EQ(opener.argumentsAfter(1), (document.getFullPathName() + "\nend\n").toStdString());
    EXPECT_FALSE(folder.getChildFile("ran").exists());
}

// A control character (below 0x20, or DEL) is never part of a path the openers
// hand on, even where a file of that name exists: a terminal or a log shown
// the path would read it as a command.
TEST(DesktopLinks, PathsWithControlCharactersAreRefusedThoughTheyExist)
{
    FakeOpener opener;
    for (const char control : { '\n', '\x1b', '\x7f' })
    {
        // Each pass builds a folder and file names around one control character: newline, escape
        // or DEL.
        const juce::String mark(juce::String::charToString(static_cast<juce::juce_wchar>(control)));
        SCOPED_TRACE(testing::Message() << "control character 0x" << std::hex << int(control));
        const auto folder = opener.folder.getChildFile("a" + mark + "b");
        ASSERT_TRUE(folder.createDirectory());
        const auto document = folder.getChildFile("Manual" + mark + ".pdf");
        ASSERT_TRUE(document.replaceWithText("%PDF-1.4\n"));
        const auto inPlainFolder = opener.folder.getChildFile("Manual" + mark + ".pdf");
        ASSERT_TRUE(inPlainFolder.replaceWithText("%PDF-1.4\n"));

        EXPECT_FALSE(showInFileBrowser(folder));
        EXPECT_FALSE(showInFileBrowser(document));
        EXPECT_FALSE(openDocument(document));
        // A file in a plain folder with the character only in its own name is refused as well.
        EXPECT_FALSE(openDocument(inPlainFolder));
    }
    // The opener's one run is this one: nothing before it was handed on.
    EXPECT_TRUE(showInFileBrowser(opener.folder));
    // Had any refused call above been handed on, the record would hold more than this one run.
    EXPECT_EQ(opener.argumentsAfter(1), (opener.folder.getFullPathName() + "\nend\n").toStdString());
}

TEST(DesktopLinks, DialogLinksAndShowFileGoThroughTheOpener)
{
    FakeOpener opener;
    const auto file = opener.folder.getChildFile("settings.xml");
    ASSERT_TRUE(file.replaceWithText("<x/>"));

    TestEditor editor;
    InEditorDialog::showOver(editor,
                             std::make_unique<CustomMessageDialog>("Saved", "Written.",
                                                                   fullEditionPageUrl().toString(false), "",
                                                                   file.getFullPathName(), nullptr),
                             nullptr);
    juce::Component::SafePointer<CustomMessageDialog> dialog(getOpenMessageDialogs().getLast());
    ASSERT_NE(dialog, nullptr);

    // Children: title, message, link, "Show File", "OK".
    ASSERT_EQ(dialog->getNumChildComponents(), 5);
    // Child 2 is the link.
    clickCentreOf(*dialog->getChildComponent(2));
    opener.argumentsAfter(1);
    // "Show File" opens the folder that holds the file, not the file.
    clickCentreOf(*dialog->getChildComponent(3));
    EXPECT_EQ(
        opener.argumentsAfter(2),
        (fullEditionPageUrl().toString(false) + "\nend\n" + opener.folder.getFullPathName() + "\nend\n").toStdString());
    EXPECT_NE(dialog, nullptr); // "Show File" leaves the dialog open

    closeAllMessageDialogs();
    auto about = openAboutDialog(editor);
    clickCentreOf(*about->getChildComponent(3));
    // The record still holds the dialog's two runs, so the About link is the third and last.
    EXPECT_TRUE(
        juce::String(opener.argumentsAfter(3)).endsWith("\nhttps://www.velmora-audio.example/corvane/buy\nend\n"));
    about.deleteAndZero();
    // Lets the messages queued by the deletion run before the test ends.
    pumpMessages(20);
}
