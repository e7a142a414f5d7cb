#include <gtest/gtest.h>

#include "tests/test_util.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  InitializeTestEngine();
  return RUN_ALL_TESTS();
}
