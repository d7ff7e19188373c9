#include <gtest/gtest.h>

TEST(numbersPlaceholder, Builds) {}
