#pragma once

// Whether this build's allocation functions are a sanitizer's: a test program
// that watches allocations then installs the sanitizer's hooks, which see
// every allocation in the process, instead of replacing the functions.

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CORVANE_SANITIZER_ALLOCATOR 1
#endif
#endif

#if defined(CORVANE_SANITIZER_ALLOCATOR)
#include <sanitizer/allocator_interface.h>
#endif
