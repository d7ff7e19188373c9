#include <gtest/gtest.h>

#include "test_support.h"

TEST(CliPlaceholder, Runs) {
  cropzone::testing::TempDir dir;
  cropzone::testing::writeWorkedExample(dir.path, "S1");
  EXPECT_EQ(cropzone::testing::runProgram(dir.path, {"S1"}).exitStatus, 0);
}
