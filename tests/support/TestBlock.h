#pragma once

// A fresh shared block of its own for each test, under a tag no plug-in uses,
// removed from the system when the test ends (its mapping stays valid).

#include "platform/Platform.h"
#include "shared/link/LinkContext.h"

#include <atomic>
#include <string>

class TestBlockTag
{
public:
    TestBlockTag()
    {
        static std::atomic<int> counter { 0 };
        tag = "TEST_" + std::to_string(platform::millisecondCounter()) + "_" + std::to_string(counter++);
    }

    ~TestBlockTag() { platform::removeSharedMemory(makeSharedObjectName(tag.c_str())); }

    const char* get() const { return tag.c_str(); }
    std::string objectName() const { return makeSharedObjectName(tag.c_str()); }

private:
    std::string tag;
};

// A context attached to a fresh, initialised block.
struct TestLink
{
    TestBlockTag tag;
    LinkContext context;

    TestLink() { attachSharedBlock(context, tag.get()); }

    SharedLinkBlock& block() { return *context.block; }
};
