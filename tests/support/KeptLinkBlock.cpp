// Linked into the test executables whose tests write the module's shared
// block between instances: one user of the block for the whole run, as a
// host keeps other instances alive, so that the block the tests set up is
// the one the next instance joins. (Without any user the last instance to
// go gives the block up; the core tests and the stress test show that.)

#include "shared/link/SharedBlockUser.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
class KeptLinkBlock : public testing::Environment
{
public:
    // After main() has set up the temporary settings folder and JUCE.
    void SetUp() override { user = std::make_unique<SharedBlockUser>(getLinkContext()); }
    void TearDown() override { user.reset(); }

private:
    std::unique_ptr<SharedBlockUser> user;
};

[[maybe_unused]] testing::Environment* const registered = testing::AddGlobalTestEnvironment(new KeptLinkBlock);
} // namespace
