#pragma once

// Forced into every translation unit of a Debug build (cmake/CorvaneJuce.cmake).
// JUCE reports each failed jassert, and each leak its leak detector finds,
// through JUCE_LOG_CURRENT_ASSERTION; here that reaches the reporter below.
// Each module (a test executable, a plug-in module) has its own copy of the
// reporter, which prints the place and then calls the process's handler
// `corvaneJuceAssertionFailed` when an executable exports one: the test
// executables do, and turn the assertion into a failure of the running test.
// In a host nothing exports it and an assertion is only printed.

#ifdef __cplusplus
extern "C" void corvaneReportJuceAssertion(const char* file, int line) noexcept;
#define JUCE_LOG_CURRENT_ASSERTION corvaneReportJuceAssertion(__FILE__, __LINE__);
#endif
