#include <gtest/gtest.h>

#include "plinx.h"

TEST(Library, ReportsItsVersion) { EXPECT_STREQ(plinx_version(), "0.1.3"); }
