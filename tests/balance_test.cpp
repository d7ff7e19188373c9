#include <gtest/gtest.h>

TEST(balancePlaceholder, Builds) {}
