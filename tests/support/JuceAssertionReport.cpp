/*
 * Prints each JUCE assertion's place to stderr, then forwards it to a handler exported anywhere in
 * the process, when one is found.
 */
#include "JuceAssertionReport.h"

#include <dlfcn.h>

#include <cstdio>

extern "C" void corvaneReportJuceAssertion(const char* file, int line) noexcept
{
    std::fprintf(stderr, "JUCE assertion failure at %s:%d\n", file, line);

    using Handler = void (*)(const char*, int);
    if (const auto handler = reinterpret_cast<Handler>(dlsym(RTLD_DEFAULT, "corvaneJuceAssertionFailed")))
        handler(file, line);
}
