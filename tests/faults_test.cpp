#include <gtest/gtest.h>

TEST(FaultsPlaceholder, Builds) {}
