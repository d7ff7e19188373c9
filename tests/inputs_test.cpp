#include <gtest/gtest.h>

TEST(inputsPlaceholder, Builds) {}
