// Loaded by the assertion tests: a module with JUCE statics of its own whose
// one function fails a jassert, as code inside a hosted plug-in module would.

#include <juce_core/juce_core.h>

extern "C" __attribute__((visibility("default"))) void corvaneTestFailAJuceAssertion() { jassertfalse; }
