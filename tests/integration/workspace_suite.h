#pragma once

// A test suite that shares one test workspace and a session token of its demo user.

#include "tests/integration/test_workspace.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kestrova::testing {

class WorkspaceSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_workspace = std::make_unique<TestWorkspace>();
        s_token = s_workspace->sign_in();
    }
    static void TearDownTestSuite() { s_workspace.reset(); }

    static inline std::unique_ptr<TestWorkspace> s_workspace;
    static inline std::string s_token;
};

}  // namespace kestrova::testing
