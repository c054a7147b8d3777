// The base of a test that starts from the program's defaults.
#pragma once

#include <gtest/gtest.h>

#include "app/program_state.h"

// Every case starts from program_state_reset(); a fixture that sets values of its own
// calls ProgramTest::SetUp() first.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override { program_state_reset(); }
};
