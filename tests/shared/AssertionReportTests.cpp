// In a Debug build a failed JUCE assertion anywhere in the process fails the
// test that was running: in the test's own code, on another thread, or inside
// a separately loaded module with JUCE statics of its own.

#include <juce_core/juce_core.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <thread>

namespace
{
#if JUCE_DEBUG
void (*failInAModule)() = nullptr;

TEST(JuceAssertions, AFailedJassertFailsTheRunningTest)
{
    EXPECT_NONFATAL_FAILURE(jassertfalse, "JUCE assertion");
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(std::thread([] { jassert(1 + 1 == 3); }).join(), "JUCE assertion");

    auto* module = dlopen(CORVANE_ASSERTING_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    failInAModule = reinterpret_cast<void (*)()>(dlsym(module, "corvaneTestFailAJuceAssertion"));
    ASSERT_NE(failInAModule, nullptr);
    EXPECT_NONFATAL_FAILURE(failInAModule(), "JUCE assertion");
}
#else
TEST(JuceAssertions, AFailedJassertFailsTheRunningTest)
{
    GTEST_SKIP() << "JUCE's assertions are compiled in Debug builds only";
}
#endif
} // namespace
