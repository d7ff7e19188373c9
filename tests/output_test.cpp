#include <gtest/gtest.h>

TEST(outputPlaceholder, Builds) {}
