#pragma once

// A stand-in desktop opener first on PATH for the object's life. It writes
// each argument it gets on a line of its own into a log file, and "end" after
// each run. Message thread (it runs the message loop while it waits).

#include "support/JuceTestSupport.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdlib>
#include <string>

class FakeOpener
{
public:
    FakeOpener()
    {
        folder = juce::File::createTempFile("corvane-opener");
        folder.createDirectory();
        log = folder.getChildFile("arguments.log");
        const auto script = folder.getChildFile("xdg-open");
        // One printf per run, so runs that overlap do not mix their lines.
        script.replaceWithText("#!/bin/sh\nprintf '%s\\n' \"$@\" end >> '" + log.getFullPathName() + "'\n", false,
                               false, "\n");
        script.setExecutePermission(true);

        previousPath = std::getenv("PATH");
        setenv("PATH", (folder.getFullPathName() + ":" + previousPath).toRawUTF8(), 1);
    }

    ~FakeOpener()
    {
        setenv("PATH", previousPath.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    // The arguments of every run so far, once `runs` runs have finished: one
    // line per argument, "end" after each run.
    std::string argumentsAfter(int runs) const
    {
        pumpUntil([&] { return countRuns() >= runs; }, 5000);
        return log.loadFileAsString().toStdString();
    }

    int countRuns() const
    {
        juce::StringArray lines;
        lines.addLines(log.loadFileAsString());
        return lines.indexOf("end") < 0 ? 0 : static_cast<int>(std::count(lines.begin(), lines.end(), "end"));
    }

    juce::File folder;

private:
    juce::File log;
    juce::String previousPath;
};
